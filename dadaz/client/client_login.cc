// Log-on and log-off: the user's name and password are checked by the private server object and
// the outcome is recorded in the session as "VerifyUserID".
#include <algorithm>

#include "dadaz/client/client.h"
#include "dadaz/client/client_text.h"
#include "dadaz/client/client_trap.h"
#include "dadaz/client/local_computer_name.h"
#include "dadaz/client/session_names.h"
#include "dadaz/common/convert.h"
#include "dadaz/common/integer_text.h"
#include "dadaz/services/shared_services.h"

namespace dadaz {

namespace {

// The composite server name of flag bit 0: a first character of code n, n characters of the
// registered server name, then the ERP server name.
struct CompositeServerName {
  String Registered;
  String Server;
};

CompositeServerName SplitCompositeServerName(const String& text) {
  if (text.empty()) throw PlatformError(err::kInvalidCall);  // no first character to read n from
  const size_t n = text[0];
  const std::u16string_view rest = std::u16string_view(text).substr(1);
  const size_t registered = std::min(n, rest.size());
  return {String(rest.substr(0, registered)), String(rest.substr(registered))};
}

// Drops the request packet, which carries the password, as soon as the server call is over,
// whether it succeeded or not: the next request starts afresh, and the packet's reply side (what
// ErrorCode, ErrorMsg and GetParam read) is not touched.
struct ForgetRequest {
  Pack& RequestPack;
  ~ForgetRequest() {
    try {
      RequestPack.ClearOutParam();
    } catch (...) {
      // Clearing allocates four elements; should even that fail, the old request stays.
    }
  }
};

}  // namespace

bool Client::ERPLogin(const String& ServerName, const String& UserName, const String& Password, int32_t Flag) {
  bool userStored = false;  // from here on every way out records the attempt's outcome
  try {
    if (VariantEquals(Session(session::kUserGuid), Variant())) SetSession(session::kUserGuid, CreateGUID());

    const bool composite = (Flag & 1) != 0;
    CompositeServerName names{String(), ServerName};
    if (composite) {
      names = SplitCompositeServerName(ServerName);
      SetSession(session::kRegErpName, names.Registered);
    }
    SetSession(session::kErpServerName, names.Server);
    SetSession(session::kUserId, UserName);
    userStored = true;
    SetSession(session::kComputerName, LocalComputerName());

    ObjectRef server = CreateServerObject(progid::kPrivateServer);
    m_Rights = Array::Vector(0);  // a new log-on drops every cached rights set
    if (!server) {
      SetSession(session::kVerifyUserId, session::kFailed);
      return false;
    }

    ClientInitilize();
    SendParam(u"Command", u"VerifyUserID");
    SendParam(u"USERID", UserName);
    if (composite) SendParam(u"RegServerName", names.Registered);
    SendParam(u"ServerName", names.Server);
    Variant reply;
    {
      // From the moment the password is in the request, the request is dropped when the call is
      // over: the password leaves this Client inside the request and stays nowhere.
      const ForgetRequest forget{*m_Pack};
      SendParam(u"Password", Password);
      SendParam(u"UserGuid", StringCode());
      SendParam(u"MachineName", LocalComputerName());
      reply = CallByName(server, u"ServerCheck", CallKind::Method, {SendParams()});
    }
    GetParams(reply);

    bool verified = false;
    if (IsSuccess(0)) {
      SetSession(session::kFullUserName, CStr(GetParam(u"FullUserName", String())));
      const Variant result = GetParam(u"result", false);
      verified = result.Type() == VarType::Boolean && !result.IsArray() && result.AsBoolean();
    }
    SetSession(session::kVerifyUserId, verified ? session::kSuccess : session::kFailed);
    return verified;
  } catch (...) {
    // Shown without a log record; the number in hexadecimal.
    const ErrorInfo caught = CurrentError();
    detail::ShowErrorMessage(u"Description :" + caught.Description() + detail::kCrLf + u"Code :" +
                                 detail::HexText(caught.Number()) + detail::kCrLf,
                             0, u"DADAZ.Client=>ERPLogin", 0);
    if (userStored) {
      try {
        SetSession(session::kVerifyUserId, session::kFailed);
      } catch (...) {
        // The attempt has already failed; a failing write of its outcome changes nothing more.
      }
    }
    return false;
  }
}

bool Client::ERPLogout() {
  SetSession(session::kVerifyUserId, session::kFailed);
  return false;
}

}  // namespace dadaz
