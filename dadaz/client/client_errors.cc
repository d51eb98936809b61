// Error reporting: the result of the last server reply as data, and the program's central error
// handler that logs and shows a caught error in the fixed five-line layout.
#include "dadaz/client/client.h"
#include "dadaz/client/client_text.h"
#include "dadaz/client/client_trap.h"
#include "dadaz/client/system_error_text.h"
#include "dadaz/common/convert.h"
#include "dadaz/common/integer_text.h"
#include "dadaz/services/host.h"
#include "dadaz/services/shared_services.h"

namespace dadaz {

int32_t Client::ErrorCode() {
  try {
    return m_Pack->ErrCode();
  } catch (...) {
    throw detail::ClientTrap{*this, u"Client.ErrorCode@"}.Raise(u"Client.ErrorCode");
  }
}

String Client::ErrorMsg() {
  try {
    const int32_t code = m_Pack->ErrCode();
    if (code == 0) return String();
    return u"Code:" + detail::IntegerText(code) + detail::kCrLf + m_Pack->ErrMsg();
  } catch (...) {
    throw detail::ClientTrap{*this, u"Client.ErrorMsg@"}.Raise(u"Client.ErrorMsg");
  }
}

String Client::ErrorHandle(const Variant& Source, const ErrorInfo* xErr) {
  return HandleError(Source, [xErr]() -> ErrorInfo {
    if (xErr == nullptr) throw PlatformError(91);  // object variable not set
    return *xErr;
  });
}

String Client::ErrorHandleObject(const Variant& Source, const Variant& xErr) {
  return HandleError(Source, [&xErr]() -> ErrorInfo {
    if (!xErr.IsObject()) throw PlatformError(xErr.IsEmpty() || xErr.IsMissing() ? 91 : 424);
    const ObjectRef error = xErr.AsObject();
    if (!error) throw PlatformError(91);
    auto property = [&error](const char16_t* name) { return CallByName(error, name, CallKind::PropertyGet); };
    const int32_t number = CLng(property(u"Number"));
    String source = CStr(property(u"Source"));
    String description = CStr(property(u"Description"));
    int32_t line = 0;
    try {
      line = CLng(property(u"Line"));
    } catch (const ErrorInfo& e) {
      if (e.Number() != err::kNotSupported) throw;  // an error object without a line has line 0
    }
    return ErrorInfo(number, std::move(source), std::move(description), line);
  });
}

String Client::HandleError(const Variant& Source, const std::function<ErrorInfo()>& readError) {
  String result;
  try {
    const ErrorInfo error = readError();
    result = detail::IntegerText(error.Number());
    if (error.Number() != 0) {
      const String description = error.Description() + detail::SystemErrorText(error.Number());
      const String source = detail::TextOf(Source);
      SharedServices::Instance().LogError(StringCode(), error.Number(), u"Exit at:" + source + u";Err at:" + error.Source(),
                                          description, Variant(Array()));
      String text = u"ErrCode:" + detail::HexText(error.Number());
      text += detail::kCrLf;
      text += u"Outer Proc Name:" + source;
      text += detail::kCrLf;
      text += u"Err Happened At:" + error.Source();
      text += detail::kCrLf;
      text += u"Err Line Number:" + detail::IntegerText(error.Line());
      text += detail::kCrLf;
      text += u"Err Message  Is:" + description;
      int32_t answer = 0;
      SharedServices::Instance().ShowMessage(text, 0, u"DADAZ.ErrorHandle", answer);
    }
    // Ends the hourglass that a failed server call left on, also when there was no error.
    CurrentHost().SetMousePointer(0);
    return result;
  } catch (...) {
    // The program's error handler must always be safe to call: this trap never raises.
    detail::ClientTrap{*this, u"DADAZ.ErrorHandle@"}.Show(u"", u"DADAZ.ErrorHandle.ErrProc");
    return result;
  }
}

}  // namespace dadaz
