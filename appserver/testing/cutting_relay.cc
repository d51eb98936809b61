/*
 * Forwards bytes between clients and one local port, and can break a connection just as the
 * target's answer is about to pass. One acceptor thread pairs a client socket with a new socket to
 * the target and starts two pumps for them, one for each direction. The pumps only shut sockets
 * down; m_Sockets keeps the descriptors open until the destructor has joined the threads.
 */
#include "appserver/testing/cutting_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace dadaz::appserver::testing {

namespace {

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  return address;
}

}  // namespace

CuttingRelay::CuttingRelay(int targetPort, std::function<bool(int)> cut)
    : m_TargetPort(targetPort), m_ShouldCut(std::move(cut)) {
  m_Listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Port 0 lets the kernel pick a free port; getsockname then writes the real one into local.
  sockaddr_in local = Loopback(0);
  socklen_t length = sizeof local;
  if (m_Listener < 0 || ::bind(m_Listener, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::listen(m_Listener, 16) != 0 || ::getsockname(m_Listener, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    if (m_Listener >= 0) ::close(m_Listener);
    throw std::runtime_error("the relay cannot listen");
  }
  m_Port = ntohs(local.sin_port);
  m_Acceptor = std::thread([this] { Accept(); });
}

// The order matters: once the acceptor is joined, m_Sockets and m_Threads no longer grow; shutting
// the sockets down wakes the pumps; and closing waits for the joins, so no pump can use a
// descriptor number that the kernel has handed out again.
CuttingRelay::~CuttingRelay() {
  m_Stopping.store(true);
  ::shutdown(m_Listener, SHUT_RDWR);  // ends the accept
  m_Acceptor.join();
  {
    std::lock_guard lock(m_Mutex);
    for (int fd : m_Sockets) ::shutdown(fd, SHUT_RDWR);  // ends the pumps' reads
  }
  for (std::thread& t : m_Threads) t.join();
  for (int fd : m_Sockets) ::close(fd);
  ::close(m_Listener);
}

void CuttingRelay::Accept() {
  while (!m_Stopping.load()) {
    const int in = ::accept4(m_Listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (in < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    const int out = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in target = Loopback(m_TargetPort);
    if (out < 0 || ::connect(out, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
      if (out >= 0) ::close(out);
      ::close(in);
      continue;
    }
    // Counted only once the target is connected, so a client turned away above uses up no number.
    const int connection = m_Connections.fetch_add(1);
    std::lock_guard lock(m_Mutex);
    m_Sockets.push_back(in);
    m_Sockets.push_back(out);
    m_Threads.emplace_back([this, in, out, connection] { Pump(in, out, false, connection); });
    m_Threads.emplace_back([this, in, out, connection] { Pump(out, in, true, connection); });
  }
}

void CuttingRelay::Pump(int from, int to, bool toClient, int connection) {
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Asked for each chunk read from the target, not once a connection, so the callback can run
    // many times and on several pump threads at once.
    if (toClient && m_ShouldCut(connection)) {
      m_Cut.fetch_add(1);
      // As a host that died mid-call: the answer never arrives and nothing more passes.
      ::shutdown(to, SHUT_RDWR);
      ::shutdown(from, SHUT_RDWR);
      return;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::send(to, buffer + done, static_cast<size_t>(n - done), MSG_NOSIGNAL);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ::shutdown(from, SHUT_RD);
        return;
      }
      done += w;
    }
  }
  ::shutdown(to, SHUT_WR);
}

}  // namespace dadaz::appserver::testing
