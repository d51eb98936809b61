// The session context of a Client: GUID texts, the string code, user values, the project name,
// the private session and the read-only accessors of the log-on state.
#include <array>

#include "dadaz/client/client.h"
#include "dadaz/client/client_text.h"
#include "dadaz/client/client_trap.h"
#include "dadaz/client/session_names.h"
#include "dadaz/common/convert.h"
#include "dadaz/common/text_case.h"
#include "dadaz/services/guid_text.h"
#include "dadaz/services/host.h"
#include "dadaz/services/shared_services.h"

namespace dadaz {

namespace {

constexpr std::u16string_view kEnableSession = u"@EnableSession";

// A user-value name split into its prefix and item: "Pre.Item" gives the upper-cased text before
// and after the first dot; a name without a dot is the item of the prefix "PM".
struct UserValueName {
  String Prefix;
  String Item;
};

UserValueName SplitUserValueName(const String& name) {
  const size_t dot = name.find(u'.');
  if (dot == String::npos) return {u"PM", name};
  return {UCase(std::u16string_view(name).substr(0, dot)), UCase(std::u16string_view(name).substr(dot + 1))};
}

bool IsUserValuePrefix(const String& prefix) {
  return prefix == u"PARAMETER" || prefix == u"PARAM" || prefix == u"PM";
}

String UserValueSessionName(const String& item) { return session::kUserValuePrefix + UCase(item); }

}  // namespace

String Client::CreateGUID() {
  try {
    std::array<uint8_t, 16> guid{};
    if (!CurrentHost().NewGuid(guid)) return String();  // a failing generator is no error
    return detail::GuidText(guid);
  } catch (...) {
    throw detail::ClientTrap{*this, u"Client.CreateGUID@"}.RaiseKeepingDescription(u"Client.CreateGUID");
  }
}

String Client::StringCode() { return BuildStringCode(); }

String Client::BuildStringCode() {
  String code;
  const Variant registered = Session(session::kRegErpName);
  if (registered.IsString() && !registered.AsString().empty()) {
    code = registered.AsString();
    code += u'!';
  }
  code += detail::TextOf(Session(session::kUserGuid));
  return code;
}

Variant Client::GetUserValue(const String& Name) {
  try {
    if (Name.empty()) return Variant();
    if (Name == u"@GUID") return Session(session::kUserGuid);
    const UserValueName name = SplitUserValueName(Name);
    if (name.Prefix == u"SYS") {
      if (!TextEquals(name.Item, u"UserName")) return Variant();
      const Variant user = Session(session::kUserId);
      if (user.IsNull()) return user;  // the upper case of Null is Null
      return Variant(UCase(CStr(user)));
    }
    if (IsUserValuePrefix(name.Prefix)) return Session(UserValueSessionName(name.Item));
    return Variant();
  } catch (...) {
    detail::ClientTrap{*this, u"Client.GetUserValue@"}.Show(u"Client.GetUserValue ", u"DADAZ.Client=>GetUserValue");
    return Variant();
  }
}

void Client::SetUserValue(const String& Name, const Variant& NewValue) {
  try {
    if (Name.empty()) return;
    const UserValueName name = SplitUserValueName(Name);
    if (IsUserValuePrefix(name.Prefix)) SetSession(UserValueSessionName(name.Item), NewValue);
  } catch (...) {
    detail::ClientTrap{*this, u"Client.SetUserValue@"}.Show(u"Client.SetUserValue ", u"DADAZ.Client=>SetUserValue");
  }
}

void Client::ProjectName(const String& value) {
  if (value != kEnableSession) {
    SetSession(session::kProjectName, value);
    return;
  }
  // The switch to a private session is one-way and happens once: a second request is ignored.
  if (m_SessionHandle != DefaultSessionHandle) return;
  const String guid = CreateGUID();
  m_SessionHandle = SharedServices::Instance().OpenSession(guid);
  SetSession(session::kUserGuid, guid);
}

String Client::ProjectName() { return detail::StringOf(Session(session::kProjectName)); }

bool Client::IsLogin() {
  const Variant state = Session(session::kVerifyUserId);
  return state.IsString() && state.AsString() == session::kSuccess;
}

String Client::ERPServerName() {
  Variant name = Session(session::kErpServerName);
  return name.IsString() ? name.AsString() : String();
}

String Client::UserName() {
  Variant name = Session(session::kUserId);
  return name.IsString() ? name.AsString() : String();
}

bool Client::CloseFormControl(const ObjectRef&) { return true; }

}  // namespace dadaz
