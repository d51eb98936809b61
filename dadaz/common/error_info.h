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
  ErrorInfo(int32_t number, String source, String description, int32_t line = 0);

  int32_t Number() const { return m_Number; }
  const String& Source() const { return m_Source; }
  const String& Description() const { return m_Description; }
  // The label of the failing step; 0 when the failing code has none.
  int32_t Line() const { return m_Line; }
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
inline constexpr int32_t kInvalidCall = 5;
inline constexpr int32_t kOverflow = 6;
inline constexpr int32_t kOutOfMemory = 7;
inline constexpr int32_t kSubscript = 9;
inline constexpr int32_t kTypeMismatch = 13;
inline constexpr int32_t kInternal = 51;
inline constexpr int32_t kInvalidNull = 94;
inline constexpr int32_t kCantCreate = 429;
inline constexpr int32_t kNotSupported = 438;
inline constexpr int32_t kArgNotOptional = 449;
inline constexpr int32_t kWrongArgCount = 450;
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
