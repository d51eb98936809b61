#ifndef DADAZ_CLIENT_CLIENT_TRAP_H_
#define DADAZ_CLIENT_CLIENT_TRAP_H_

#include <cstdint>
#include <string_view>

#include "dadaz/common/error_info.h"
#include "dadaz/common/ustring.h"

namespace dadaz {
class Client;
}

namespace dadaz::detail {

// The error trap of the Client's members. Every member with a trap handles a caught failure the
// same way: it writes one error-log record through SharedServices.LogError, with the Client's
// string code, the caught number, LogSource followed by the caught source, the caught description
// (plus the member's detail text) and an empty detail array; then it raises again, shows a message
// or returns quietly. A member's catch block is one line, for example
//
//   catch (...) { throw ClientTrap{*this, u"Client.GetParam@"}.Raise(u"Client.GetParam"); }
//
// Use only inside a catch block: the caught error is read with CurrentError().
//
// Writing the record never throws: should the string code itself fail (a session GUID that has no
// text form), the record is written with an empty string code, so the original error is neither
// lost nor replaced by the failure of its own report.
struct ClientTrap {
  Client& Self;
  std::u16string_view LogSource;

  // Logs the error in flight with detail appended to its description, and returns it.
  ErrorInfo Log(std::u16string_view detail = {}) const;
  // Logs, then returns the error to raise: same number and line, raiseSource, and the caught
  // description followed by "(" + caught source + ")".
  [[nodiscard]] ErrorInfo Raise(std::u16string_view raiseSource) const;
  // Logs, then returns the error to raise with raiseSource and the caught description unchanged.
  [[nodiscard]] ErrorInfo RaiseKeepingDescription(std::u16string_view raiseSource) const;
  // Logs with detail, then shows prefix + caught description + detail, style 0, under title,
  // with the caught number as the result argument of ShowMessage. Returns the caught error.
  ErrorInfo Show(std::u16string_view prefix, std::u16string_view title,
                 std::u16string_view detail = {}) const;
};

// Shows a message of an error path through SharedServices.ShowMessage. A failure of the message
// itself is dropped: it must not replace the error being reported, which is already logged.
void ShowErrorMessage(const String& text, int32_t style, std::u16string_view title, int32_t result);

// Writes one error-log record with the Client's string code and an empty detail array; never
// throws (see ClientTrap).
void LogClientRecord(Client& client, int32_t number, const String& source, const String& description);

}  // namespace dadaz::detail

#endif  // DADAZ_CLIENT_CLIENT_TRAP_H_
