#ifndef DADAZ_APPSERVER_APP_SERVER_H_
#define DADAZ_APPSERVER_APP_SERVER_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
  // PEM file of the certificate authorities whose client certificates the host accepts; set, a
  // caller without a valid client certificate is refused during the TLS handshake, and the
  // certificate's identity reaches the objects as CallContext::PeerIdentity. Needs TLS.
  std::string TlsClientCaFile;
  // Plain (non-TLS) listening beyond the loopback addresses sends passwords and session GUIDs in
  // clear; the constructor refuses it unless this is set.
  bool AllowInsecure = false;
  // The largest message the host receives or sends; a larger one fails with RESOURCE_EXHAUSTED.
  int MaxMessageBytes = 64 * 1024 * 1024;
  // The values decoded from a request of S bytes may take max(64 MiB, DecodeRatio * S) bytes;
  // a request beyond is refused with ErrRemoteTooLarge.
  uint32_t DecodeRatio = remote::DecodeBudget::kDefaultRatio;
  // What gRPC may hold for all connections and calls at once (its resource quota); beyond it,
  // gRPC slows reading and refuses new calls instead of growing.
  size_t MemoryQuotaBytes = size_t{2} << 30;
  // A connection without a call for ConnectionIdle is closed; every connection is closed after
  // ConnectionAge plus ConnectionAgeGrace, its calls under way given the grace to finish (a
  // client's proxies reconnect on their own), so a connection that never completes a request
  // cannot hold a descriptor for ever. Zero or less: no limit.
  std::chrono::milliseconds ConnectionIdle = std::chrono::minutes(5);
  std::chrono::milliseconds ConnectionAge = std::chrono::minutes(30);
  std::chrono::milliseconds ConnectionAgeGrace = std::chrono::minutes(1);
  // Calls one connection may have under way at once (HTTP/2's SETTINGS_MAX_CONCURRENT_STREAMS);
  // a client's further calls wait in the client until one ends.
  int MaxStreamsPerConnection = 100;
  // Time a new connection has for its TLS and HTTP/2 handshake.
  std::chrono::milliseconds HandshakeTimeout = std::chrono::seconds(10);
  // The balancers whose connections name the client they forward for: by the identity of their
  // TLS client certificate (needs TlsClientCaFile), or, for plain setups on one machine only, by
  // address or network ADDRESS/BITS (see TrustedProxies). The client's address from their
  // x-forwarded-for header is then the caller's CallContext::Peer, and the identity from their
  // dadaz-client-identity header its PeerIdentity, which per-client limits and sessions are
  // keyed on. Empty: every caller is the address and certificate of its connection, and the
  // headers are ignored. A bad entry, or an identity without TlsClientCaFile, makes the
  // constructor throw.
  std::vector<std::string> TrustedProxyNetworks;
  // Connections one source address may have open at once; more from it are closed as they are
  // accepted (see LimitConnectionsPerSource). 0: no limit. The addresses and networks of
  // TrustedProxyNetworks and UnlimitedSources are not limited: behind a balancer every client
  // comes from its address, so name a balancer trusted by its certificate in UnlimitedSources.
  size_t MaxConnectionsPerSource = 512;
  std::vector<std::string> UnlimitedSources;
  ObjectTable::Options Objects;
  // Where the lines about failed calls go; an empty function drops them.
  FailureLog Log = LogToStandardError;
  // How often the host runs the readiness checks of its classes (CheckReadiness): while one
  // fails, the health service answers NOT_SERVING, so a balancer sends the host no new sessions,
  // and the host logs the reason once; it answers SERVING again after a check that passes.
  // Calls on the objects already held go on either way. Zero or less: never checked.
  std::chrono::milliseconds ReadinessInterval = std::chrono::seconds(1);
  // Counts calls, creations and refusals and keeps the objects' figures; null: nothing counted.
  std::shared_ptr<metrics::HostMetrics> Metrics;
};

// A host's state at one moment, for its metrics and status page.
struct HostStatus {
  bool Draining = false;
  size_t Objects = 0;
  size_t MaxObjects = 0;
  size_t MaxObjectsPerClient = 0;
  int CallsUnderWay = 0;  // received and not yet answered, queued ones included
  WorkerPool::Load Pool;
  ObjectTable::Census Census;
};

// An application server: the objects of the class registry served over gRPC, with gRPC's
// standard health service ("grpc.health.v1.Health"), which answers SERVING while the host takes
// new objects. The constructor binds and starts serving (a bind or TLS failure, or plain
// listening beyond loopback without AllowInsecure, raises std::runtime_error); the destructor
// shuts down as Shutdown does with no grace period to spare. A host keeps its listener alive
// when descriptors run short (see GuardListeners) and gives freed memory back to the system
// once a burst of calls is over.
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
  // The state now; the census of the objects only when census is set (it walks every object).
  HostStatus Status(bool census) const;
  // Null when the options named none.
  const std::shared_ptr<metrics::HostMetrics>& Metrics() const { return m_Metrics; }

  // Drains, then stops: the health service turns NOT_SERVING and new objects are refused
  // (ErrRemoteHostFull, "shutting down"), while the calls and objects under way go on until no
  // call runs and every object is released, or grace has passed; then gRPC cancels the calls
  // still running, the connections are dropped and the remaining objects released. True when
  // no call had to be cancelled. Idempotent; later calls return true at once.
  bool Shutdown(std::chrono::milliseconds grace = std::chrono::seconds(30));
  // Ends the grace of a Shutdown under way at once (a second SIGTERM does this). Thread-safe;
  // allowed until the destructor runs.
  void EndGrace() { m_Service->EndGrace(); }

 private:
  void Housekeep();

  // Sets the health service's answer: SERVING only while ready and not shutting down.
  void UpdateHealth(bool ready);

  std::chrono::milliseconds m_ReadinessInterval{0};
  FailureLog m_Log;
  std::mutex m_HealthMutex;
  bool m_ShuttingDown = false;  // guarded by m_HealthMutex
  bool m_Ready = true;          // guarded by m_HealthMutex
  std::mutex m_HousekeepMutex;
  std::condition_variable m_HousekeepWake;
  bool m_Stopping = false;
  std::thread m_Housekeeper;
  mutable std::mutex m_StatusMutex;                 // Status against the end of Shutdown
  bool m_Stopped = false;                           // guarded by m_StatusMutex: the table is going or gone
  std::shared_ptr<metrics::HostMetrics> m_Metrics;  // before the table and service, which count into it
  std::unique_ptr<ObjectTable> m_Table;
  std::unique_ptr<ObjectService> m_Service;
  std::unique_ptr<grpc::Server> m_Server;
  int m_Port = 0;
  std::string m_Address;
};

// True for the host part of a listen address that only this machine reaches: 127.0.0.0/8,
// "[::1]" and "localhost".
bool IsLoopbackHost(const std::string& host);

// Splits "host:port" ("[v6]:port" for IPv6); a missing port gives kDefaultPort. Raises
// std::invalid_argument for a malformed address.
std::pair<std::string, int> SplitListenAddress(const std::string& address);

}  // namespace dadaz::appserver

#endif  // DADAZ_APPSERVER_APP_SERVER_H_
