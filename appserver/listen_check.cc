/*
 * Tells whether a listen address can be resolved and whether a socket could be bound to it now,
 * each answer being an error text that is empty when there is nothing to report. Both checks
 * resolve the host with the same hints, so they work on the same kind of address list. Nothing is
 * kept between calls.
 */
#include "appserver/listen_check.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "appserver/app_server.h"

namespace dadaz::appserver {

namespace {

struct AddressListDeleter {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};
using AddressList = std::unique_ptr<addrinfo, AddressListDeleter>;

std::string Unbracketed(const std::string& host) {
  // The size test keeps a lone "[" from being cut. "[::1]" becomes "::1", since getaddrinfo takes
  // no brackets.
  return host.size() >= 2 && host.front() == '[' && host.back() == ']' ? host.substr(1, host.size() - 2) : host;
}

// The addresses a listener on host:port binds, or the resolver's reason why there are none.
AddressList Resolve(const std::string& host, int port, std::string& problem) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  const int status = getaddrinfo(Unbracketed(host).c_str(), service.c_str(), &hints, &list);
  if (status != 0) {
    // For EAI_SYSTEM the real reason is in errno, so it is read before another call can change it.
    problem = status == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(status);
    return nullptr;
  }
  return AddressList(list);
}

std::string LowerFirst(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

}  // namespace

std::string ListenAddressProblem(const std::string& address) {
  std::pair<std::string, int> split;
  try {
    split = SplitListenAddress(address);
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  std::string problem;
  if (!Resolve(split.first, split.second, problem)) {
    return "'" + address + "' is not an address: " + LowerFirst(problem) + " (HOST:PORT or [V6]:PORT)";
  }
  return "";
}

std::string BindProblem(const std::string& host, int port) {
  // With port 0 the system picks a free port, so there is no fixed port to try.
  if (port == 0) return "";
  std::string problem;
  const AddressList list = Resolve(host, port, problem);
  if (!list) return LowerFirst(problem);
  int firstError = 0;
  for (const addrinfo* a = list.get(); a != nullptr; a = a->ai_next) {
    const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      // A family the system lacks does not end the search: a later address may still bind. The
      // first error is the one reported.
      if (firstError == 0) firstError = errno;
      continue;
    }
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);  // as the server's own listener
    const bool bound = bind(fd, a->ai_addr, a->ai_addrlen) == 0;
    // errno is saved before close, which may overwrite it.
    if (!bound && firstError == 0) firstError = errno;
    close(fd);
    if (bound) return "";
  }
  return firstError == 0 ? "" : LowerFirst(std::strerror(firstError));
}

}  // namespace dadaz::appserver
