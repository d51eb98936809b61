#include "dadaz/client/client_trap.h"

#include "dadaz/client/client.h"
#include "dadaz/common/array.h"
#include "dadaz/services/shared_services.h"

namespace dadaz::detail {

void LogClientRecord(Client& client, int32_t number, const String& source, const String& description) {
  String stringCode;
  try {
    stringCode = client.StringCode();
  } catch (...) {
    // An unusable session GUID: the record goes out without a string code.
  }
  try {
    SharedServices::Instance().LogError(stringCode, number, source, description, Variant(Array()));
  } catch (...) {
    // The log is the last resort of error reporting; its own failure has nowhere to go.
  }
}

void ShowErrorMessage(const String& text, int32_t style, std::u16string_view title, int32_t result) {
  try {
    SharedServices::Instance().ShowMessage(text, style, String(title), result);
  } catch (...) {
    // The error was logged before the message; a failing message must not replace it.
  }
}

ErrorInfo ClientTrap::Log(std::u16string_view detail) const {
  ErrorInfo caught = CurrentError();
  String source(LogSource);
  source += caught.Source();
  String description = caught.Description();
  description += detail;
  LogClientRecord(Self, caught.Number(), source, description);
  return caught;
}

ErrorInfo ClientTrap::Raise(std::u16string_view raiseSource) const { return Rewrap(Log(), raiseSource); }

ErrorInfo ClientTrap::RaiseKeepingDescription(std::u16string_view raiseSource) const {
  ErrorInfo caught = Log();
  return ErrorInfo(caught.Number(), String(raiseSource), caught.Description(), caught.Line());
}

ErrorInfo ClientTrap::Show(std::u16string_view prefix, std::u16string_view title,
                           std::u16string_view detail) const {
  ErrorInfo caught = Log(detail);
  String text(prefix);
  text += caught.Description();
  text += detail;
  ShowErrorMessage(text, 0, title, caught.Number());
  return caught;
}

}  // namespace dadaz::detail
