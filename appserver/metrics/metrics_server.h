#ifndef DADAZ_APPSERVER_METRICS_METRICS_SERVER_H_
#define DADAZ_APPSERVER_METRICS_METRICS_SERVER_H_

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "appserver/app_server.h"
#include "appserver/metrics/recent_figures.h"

namespace httplib {
class Server;
}

namespace dadaz::appserver::metrics {

// A host's operator address, served over plain HTTP on a listener of its own:
//   GET /metrics  the text exposition format (MetricsText)
//   GET /healthz  200 "SERVING" while the host takes new objects, 503 "DRAINING" after
//   GET /         the status page (StatusPage), refreshed by itself
// Anything else is 404, a method other than GET or HEAD 405. The constructor binds (raising
// std::runtime_error when it cannot) and serves from then on; the destructor stops and joins.
// server must outlive it.
class MetricsServer {
 public:
  // listen is HOST:PORT ([V6]:PORT), port 0 for any free port. errorLogPath is the file whose last
  // records the status page shows; "" shows none.
  MetricsServer(const AppServer& server, const std::string& listen, std::string errorLogPath);
  ~MetricsServer();
  MetricsServer(const MetricsServer&) = delete;
  MetricsServer& operator=(const MetricsServer&) = delete;

  int Port() const { return m_Port; }
  // "host:port" as bound, such as "127.0.0.1:9464".
  const std::string& Address() const { return m_Address; }

  // The error-log records the page shows at most.
  static constexpr size_t kErrorLogRecords = 50;

 private:
  void SampleLoop();
  std::string Page() const;

  const AppServer& m_Server;
  const std::string m_ErrorLogPath;
  const std::chrono::steady_clock::time_point m_Started = std::chrono::steady_clock::now();
  RecentFigures m_Recent;
  std::unique_ptr<httplib::Server> m_Http;
  int m_Port = 0;
  std::string m_Address;
  std::thread m_Listener;
  std::mutex m_StopMutex;
  std::condition_variable m_StopWake;
  bool m_Stopping = false;
  std::thread m_Sampler;
};

}  // namespace dadaz::appserver::metrics

#endif  // DADAZ_APPSERVER_METRICS_METRICS_SERVER_H_
