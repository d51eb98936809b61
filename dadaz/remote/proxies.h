#ifndef DADAZ_REMOTE_PROXIES_H_
#define DADAZ_REMOTE_PROXIES_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "dadaz/remote/connection.h"
#include "dadaz/remote/remote_object.h"
#include "dadaz/services/object.h"

namespace dadaz::remote {

// Keys of the proxies' setting member s_(key As Long, value As String).
inline constexpr int32_t kProxyProgId = 160163;
inline constexpr int32_t kProxyUserGuid = 160168;
inline constexpr int32_t kProxyComputer = 160170;
inline constexpr int32_t kProxyChecker = 160257;
inline constexpr int32_t kProxyHost = 160169;

// A proxy: configured through s_, then it serves as the server object. Every call other than s_
// goes to the server object of the configured ProgID on the configured host, which the proxy
// creates on the first such call and releases with its last reference. A failed call is not
// repeated and the object is kept: after a host restart its calls keep failing with
// ErrRemoteObjectGone, and a new proxy reaches the new host. Calls use the process default
// deadline (DefaultTimeoutMs()).
class ForwardingProxy : public Object {
 public:
  Variant Invoke(const String& member, CallKind kind, std::vector<Variant>& args) override;

  // The settings applied so far.
  const String& ProgId() const { return m_ProgId; }
  const String& HostString() const { return m_HostString; }
  const CallSettings& Settings() const { return m_Settings; }

 protected:
  explicit ForwardingProxy(String sourceName) : m_SourceName(std::move(sourceName)) {}
  // Applies one setting; raises error 5 for a key this proxy does not take.
  virtual void Set(int32_t key, const String& value);
  // Runs before the server object is created.
  virtual void BeforeCreate(Connection& connection);
  // The connection to the configured host, opened on first use.
  Connection& Link();

  String m_SourceName;  // the ProgID, as the source of the proxy's own errors
  String m_ProgId;
  String m_HostString;
  CallSettings m_Settings;

 private:
  RemoteObject& Target();

  std::shared_ptr<Connection> m_Connection;
  std::shared_ptr<RemoteObject> m_Target;
};

// "DADAZObject.DADAZProxy": takes the ProgID (160163) and the host string (160169).
class ObjectProxy : public ForwardingProxy {
 public:
  ObjectProxy() : ForwardingProxy(u"DADAZObject.DADAZProxy") {}
  String ClassName() const override { return u"DADAZProxy"; }
};

// "VantorERP.ClientProxy": takes the ProgID, the session GUID (160168) and
// "ComputerName|MachineID" (160170), which go with every call as metadata, the component check
// (160257) and the host string. With the component check on, the proxy asks the host whether it
// can create the ProgID as soon as both are known (at the host setting, as the Client gives it
// last), and before creating the object in any case; a host without the class fails there with
// error 429 naming the ProgID and the host.
class ClientProxy : public ForwardingProxy {
 public:
  ClientProxy() : ForwardingProxy(u"VantorERP.ClientProxy") {}
  String ClassName() const override { return u"ClientProxy"; }
  bool ComponentCheck() const { return m_Check; }

 protected:
  void Set(int32_t key, const String& value) override;
  void BeforeCreate(Connection& connection) override;

 private:
  void Check(Connection& connection);

  bool m_Check = false;
  bool m_Checked = false;
};

}  // namespace dadaz::remote

#endif  // DADAZ_REMOTE_PROXIES_H_
