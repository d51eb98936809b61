#ifndef DADAZ_SERVICES_CALL_CONTEXT_H_
#define DADAZ_SERVICES_CALL_CONTEXT_H_

#include <string>

#include "dadaz/common/ustring.h"
#include "dadaz/export.h"
#include "dadaz/services/figure_sink.h"

namespace dadaz {

// What a host of server objects knows of the caller of the call now running on this thread.
// UserGuid and Client come from the call's metadata, as the client proxy sends them: they are the
// caller's own claims, passed on for the server objects' use, and nothing in the host trusts or
// checks them. Peer and PeerIdentity come from the transport and can be relied on.
struct DADAZ_EXPORT CallContext {
  String UserGuid;           // the session GUID text; "" when not sent
  String Client;             // "ComputerName|MachineID"; "" when not sent
  std::string Peer;          // the transport's address of the caller, such as "ipv4:127.0.0.1:50312"
  std::string PeerIdentity;  // the caller's verified TLS client certificate identity; "" without one
  FigureSink* Figures = nullptr;  // where the host keeps the objects' figures; nullptr: not kept
};

// The context of the host call running on this thread; nullptr outside one (an in-process call).
// A server object may read it inside any of its members while a host runs them.
DADAZ_EXPORT const CallContext* CurrentCall();

// Makes context the current call of this thread for the scope's lifetime.
class DADAZ_EXPORT CallScope {
 public:
  // Makes context the current call; the destructor restores the previous one.
  explicit CallScope(const CallContext& context);
  ~CallScope();
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  const CallContext* m_Previous;
};

}  // namespace dadaz

#endif  // DADAZ_SERVICES_CALL_CONTEXT_H_
