#ifndef DADAZ_REMOTE_REMOTE_OBJECT_H_
#define DADAZ_REMOTE_REMOTE_OBJECT_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dadaz/remote/connection.h"
#include "dadaz/services/object.h"

namespace dadaz::remote {

// A server object on a host, reached by late-bound calls. Invoke sends the call and waits for it;
// by-reference arguments that the server changed come back into args; the server object's own
// errors arrive with their number, source, description and line unchanged, transport failures as
// the errors of remote_errors.h. Releasing the last reference releases the object on the host
// without waiting for its answer (Connection::Release); the next creation on the same
// connection waits for it.
// Every call says that this client reads the compact value forms, and carries its arguments in
// them when the host's answer to the creation said it reads them too (docs/wire.md).
// Calls are independent and may come from any thread.
class RemoteObject : public Object {
 public:
  // Creates progId on the connection's host. Raises 429 (naming the host) for a ProgID the host
  // does not know, the creation's own error otherwise, or a transport error. The creation carries
  // a request id of its own; after a failed or reset connection it is asked once more, with that
  // id, on a new connection (Connection::Renew), which the object then uses: the host answers a
  // repeat with the object it already made, so a creation never makes two objects there.
  static std::shared_ptr<RemoteObject> Create(std::shared_ptr<Connection> connection, const String& progId,
                                              CallSettings settings);
  // Whether the host can create progId, without creating it.
  static bool HostHasClass(Connection& connection, const String& progId, const CallSettings& settings);

  ~RemoteObject() override;

  String ClassName() const override { return m_ClassName; }
  Variant Invoke(const String& member, CallKind kind, std::vector<Variant>& args) override;

  const String& ProgId() const { return m_ProgId; }
  // The connection the object's calls go through (the one it was created on).
  const std::shared_ptr<Connection>& Link() const { return m_Connection; }

  RemoteObject(std::shared_ptr<Connection> connection, CallSettings settings, wire::ObjectHandle handle, String progId,
               String className);

 private:
  std::shared_ptr<Connection> m_Connection;
  CallSettings m_Settings;
  wire::ObjectHandle m_Handle;
  String m_ProgId;
  String m_ClassName;
  // The value forms the host said at the creation that it reads (WireForms); fixed from then on.
  uint32_t m_HostForms = 0;
};

}  // namespace dadaz::remote

#endif  // DADAZ_REMOTE_REMOTE_OBJECT_H_
