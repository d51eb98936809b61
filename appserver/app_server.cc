/*
 * Checks the options of a host, serves its objects over gRPC and takes the host down again. The
 * constructor refuses bad settings first, then builds the object table, the service working on it
 * and the gRPC server, and last starts the housekeeping thread. That thread turns readiness checks
 * into health answers and gives back freed memory. Shutdown goes through health, drain, thread,
 * server and table in that order. Separate mutexes guard the health flags, the stopping of the
 * thread, and Status against the release of the table.
 */
#include "appserver/app_server.h"

#include <grpcpp/grpcpp.h>
#include <grpcpp/health_check_service_interface.h>
#include <grpcpp/resource_quota.h>
#include <grpcpp/security/server_credentials.h>
#include <malloc.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "appserver/descriptor_guard.h"
#include "appserver/listen_check.h"
#include "appserver/source_limit.h"
#include "dadaz/services/class_registry.h"

namespace dadaz::appserver {

namespace {

// An empty file gives an empty string: the insertion then sets the fail bit of text, which nothing
// looks at.
std::string ReadFile(const std::string& path, const char* what) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(std::string("cannot read the ") + what + " file " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::shared_ptr<grpc::ServerCredentials> Credentials(const ServerOptions& options) {
  if (options.TlsCertFile.empty() && options.TlsKeyFile.empty()) return grpc::InsecureServerCredentials();
  if (options.TlsCertFile.empty() || options.TlsKeyFile.empty()) {
    throw std::runtime_error("TLS needs both a certificate file and a key file");
  }
  grpc::SslServerCredentialsOptions ssl(options.TlsClientCaFile.empty()
                                            ? GRPC_SSL_DONT_REQUEST_CLIENT_CERTIFICATE
                                            : GRPC_SSL_REQUEST_AND_REQUIRE_CLIENT_CERTIFICATE_AND_VERIFY);
  // gRPC's pair holds the key first and the certificate chain second; both are strings, so a swap
  // would still compile.
  ssl.pem_key_cert_pairs.push_back(
      {ReadFile(options.TlsKeyFile, "TLS key"), ReadFile(options.TlsCertFile, "TLS certificate")});
  if (!options.TlsClientCaFile.empty()) ssl.pem_root_certs = ReadFile(options.TlsClientCaFile, "TLS client CA");
  return grpc::SslServerCredentials(ssl);
}

// gRPC takes these times as int arguments, so a longer one is capped instead of wrapping: 30 days
// is 2592000000 ms and becomes 2147483647. A negative time becomes 0.
int Millis(std::chrono::milliseconds value) {
  return static_cast<int>(std::clamp<int64_t>(value.count(), 0, std::numeric_limits<int>::max()));
}

// Free heap above this stays with the process only while calls run.
constexpr size_t kKeepFreeBytes = size_t{8} << 20;

}  // namespace

// The host keeps its brackets, so host, colon and port can be joined into an address again.
// "[::1]:50051" has its ] at index 4: the host is the first 5 characters and the port text starts
// at index 6. "[::1]" alone and "host:" both leave the port text empty and get kDefaultPort.
std::pair<std::string, int> SplitListenAddress(const std::string& address) {
  std::string host;
  std::string port;
  if (!address.empty() && address.front() == '[') {
    const size_t close = address.find(']');
    if (close == std::string::npos) throw std::invalid_argument("unclosed [ in " + address);
    host = address.substr(0, close + 1);
    if (close + 1 < address.size()) {
      if (address[close + 1] != ':') throw std::invalid_argument("expected :port after ] in " + address);
      port = address.substr(close + 2);
    }
  } else {
    // With no colon, rfind gives npos and substr takes the whole text as the host. When the first
    // and last colon differ there are at least two, as in "::1" (0 and 1), and host and port
    // cannot be told apart.
    const size_t colon = address.rfind(':');
    if (colon != std::string::npos && address.find(':') != colon) {
      throw std::invalid_argument("an IPv6 address needs brackets: " + address);
    }
    host = address.substr(0, colon);
    if (colon != std::string::npos) port = address.substr(colon + 1);
  }
  if (host.empty() || host == "[]") throw std::invalid_argument("no host in " + address);
  if (port.empty()) return {host, kDefaultPort};
  int value = 0;
  // Testing value before it grows keeps it at 655359 or less, so no run of digits overflows the
  // int. "655360" stops at its sixth digit, when value is 65536; "99999" gets through the loop and
  // is caught by the test after it.
  for (char c : port) {
    if (c < '0' || c > '9' || value > 65535) throw std::invalid_argument("bad port in " + address);
    value = value * 10 + (c - '0');
  }
  if (value > 65535) throw std::invalid_argument("bad port in " + address);
  return {host, value};
}

bool IsLoopbackHost(const std::string& host) {
  return host == "localhost" || host == "[::1]" || host.rfind("127.", 0) == 0;
}

AppServer::AppServer(ServerOptions options) {
  const auto [host, port] = SplitListenAddress(options.Listen);
  if (!options.TlsClientCaFile.empty() && options.TlsCertFile.empty()) {
    throw std::runtime_error("client certificates (a TLS client CA) need TLS: a certificate and a key");
  }
  if (options.TlsCertFile.empty() && !options.AllowInsecure && !IsLoopbackHost(host)) {
    throw std::runtime_error("listening on " + options.Listen +
                             " without TLS would send passwords and sessions in clear beyond this machine; "
                             "serve TLS, or allow it explicitly (--insecure)");
  }
  TrustedProxies proxies;
  try {
    proxies = TrustedProxies(options.TrustedProxyNetworks);
  } catch (const std::invalid_argument& e) {
    throw std::runtime_error(e.what());
  }
  // A port that is taken is named in one line, before gRPC reports it in its own words.
  if (const std::string problem = BindProblem(host, port); !problem.empty()) {
    throw std::runtime_error("cannot listen on " + options.Listen + ": " + problem);
  }
  if (proxies.TrustsIdentities() && options.TlsClientCaFile.empty()) {
    throw std::runtime_error(
        "a balancer trusted by its certificate identity (--trusted-proxy NAME) is known only through client "
        "certificates: serve TLS with --tls-client-ca");
  }
  std::vector<std::string> unlimited = options.TrustedProxyNetworks;
  for (const std::string& source : options.UnlimitedSources) {
    // A certificate identity can be a valid proxy entry and pass Problem, but it is no source
    // address to exempt, hence the second test.
    if (!TrustedProxies::Problem(source).empty() || TrustedProxies({source}).TrustsIdentities()) {
      throw std::runtime_error("--unlimited-source: not an address or a network ADDRESS/BITS: " + source);
    }
    unlimited.push_back(source);
  }
  LimitConnectionsPerSource(options.MaxConnectionsPerSource, unlimited);
  GuardListeners();
  if (!options.Objects.Log) options.Objects.Log = options.Log;
  m_Metrics = options.Metrics;
  // The table and the service get plain pointers; m_Metrics keeps the metrics alive for them.
  options.Objects.Metrics = m_Metrics.get();
  m_Table = std::make_unique<ObjectTable>(options.Objects);
  m_Service = std::make_unique<ObjectService>(*m_Table, options.Log, std::move(proxies), m_Metrics.get());
  m_Service->SetDecodeRatio(options.DecodeRatio);
  // The standard health service is built by the server builder created after this call.
  grpc::EnableDefaultHealthCheckService(true);
  grpc::ServerBuilder builder;
  grpc::ResourceQuota quota("dadaz-appserver");
  quota.Resize(options.MemoryQuotaBytes);
  builder.SetResourceQuota(quota);
  if (options.ConnectionIdle.count() > 0) {
    builder.AddChannelArgument(GRPC_ARG_MAX_CONNECTION_IDLE_MS, Millis(options.ConnectionIdle));
  }
  if (options.ConnectionAge.count() > 0) {
    builder.AddChannelArgument(GRPC_ARG_MAX_CONNECTION_AGE_MS, Millis(options.ConnectionAge));
    builder.AddChannelArgument(GRPC_ARG_MAX_CONNECTION_AGE_GRACE_MS, Millis(options.ConnectionAgeGrace));
  }
  builder.AddChannelArgument(GRPC_ARG_SERVER_HANDSHAKE_TIMEOUT_MS, Millis(options.HandshakeTimeout));
  // With 0 streams no call could start, so 0 or less is raised to 1.
  builder.AddChannelArgument(GRPC_ARG_MAX_CONCURRENT_STREAMS, std::max(1, options.MaxStreamsPerConnection));
  // BuildAndStart fills this in with the port really bound, which is the kernel's choice when port
  // is 0; it stays 0 when binding fails.
  int bound = 0;
  builder.AddListeningPort(host + ":" + std::to_string(port), Credentials(options), &bound);
  builder.RegisterService(m_Service.get());
  builder.SetMaxReceiveMessageSize(options.MaxMessageBytes);
  builder.SetMaxSendMessageSize(options.MaxMessageBytes);
  // A second host on the same port must fail to start, not share the port silently.
  builder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
  // Clients ping idle connections to notice a vanished host; allow their rate.
  builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 1);
  builder.AddChannelArgument(GRPC_ARG_HTTP2_MIN_RECV_PING_INTERVAL_WITHOUT_DATA_MS, 10000);
  m_Server = builder.BuildAndStart();
  if (!m_Server || bound == 0) {
    m_Server.reset();
    throw std::runtime_error("cannot listen on " + options.Listen);
  }
  m_Port = bound;
  m_Address = host + ":" + std::to_string(bound);
  m_ReadinessInterval = options.ReadinessInterval;
  m_Log = options.Log;
  if (auto* health = m_Server->GetHealthCheckService()) health->SetServingStatus(true);
  // Started last, because the thread uses m_Service, m_Server, m_Log and the interval, and because
  // a throw after this would destroy a joinable std::thread, which ends the process.
  m_Housekeeper = std::thread([this] { Housekeep(); });
}

AppServer::~AppServer() { Shutdown(std::chrono::milliseconds(0)); }

// The test of m_ShuttingDown and the answer share one lock with Shutdown, so a readiness check
// that ends late cannot turn NOT_SERVING back to SERVING.
void AppServer::UpdateHealth(bool ready) {
  std::lock_guard lock(m_HealthMutex);
  m_Ready = ready;
  if (m_ShuttingDown) return;
  if (auto* health = m_Server->GetHealthCheckService()) health->SetServingStatus(ready);
}

HostStatus AppServer::Status(bool census) const {
  HostStatus s;
  // Held to the end: Shutdown must take this mutex before it releases the table, so the table
  // outlives the reads below, a census included. A stopped host reports draining and zeros.
  std::lock_guard lock(m_StatusMutex);
  if (m_Stopped || !m_Table || !m_Service) {
    s.Draining = true;
    return s;
  }
  s.Draining = m_Service->Draining();
  s.Objects = m_Table->Count();
  s.MaxObjects = m_Table->Settings().MaxObjects;
  s.MaxObjectsPerClient = m_Table->Settings().MaxObjectsPerPeer;
  s.CallsUnderWay = m_Service->UnderWay();
  s.Pool = m_Table->PoolLoad();
  if (census) s.Census = m_Table->TakeCensus();
  return s;
}

void AppServer::Housekeep() {
  using Clock = std::chrono::steady_clock;
  // The thread wakes at the readiness interval, but at least once a second: 250 ms wakes it every
  // 250 ms, while 5 s wakes it each second and checks on about every fifth. With checks off it
  // still wakes each second for the memory.
  const std::chrono::milliseconds interval = m_ReadinessInterval.count() > 0
                                                 ? std::min(m_ReadinessInterval, std::chrono::milliseconds(1000))
                                                 : std::chrono::milliseconds(1000);
  Clock::time_point nextCheck = Clock::now();
  // Held except while waiting or checking, so Shutdown cannot set m_Stopping between the test and
  // the wait and have its notification missed.
  std::unique_lock lock(m_HousekeepMutex);
  while (!m_Stopping) {
    m_HousekeepWake.wait_for(lock, interval);
    if (m_Stopping) break;
    if (m_ReadinessInterval.count() > 0 && Clock::now() >= nextCheck) {
      lock.unlock();  // a check may wait for a database for a while
      const String why = CheckReadiness();
      const bool ready = why.empty();
      bool was = true;
      {
        std::lock_guard health(m_HealthMutex);
        was = m_Ready;
      }
      if (ready != was) {
        UpdateHealth(ready);
        if (m_Log) {
          m_Log(ready ? std::string("ready again: the health service answers SERVING")
                      : "not ready: the health service answers NOT_SERVING until the checks pass: " + ToUtf8(why));
        }
      }
      nextCheck = Clock::now() + m_ReadinessInterval;
      lock.lock();
      if (m_Stopping) break;
    }
    // After a burst of large messages the allocator keeps the freed memory; it goes back to the
    // system once no call runs.
    if (m_Service->UnderWay() == 0 && mallinfo2().fordblks > kKeepFreeBytes) malloc_trim(0);
  }
}

bool AppServer::Shutdown(std::chrono::milliseconds grace) {
  if (!m_Server) return true;
  // The balancer stops sending new sessions first; the ones under way go on for the grace.
  {
    std::lock_guard lock(m_HealthMutex);
    m_ShuttingDown = true;
    if (auto* health = m_Server->GetHealthCheckService()) health->SetServingStatus(false);
  }
  const bool finished = m_Service->Drain(grace);
  {
    std::lock_guard lock(m_HousekeepMutex);
    m_Stopping = true;
  }
  m_HousekeepWake.notify_all();
  // Joined before m_Server goes, since Housekeep reaches the health service through it.
  if (m_Housekeeper.joinable()) m_Housekeeper.join();
  // gRPC cancels whatever still runs and drops the connections at once, rather than waiting for
  // idle clients to hang up.
  {
    std::lock_guard lock(m_StatusMutex);
    m_Stopped = true;
  }
  m_Server->Shutdown(std::chrono::system_clock::now());
  m_Server->Wait();
  m_Server.reset();
  // Only after the server is gone, when no call can reach the table. m_Service stays, so EndGrace
  // can still be called until the destructor runs.
  m_Table.reset();  // every object released in its apartment
  return finished;
}

}  // namespace dadaz::appserver
