#ifndef DADAZ_APPSERVER_CALL_CONTEXT_H_
#define DADAZ_APPSERVER_CALL_CONTEXT_H_

#include <string>

#include "dadaz/common/ustring.h"

namespace dadaz::appserver {

// What the host knows of the caller of the call now running. UserGuid and Client come from the
// call's metadata, as the client proxy sends them: they are the caller's own claims, passed on
// for the server objects' use, and nothing in the host trusts or checks them.
struct CallContext {
  String UserGuid;   // the session GUID text; "" when not sent
  String Client;     // "ComputerName|MachineID"; "" when not sent
  std::string Peer;  // the transport's address of the caller, such as "ipv4:127.0.0.1:50312"
};

// The context of the host call running on this thread; nullptr outside one. A server object may
// read it inside any of its members while the host runs them.
const CallContext* CurrentCall();

// Makes context the current call of this thread for the scope's lifetime.
class CallScope {
 public:
  explicit CallScope(const CallContext& context);
  ~CallScope();
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  const CallContext* m_Previous;
};

}  // namespace dadaz::appserver

#endif  // DADAZ_APPSERVER_CALL_CONTEXT_H_
