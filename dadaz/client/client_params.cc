// The parameter channel of a server call: start a request, set parameters, fetch the request
// packet with the system parameters, hand back the reply, learn the result and read the answers.
#include "dadaz/client/client.h"
#include "dadaz/client/client_text.h"
#include "dadaz/client/client_trap.h"
#include "dadaz/client/session_names.h"
#include "dadaz/common/convert.h"
#include "dadaz/common/integer_text.h"
#include "dadaz/services/host.h"
#include "dadaz/services/shared_services.h"

namespace dadaz {

namespace {

constexpr int16_t kHourglassPointer = 11;
constexpr int16_t kDefaultPointer = 0;
constexpr int32_t kWarningCode = -1;
constexpr int32_t kExclamationStyle = 48;

// The names of the system parameters that SendParams adds; programs may not use names that
// begin with two underscores.
const String kSysProjectName = u"__ProjectName__";
const String kSysUserId = u"__UserID__";
const String kSysRegErpName = u"__RegERPName__";
const String kSysComputerName = u"__ComputerName__";
const String kSysAppId = u"__APPID__";
const String kSysCaller = u"__CALLER__";

// A server message as one log line: every CR and LF becomes one blank, so the length stays.
String OneLine(String text) {
  for (char16_t& c : text) {
    if (c == u'\r' || c == u'\n') c = u' ';
  }
  return text;
}

}  // namespace

int16_t Client::ClientInitilize() {
  try {
    m_Pack->ClearOutParam(Session(session::kUserGuid));
    return 0;
  } catch (...) {
    throw detail::ClientTrap{*this, u"Client.ClientInitilize@"}.Raise(u"Client.ClientInitilize");
  }
}

void Client::SendParam(const Variant& ParamName, const Variant& value) {
  try {
    const String name = CStr(ParamName);
    if (name.starts_with(u"__")) {
      // A refusal, not an error: the program goes on and the packet is unchanged.
      int32_t answer = 0;
      SharedServices::Instance().ShowMessage(u" Parameter Name 不可使用雙底線命名 ", 0, u"DADAZ.Client=>SendParam", answer);
      return;
    }
    m_Pack->SendOutParam(name, value);
  } catch (...) {
    throw detail::ClientTrap{*this, u"Client.SendParam(Let)@"}.Raise(u"Client.SendParam(Let)");
  }
}

Variant Client::SendParams() {
  try {
    CurrentHost().SetMousePointer(kHourglassPointer);
    m_Pack->SendOutParam(kSysProjectName, Session(session::kProjectName));
    m_Pack->SendOutParam(kSysUserId, Session(session::kUserId));
    m_Pack->SendOutParam(kSysRegErpName, Session(session::kRegErpName));
    m_Pack->SendOutParam(kSysComputerName, detail::TextOf(Session(session::kComputerName)) + u"|" +
                                               detail::TextOf(Session(session::kMachineId)));
    m_Pack->SendOutParam(kSysAppId, Session(session::kApplicationId));
    m_Pack->SendOutParam(kSysCaller, Variant(int16_t{0}));
    return m_Pack->OutParam();
  } catch (...) {
    throw detail::ClientTrap{*this, u"Client.SendParams(Get)@"}.Raise(u"Client.SendParams(Get)");
  }
}

void Client::GetParams(const Variant& reply) {
  try {
    m_Pack->InParam(reply);
    const int32_t code = m_Pack->ErrCode();
    if (code != 0) {
      String description;
      if (code != ErrFromServer) description = u"Original ErrCode:" + detail::IntegerText(code) + u"; ";
      description += OneLine(m_Pack->ErrMsg());
      SharedServices::Instance().LogError(StringCode(), ErrFromServer, u"From Server Error Information",
                                          description, Variant(Array()));
    }
    CurrentHost().SetMousePointer(kDefaultPointer);
  } catch (...) {
    throw detail::ClientTrap{*this, u"Client.GetParams(Let)@"}.Raise(u"Client.GetParams(Let)");
  }
}

bool Client::IsSuccess(int16_t Option1) {
  try {
    const int32_t code = m_Pack->ErrCode();
    const bool success = code == 0;
    if (!success && Option1 == 0) {
      int32_t answer = 0;
      if (code == kWarningCode) {
        SharedServices::Instance().ShowMessage(m_Pack->ErrMsg(), kExclamationStyle,
                                               u"From Server Warning Information !", answer);
      } else {
        SharedServices::Instance().ShowMessage(u"Err Code:" + detail::IntegerText(code) + detail::kCrLf + m_Pack->ErrMsg(),
                                               kExclamationStyle, u"From Server Error Message !", answer);
      }
    }
    CurrentHost().SetMousePointer(kDefaultPointer);
    return success;
  } catch (...) {
    throw detail::ClientTrap{*this, u"Client.IsSuccess@"}.Raise(u"DADAZ.Client.IsSuccess?=>Error!");
  }
}

Variant Client::GetParam(const Variant& ParamName, const Variant& DefaultValue) {
  try {
    Variant value = m_Pack->GetInParam(CStr(ParamName), u"Auto", DefaultValue);
    CurrentHost().SetMousePointer(kDefaultPointer);
    return value;
  } catch (...) {
    throw detail::ClientTrap{*this, u"Client.GetParam@"}.Raise(u"Client.GetParam");
  }
}

}  // namespace dadaz
