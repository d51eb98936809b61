#ifndef DADAZ_APPSERVER_TESTING_CUTTING_RELAY_H_
#define DADAZ_APPSERVER_TESTING_CUTTING_RELAY_H_

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dadaz::appserver::testing {

// A TCP relay on 127.0.0.1 to a port of 127.0.0.1 that cuts a connection (both ways, at once)
// when told: before it passes on bytes from the host on connection n (0 for the first), it asks
// cut(n), and on true closes that connection instead. So a test makes a call reach the host and
// lose its answer, as a host or a balancer that fails mid-call would. The destructor closes every
// connection and joins every thread.
class CuttingRelay {
 public:
  CuttingRelay(int targetPort, std::function<bool(int connection)> cut);
  ~CuttingRelay();
  CuttingRelay(const CuttingRelay&) = delete;
  CuttingRelay& operator=(const CuttingRelay&) = delete;

  // "grpc://127.0.0.1:PORT" of the relay.
  std::string HostString() const { return "grpc://127.0.0.1:" + std::to_string(m_Port); }
  // Connections accepted so far.
  int Connections() const { return m_Connections.load(); }
  // Connections cut so far.
  int Cut() const { return m_Cut.load(); }

 private:
  void Accept();
  void Pump(int from, int to, bool toClient, int connection);

  const int m_TargetPort;
  const std::function<bool(int)> m_ShouldCut;
  int m_Listener = -1;
  int m_Port = 0;
  std::atomic<int> m_Connections{0};
  std::atomic<int> m_Cut{0};
  std::atomic<bool> m_Stopping{false};
  std::mutex m_Mutex;
  std::vector<int> m_Sockets;  // closed by the destructor
  std::vector<std::thread> m_Threads;
  std::thread m_Acceptor;
};

}  // namespace dadaz::appserver::testing

#endif  // DADAZ_APPSERVER_TESTING_CUTTING_RELAY_H_
