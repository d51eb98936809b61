#include "appserver/source_limit.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "appserver/trusted_proxies.h"

namespace dadaz::appserver {

namespace {

// One connection that was let in: its descriptor and the socket's inode, which tells a connection
// still open from a later one that got the same descriptor number.
struct Open {
  int Fd;
  ino_t Inode;
};

struct Limits {
  std::mutex mutex;
  size_t max = 0;
  std::unique_ptr<TrustedProxies> exempt;
  std::map<std::string, std::vector<Open>> open;  // by source address
};

Limits& State() {
  static Limits* limits = new Limits;  // never destroyed: accepts may run until the process ends
  return *limits;
}

bool StillOpen(const Open& o) {
  struct stat info {};
  return ::fstat(o.Fd, &info) == 0 && S_ISSOCK(info.st_mode) && info.st_ino == o.Inode;
}

// The source's address as text, and as gRPC's peer form for the exemption.
bool SourceOf(const sockaddr* address, std::string& text, std::string& peer) {
  char buffer[INET6_ADDRSTRLEN] = {};
  if (address->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, buffer, sizeof buffer);
    text = buffer;
    peer = "ipv4:" + text + ":0";
    return true;
  }
  if (address->sa_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, buffer, sizeof buffer);
    text = buffer;
    peer = "ipv6:[" + text + "]:0";
    return true;
  }
  return false;  // a Unix socket: not a network source
}

// Drops the entries of list whose connection has closed; the count still open.
size_t Prune(std::vector<Open>& list) {
  list.erase(std::remove_if(list.begin(), list.end(), [](const Open& o) { return !StillOpen(o); }), list.end());
  return list.size();
}

}  // namespace

void LimitConnectionsPerSource(size_t max, const std::vector<std::string>& exempt) {
  std::vector<std::string> networks;
  for (const std::string& entry : exempt) {
    if (!TrustedProxies({entry}).TrustsIdentities()) networks.push_back(entry);
  }
  auto proxies = std::make_unique<TrustedProxies>(networks);
  Limits& limits = State();
  std::lock_guard lock(limits.mutex);
  limits.max = max;
  limits.exempt = std::move(proxies);
}

bool AdmitBySource(int fd, const void* address, unsigned length) {
  sockaddr_storage storage{};
  socklen_t size = sizeof storage;
  if (address != nullptr && length >= sizeof(sa_family_t) && length <= sizeof storage) {
    std::memcpy(&storage, address, length);
  } else if (::getpeername(fd, reinterpret_cast<sockaddr*>(&storage), &size) != 0) {
    return true;
  }
  std::string text, peer;
  if (!SourceOf(reinterpret_cast<const sockaddr*>(&storage), text, peer)) return true;
  Limits& limits = State();
  std::lock_guard lock(limits.mutex);
  if (limits.max == 0 || (limits.exempt && limits.exempt->Trusts(peer))) return true;
  std::vector<Open>& list = limits.open[text];
  if (list.size() >= limits.max && Prune(list) >= limits.max) return false;
  struct stat info {};
  if (::fstat(fd, &info) == 0) list.push_back(Open{fd, info.st_ino});
  // Sources whose connections have all closed are forgotten now and then, so the table stays small.
  if (limits.open.size() > 4096) {
    for (auto e = limits.open.begin(); e != limits.open.end();)
      e = Prune(e->second) == 0 ? limits.open.erase(e) : std::next(e);
  }
  return true;
}

}  // namespace dadaz::appserver
