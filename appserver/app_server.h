#ifndef DADAZ_APPSERVER_APP_SERVER_H_
#define DADAZ_APPSERVER_APP_SERVER_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "appserver/object_service.h"
#include "appserver/object_table.h"

namespace grpc {
class Server;
}

namespace dadaz::appserver {

// The port a host listens on when the listen address names none.
inline constexpr int kDefaultPort = 48100;

struct ServerOptions {
  // "host:port" to listen on; port 0 lets the kernel choose (Port() tells which). The default
  // reaches only this machine: listening elsewhere is a deliberate choice.
  std::string Listen = "127.0.0.1:" + std::to_string(kDefaultPort);
  // PEM files of the server's certificate chain and private key: both for TLS, neither for plain.
  std::string TlsCertFile;
  std::string TlsKeyFile;
  // The largest message the host receives or sends; a larger one fails with RESOURCE_EXHAUSTED.
  int MaxMessageBytes = 64 * 1024 * 1024;
  ObjectTable::Options Objects;
  // Where the lines about failed calls go; an empty function drops them.
  FailureLog Log = LogToStandardError;
};

// An application server: the objects of the class registry served over gRPC. The constructor
// binds and starts serving (a bind or TLS failure raises std::runtime_error); the destructor
// shuts down as Shutdown does with no grace period to spare.
class AppServer {
 public:
  explicit AppServer(ServerOptions options);
  ~AppServer();
  AppServer(const AppServer&) = delete;
  AppServer& operator=(const AppServer&) = delete;

  int Port() const { return m_Port; }
  // The address clients reach: the listen host with the bound port, such as "127.0.0.1:41234".
  const std::string& Address() const { return m_Address; }
  ObjectTable& Objects() { return *m_Table; }

  // Stops taking calls, lets the calls under way finish (cancelling those still running after
  // grace), then releases every object. Idempotent; later calls return at once.
  void Shutdown(std::chrono::milliseconds grace = std::chrono::seconds(30));

 private:
  std::unique_ptr<ObjectTable> m_Table;
  std::unique_ptr<ObjectService> m_Service;
  std::unique_ptr<grpc::Server> m_Server;
  int m_Port = 0;
  std::string m_Address;
};

// Splits "host:port" ("[v6]:port" for IPv6); a missing port gives kDefaultPort. Raises
// std::invalid_argument for a malformed address.
std::pair<std::string, int> SplitListenAddress(const std::string& address);

}  // namespace dadaz::appserver

#endif  // DADAZ_APPSERVER_APP_SERVER_H_
