#include "appserver/descriptor_guard.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>

#include "appserver/source_limit.h"

namespace dadaz::appserver {

namespace {

// Process-wide by nature, as descriptors are: the lowest descriptor number a connection may not
// take (descriptors are handed out lowest first, so a number at or above it means the reserve is
// in use), and the spare descriptor that lets a full process take a connection off the queue.
std::atomic<long> g_acceptBelow{0};
std::atomic<int> g_spare{-1};
std::mutex g_spareMutex;
std::atomic<uint64_t> g_refusedForReserve{0};

size_t SoftLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1u << 20;
  return static_cast<size_t>(limit.rlim_cur);
}

int RawAccept(int fd, sockaddr* address, socklen_t* length, int flags) {
  return static_cast<int>(::syscall(SYS_accept4, fd, address, length, flags));
}

// Takes the pending connections off the queue of fd and closes them, using the spare descriptor.
void ShedPending(int fd) {
  std::lock_guard lock(g_spareMutex);
  for (;;) {
    const int spare = g_spare.exchange(-1);
    if (spare >= 0) ::close(spare);
    const int pending = RawAccept(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (pending >= 0) ::close(pending);
    g_spare.store(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (pending < 0 || g_spare.load() < 0) return;
  }
}

}  // namespace

size_t RaiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  return SoftLimit();
}

void GuardListeners() {
  const size_t limit = SoftLimit();
  const size_t reserve = std::clamp<size_t>(limit / 8, 16, 1024);
  g_acceptBelow.store(static_cast<long>(limit > reserve ? limit - reserve : limit));
  std::lock_guard lock(g_spareMutex);
  if (g_spare.load() < 0) g_spare.store(::open("/dev/null", O_RDONLY | O_CLOEXEC));
}

uint64_t ConnectionsRefusedForReserve() { return g_refusedForReserve.load(std::memory_order_relaxed); }

}  // namespace dadaz::appserver

// Every accept of the process (gRPC's listeners are the host's only ones) goes through here once
// GuardListeners ran; before that it is the plain system call.
extern "C" int accept4(int fd, sockaddr* address, socklen_t* length, int flags) {
  using namespace dadaz::appserver;
  for (;;) {
    const int accepted = RawAccept(fd, address, length, flags);
    const long below = g_acceptBelow.load(std::memory_order_relaxed);
    if (below == 0) return accepted;
    if (accepted >= 0) {
      if (accepted >= below) {
        ::close(accepted);  // the reserve is for the objects: refuse this connection
        g_refusedForReserve.fetch_add(1, std::memory_order_relaxed);
        continue;
      }
      // A source beyond its share of connections is refused.
      if (AdmitBySource(accepted, address, length != nullptr ? *length : 0)) return accepted;
      ::close(accepted);
      continue;
    }
    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
      ShedPending(fd);
      errno = EAGAIN;
    }
    return -1;
  }
}
