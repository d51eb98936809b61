#ifndef DADAZ_COMMON_ERROR_INFO_H_
#define DADAZ_COMMON_ERROR_INFO_H_

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "dadaz/common/ustring.h"
#include "dadaz/export.h"

namespace dadaz {

// The automation error: every error the library raises is thrown as one.
class DADAZ_EXPORT ErrorInfo : public std::exception {
 public:
  // An error with its number, source (where it arose), description and step label.
  ErrorInfo(int32_t number, String source, String description, int32_t line = 0);

  // The error number (a platform number such as 13, or an HRESULT such as 0x80044D03).
  int32_t Number() const { return m_Number; }
  // Where the error arose ("Cursor.DBMove", "DADAz.Remote", ...).
  const String& Source() const { return m_Source; }
  // The text shown to the user.
  const String& Description() const { return m_Description; }
  // The label of the failing step; 0 when the failing code has none.
  int32_t Line() const { return m_Line; }
  // The description in UTF-8.
  const char* what() const noexcept override { return m_What.c_str(); }

 private:
  int32_t m_Number;
  String m_Source;
  String m_Description;
  int32_t m_Line;
  std::string m_What;
};

// Numbers of the platform errors the library raises itself.
namespace err {
inline constexpr int32_t kInvalidCall = 5;       // Invalid procedure call or argument
inline constexpr int32_t kOverflow = 6;          // Overflow
inline constexpr int32_t kOutOfMemory = 7;       // Out of memory
inline constexpr int32_t kSubscript = 9;         // Subscript out of range
inline constexpr int32_t kTypeMismatch = 13;     // Type mismatch
inline constexpr int32_t kInternal = 51;         // Internal error
inline constexpr int32_t kInvalidNull = 94;      // Invalid use of Null
inline constexpr int32_t kCantCreate = 429;      // Can't create object
inline constexpr int32_t kNotSupported = 438;    // Object doesn't support this property or method
inline constexpr int32_t kArgNotOptional = 449;  // Argument not optional
inline constexpr int32_t kWrongArgCount = 450;   // Wrong number of arguments or invalid property assignment
}  // namespace err

// The platform's standard text of an error number, "Application-defined or object-defined error"
// for a number without one.
DADAZ_EXPORT String StandardErrorText(int32_t number);

// A platform error raised inside the library: its standard text, source "DADAz".
[[nodiscard]] DADAZ_EXPORT ErrorInfo PlatformError(int32_t number);

// The error in flight, as an ErrorInfo: an ErrorInfo is returned as it is, std::bad_alloc becomes
// error 7, any other exception error 51 with its what() text. Call only inside a catch block.
DADAZ_EXPORT ErrorInfo CurrentError();

// The error a member with an error trap raises for a caught error: same number and line, the
// member's own source, and the caught description followed by "(" + caught source + ")".
[[nodiscard]] DADAZ_EXPORT ErrorInfo Rewrap(const ErrorInfo& caught, std::u16string_view source);

// Runs body under the standard error trap of a member whose source text is `source`: any failure
// is raised again through Rewrap. Nothing is logged.
template <class Body>
decltype(auto) Trap(std::u16string_view source, Body&& body) {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    throw Rewrap(CurrentError(), source);
  }
}

}  // namespace dadaz

#endif  // DADAZ_COMMON_ERROR_INFO_H_
