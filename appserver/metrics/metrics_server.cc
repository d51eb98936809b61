#include "appserver/metrics/metrics_server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <stdexcept>
#include <utility>

#include "appserver/metrics/exposition.h"
#include "appserver/metrics/host_metrics.h"
#include "appserver/metrics/metrics_text.h"
#include "appserver/metrics/status_page.h"
#include "tools/dadaz/log_reader.h"

namespace dadaz::appserver::metrics {

namespace {

// The page is built from the host's own texts and escaped outside text only; the policy forbids
// every script, frame and outside resource should an escape ever be missed.
constexpr size_t kHttpThreads = 4;

constexpr const char* kPagePolicy =
    "default-src 'none'; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'";

void Guard(httplib::Response& res) {
  res.set_header("Cache-Control", "no-store");
  res.set_header("X-Content-Type-Options", "nosniff");
}

}  // namespace

MetricsServer::MetricsServer(const AppServer& server, const std::string& listen, std::string errorLogPath)
    : m_Server(server), m_ErrorLogPath(std::move(errorLogPath)), m_Http(std::make_unique<httplib::Server>()) {
  const auto [host, port] = SplitListenAddress(listen);
  // httplib takes an IPv6 address without its brackets.
  const std::string bindHost = host.front() == '[' ? host.substr(1, host.size() - 2) : host;

  m_Http->Get("/metrics", [this](const httplib::Request&, httplib::Response& res) {
    Guard(res);
    res.set_content(MetricsText(m_Server), kExpositionContentType);
  });
  m_Http->Get("/healthz", [this](const httplib::Request&, httplib::Response& res) {
    Guard(res);
    const bool draining = m_Server.Status(false).Draining;
    res.status = draining ? 503 : 200;
    res.set_content(draining ? "DRAINING\n" : "SERVING\n", "text/plain; charset=utf-8");
  });
  m_Http->Get("/", [this](const httplib::Request&, httplib::Response& res) {
    Guard(res);
    res.set_header("Content-Security-Policy", kPagePolicy);
    res.set_header("X-Frame-Options", "DENY");
    res.set_content(Page(), "text/html; charset=utf-8");
  });
  for (const char* path : {"/metrics", "/healthz", "/"}) {
    auto notAllowed = [](const httplib::Request&, httplib::Response& res) {
      res.status = 405;
      res.set_header("Allow", "GET, HEAD");
    };
    m_Http->Post(path, notAllowed);
    m_Http->Put(path, notAllowed);
    m_Http->Delete(path, notAllowed);
    m_Http->Patch(path, notAllowed);
  }
  // A second host on the same port must fail to start, not share the port silently (the
  // library's default adds SO_REUSEPORT).
  m_Http->set_socket_options([](int sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // A scraper or two and a browser at a time: a few threads, not one per core.
  m_Http->new_task_queue = [] { return new httplib::ThreadPool(kHttpThreads); };
  // Only small requests: an operator's scraper sends a line and a few headers.
  m_Http->set_payload_max_length(64 * 1024);
  m_Http->set_read_timeout(10, 0);
  m_Http->set_write_timeout(10, 0);
  m_Http->set_keep_alive_timeout(30);

  if (port == 0) {
    m_Port = m_Http->bind_to_any_port(bindHost);
  } else {
    m_Port = m_Http->bind_to_port(bindHost, port) ? port : -1;
  }
  if (m_Port <= 0) throw std::runtime_error("cannot listen for metrics on " + listen);
  m_Address = host + ":" + std::to_string(m_Port);
  m_Listener = std::thread([this] { m_Http->listen_after_bind(); });
  m_Sampler = std::thread([this] { SampleLoop(); });
}

MetricsServer::~MetricsServer() {
  {
    std::lock_guard lock(m_StopMutex);
    m_Stopping = true;
  }
  m_StopWake.notify_all();
  m_Sampler.join();
  m_Http->stop();
  m_Listener.join();
}

void MetricsServer::SampleLoop() {
  std::unique_lock lock(m_StopMutex);
  auto next = std::chrono::steady_clock::now();
  while (!m_Stopping) {
    const auto& metrics = m_Server.Metrics();
    if (metrics) m_Recent.Sample(std::chrono::steady_clock::now(), metrics->AllCalls(), metrics->Faults());
    next += std::chrono::seconds(1);
    m_StopWake.wait_until(lock, next, [this] { return m_Stopping; });
  }
}

std::string MetricsServer::Page() const {
  StatusPageData data;
  data.Address = m_Server.Address();
  data.Status = m_Server.Status(true);
  data.Minute = m_Recent.LastMinute();
  data.UptimeSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_Started).count();
  if (m_ErrorLogPath.empty()) {
    data.ErrorLogNote = "No error log is kept.";
  } else if (auto lines = cli::LastLines(m_ErrorLogPath, kErrorLogRecords)) {
    for (const std::string& line : *lines) {
      if (auto record = cli::ParseRecord(line)) {
        data.ErrorLog.push_back(std::move(*record));
      } else {
        data.ErrorLog.push_back({{"description", line}, {"source", "(not a record)"}});
      }
    }
  } else {
    data.ErrorLogNote = "No records: " + m_ErrorLogPath + " does not exist yet.";
  }
  return StatusPage(data);
}

}  // namespace dadaz::appserver::metrics
