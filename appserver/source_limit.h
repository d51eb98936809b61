#ifndef DADAZ_APPSERVER_SOURCE_LIMIT_H_
#define DADAZ_APPSERVER_SOURCE_LIMIT_H_

#include <cstddef>
#include <string>
#include <vector>

namespace dadaz::appserver {

// Bounds the connections that one source address has open to this process's listeners at once:
// from the call on, a connection accepted from an address that already has max open is closed at
// once, so that one machine cannot take every descriptor and handshake slot of the host. The
// addresses and networks of exempt (as --trusted-proxy writes them, such as a balancer through
// which every client comes) are never limited; identities among them are ignored. max 0: no
// limit. Process-wide, as listening sockets are; the latest call's settings hold. Raises
// std::invalid_argument for an entry of exempt that is no address, network or identity.
// Connections are counted from the call on; those accepted before are not.
void LimitConnectionsPerSource(size_t max, const std::vector<std::string>& exempt);

// Called for every accepted connection by the listeners' guard: false when fd (just accepted
// from address) is to be closed because its source has its limit of connections open.
bool AdmitBySource(int fd, const void* address, unsigned length);

}  // namespace dadaz::appserver

#endif  // DADAZ_APPSERVER_SOURCE_LIMIT_H_
