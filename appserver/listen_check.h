#ifndef DADAZ_APPSERVER_LISTEN_CHECK_H_
#define DADAZ_APPSERVER_LISTEN_CHECK_H_

#include <string>

namespace dadaz::appserver {

// Why a listen address HOST:PORT ([V6]:PORT) is not one: a malformed text, or a host that is
// neither an IP address nor a name that resolves. "" for an address. For the --listen check.
std::string ListenAddressProblem(const std::string& address);

// Why listening on host:port would fail now, in the words of the system ("address already in
// use", "permission denied", "cannot assign requested address"), from a trial bind of every
// address the host resolves to; "" when one of them binds (or the port is 0). The trial socket is
// closed at once; the server's own bind still decides.
std::string BindProblem(const std::string& host, int port);

}  // namespace dadaz::appserver

#endif  // DADAZ_APPSERVER_LISTEN_CHECK_H_
