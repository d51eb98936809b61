/*
 * Stands in for a server object that is created only when the first call needs it. Settings arrive
 * through the member "s_" and are kept locally; other calls go through Target(), which opens the
 * connection, creates the object and keeps it. The client variant adds user metadata to the calls
 * and can ask the host whether it has the class before creating anything.
 */
#include "dadaz/remote/proxies.h"

#include "dadaz/common/convert.h"
#include "dadaz/common/integer_text.h"
#include "dadaz/common/text_case.h"

namespace dadaz::remote {

Variant ForwardingProxy::Invoke(const String& member, CallKind kind, std::vector<Variant>& args) {
  // Only a method call of s_ is taken here; a property access of that name is forwarded like any
  // other member.
  if (kind == CallKind::Method && TextEquals(member, u"s_")) {
    if (args.size() != 2) throw PlatformError(args.size() < 2 ? err::kArgNotOptional : err::kWrongArgCount);
    Set(CLng(args[0]), CStr(args[1]));
    return Variant();
  }
  return Target().Invoke(member, kind, args);
}

void ForwardingProxy::Set(int32_t key, const String& value) {
  switch (key) {
    case kProxyProgId: m_ProgId = value; return;
    case kProxyHost:
      ParseHostString(value);  // a host string that cannot be used fails here, not at the first call
      m_HostString = value;
      // Dropped so that the next Link() opens a connection to the new host.
      m_Connection.reset();
      return;
    default:
      throw ErrorInfo(err::kInvalidCall, m_SourceName, u"s_: this proxy takes no setting " + detail::IntegerText(key));
  }
}

void ForwardingProxy::BeforeCreate(Connection&) {}

RemoteObject& ForwardingProxy::Target() {
  // Once the object exists, calls go straight to it and the ProgID and host string are not read
  // again.
  if (m_Target) return *m_Target;
  if (m_ProgId.empty()) {
    throw ErrorInfo(err::kInvalidCall, m_SourceName,
                    u"no ProgID was set (s_ " + detail::IntegerText(kProxyProgId) + u")");
  }
  if (m_HostString.empty()) {
    throw ErrorInfo(err::kInvalidCall, m_SourceName,
                    u"no host string was set for " + m_ProgId + u" (s_ " + detail::IntegerText(kProxyHost) + u")");
  }
  // Must come before Create(): Link() fills in m_Connection and the session key that the next line
  // uses, and BeforeCreate() may throw to stop the creation.
  BeforeCreate(Link());
  m_Target = RemoteObject::Create(m_Connection, m_ProgId, m_Settings);
  m_Connection = m_Target->Link();  // a creation asked again went over a new connection
  return *m_Target;
}

Connection& ForwardingProxy::Link() {
  // Made once and then kept, so the calls of this proxy carry the same routing key.
  if (m_Settings.Session.empty()) m_Settings.Session = SessionRoutingKey(m_Settings.UserGuid);
  if (!m_Connection) m_Connection = Connection::Open(m_HostString);
  return *m_Connection;
}

void ClientProxy::Set(int32_t key, const String& value) {
  switch (key) {
    case kProxyUserGuid: m_Settings.UserGuid = value; return;
    case kProxyComputer: m_Settings.Client = value; return;
    case kProxyChecker: m_Check = true; return;
    case kProxyHost:
      ForwardingProxy::Set(key, value);
      // With the checker and ProgID set beforehand, a missing class is reported as soon as the
      // host is set. In another order the check waits for BeforeCreate().
      if (m_Check && !m_ProgId.empty()) Check(Link());
      return;
    default: ForwardingProxy::Set(key, value); return;
  }
}

void ClientProxy::BeforeCreate(Connection& connection) {
  if (m_Check && !m_Checked) Check(connection);
}

void ClientProxy::Check(Connection& connection) {
  if (!RemoteObject::HostHasClass(connection, m_ProgId, m_Settings)) {
    throw ErrorInfo(err::kCantCreate, m_SourceName,
                    u"component check: " + connection.Host().Text + u" has no class " + m_ProgId);
  }
  // Reached only when the host has the class, and spares the creation a second check.
  m_Checked = true;
}

}  // namespace dadaz::remote
