// Creation of server objects: directly by ProgID, through the data-space gateway, or through the
// object proxy or the client proxy, chosen by the session values and the per-user registry.
#include "dadaz/client/client.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "dadaz/client/client_text.h"
#include "dadaz/client/client_trap.h"
#include "dadaz/client/session_names.h"
#include "dadaz/common/integer_text.h"
#include "dadaz/services/class_registry.h"
#include "dadaz/services/host.h"
#include "dadaz/services/reg_get_value_long.h"

namespace dadaz {

namespace {

// Keys of the proxies' setting member s_(key, value).
constexpr int32_t kProxyProgId = 160163;
constexpr int32_t kProxyUserGuid = 160168;
constexpr int32_t kProxyComputer = 160170;
constexpr int32_t kProxyChecker = 160257;
constexpr int32_t kProxyHost = 160169;

// The source of a creation failure that is raised, whichever path failed.
constexpr std::u16string_view kRaiseSource = u"Client.CreateServerObject";

// Registry selector of the remote path: 1 object proxy, 2 client proxy, else the gateway.
constexpr int32_t kObjectProxySelector = 1;
constexpr int32_t kClientProxySelector = 2;

void SetProxy(const ObjectRef& proxy, int32_t key, const String& value) {
  CallByName(proxy, u"s_", CallKind::Method, {Variant(key), Variant(value)});
}

// A program that sets a host string but links no remote part: standard error says once per
// process which class is missing and what provides it. The error itself keeps 429, its standard
// text and its source, which the error log's readers match.
void HintMissingRemotePart(const String& progId) {
  static std::atomic<bool> s_Hinted{false};
  if (s_Hinted.exchange(true)) return;
  const std::string line = "dadaz: the class \"" + ToUtf8(progId) +
                           "\" is not registered: link dadaz::remote (CMake) or dadaz-remote (pkg-config)\n";
  std::fputs(line.c_str(), stderr);
}

// An object of a class of the remote part (the gateway or a proxy).
ObjectRef CreateRemotePart(const String& progId) {
  if (!IsClassRegistered(progId)) {
    HintMissingRemotePart(progId);
    throw PlatformError(err::kCantCreate);
  }
  return CreateObject(progId);
}

// The object a late-bound call returned; anything but an object (or Nothing) is a type mismatch.
ObjectRef ObjectResult(const Variant& result) {
  if (!result.IsObject()) throw PlatformError(err::kTypeMismatch);
  return result.AsObject();
}

}  // namespace

ObjectRef Client::CreateServerObject(const String& ProgID) { return CreateReporting(ProgID, CreateFailure::kShow); }

ObjectRef Client::CreateServerObjectOrRaise(const String& ProgID) {
  return CreateReporting(ProgID, CreateFailure::kRaise);
}

ObjectRef Client::CreateReporting(const String& ProgID, CreateFailure failure) {
  String progIdText;       // the ProgID as the failure message shows it; grows with the path taken
  bool delegated = false;  // a proxy path reports its own failures
  try {
    const String host = detail::StringOf(Session(session::kHostString));
    if (host.empty()) {
      progIdText = ProgID;
      ObjectRef object = CreateObject(ProgID);
      SetSession(session::kRunMode, String(u"DT"));
      return object;
    }
    SetSession(session::kRunMode, String(u"True"));
    const int32_t selector =
        detail::IsSwitchOn(Session(session::kEnableProxy))
            ? kClientProxySelector
            : RegGetValueLong(static_cast<int32_t>(kHkeyCurrentUser), u"Software\\Vantor\\VantorERP",
                              u"EnableClientProxy", kObjectProxySelector);
    delegated = true;
    if (selector == kObjectProxySelector) return CreateServerObject2(ProgID, failure);
    if (selector == kClientProxySelector) return CreateClientProxy(ProgID, failure);
    delegated = false;

    ObjectRef gateway = CreateRemotePart(progid::kGateway);
    progIdText = ProgID + u" HostID=" + host;
    CallByName(gateway, u"InternetTimeout", CallKind::PropertyLet, {Variant(int16_t{0})});
    return ObjectResult(CallByName(gateway, u"CreateObject", CallKind::Method, {Variant(ProgID), Variant(host)}));
  } catch (...) {
    if (delegated && failure == CreateFailure::kRaise) throw;  // logged by that path already
    const detail::ClientTrap trap{*this, u"Client.CreateServerObject@"};
    const String detail = u" (ProgID=" + progIdText + u")";
    if (failure == CreateFailure::kRaise) throw Rewrap(trap.Log(detail), kRaiseSource);
    trap.Show(u"Client.CreateServerObject ", u"DADAZ.Client=>CreateServerObject", detail);
    return nullptr;
  }
}

ObjectRef Client::CreateServerObject2(const String& ProgID, CreateFailure failure) {
  try {
    const String host = detail::StringOf(Session(session::kHostString));
    ObjectRef proxy = CreateRemotePart(progid::kObjectProxy);
    SetProxy(proxy, kProxyProgId, ProgID);
    if (!host.empty()) SetProxy(proxy, kProxyHost, host);
    return proxy;
  } catch (...) {
    // The record keeps the source of the public member that chose this path.
    const detail::ClientTrap trap{*this, u"Client.CreateServerObject@"};
    const String detail = u" (ProgID=" + ProgID + u")";
    if (failure == CreateFailure::kRaise) throw Rewrap(trap.Log(detail), kRaiseSource);
    trap.Show(u"Client.CreateServerObject2 ", u"DADAZ.Client=>CreateServerObject2", detail);
    return nullptr;
  }
}

ObjectRef Client::CreateClientProxy(const String& ProgID, CreateFailure failure) {
  int32_t label = 10;  // the step that failed, reported in the message
  try {
    const String host = detail::StringOf(Session(session::kHostString));
    label = 20;
    ObjectRef proxy = CreateRemotePart(progid::kClientProxy);
    SetProxy(proxy, kProxyProgId, ProgID);
    SetProxy(proxy, kProxyUserGuid, detail::StringOf(Session(session::kUserGuid)));
    SetProxy(proxy, kProxyComputer,
             detail::TextOf(Session(session::kComputerName)) + u"|" + detail::TextOf(Session(session::kMachineId)));
    if (detail::IsSwitchOn(Session(session::kComponentChecker)))
      SetProxy(proxy, kProxyChecker, session::kComponentChecker);
    label = 40;
    const bool hasHost = !host.empty();
    label = 70;
    if (hasHost) SetProxy(proxy, kProxyHost, host);
    return proxy;
  } catch (...) {
    // This path's record has no "@" between the member and the caught source, and its message
    // carries the label and the number in place of a result argument.
    const String progIdText = u" (ProgID=" + ProgID + u")";
    const ErrorInfo caught = detail::ClientTrap{*this, u"Client.CreateClientProxy"}.Log(progIdText);
    if (failure == CreateFailure::kRaise) throw Rewrap(caught, kRaiseSource);
    detail::ShowErrorMessage(u"Client.CreateClientProxy " + caught.Description() + progIdText + u" " +
                                 detail::IntegerText(label) + u" Code:" + detail::IntegerText(caught.Number()),
                             0, u"DADAZ.Client=>CreateClientProxy", 0);
    return nullptr;
  }
}

}  // namespace dadaz
