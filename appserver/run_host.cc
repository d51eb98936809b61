#include "appserver/run_host.h"

#include <malloc.h>
#include <signal.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "appserver/descriptor_guard.h"
#include "appserver/log_line.h"
#include "appserver/metrics/host_metrics.h"
#include "appserver/metrics/metrics_server.h"
#include "dadaz/services/error_log.h"
#include "appserver/plugin.h"
#include "dadaz/common/line_text.h"
#include "dadaz/services/log_output.h"

namespace dadaz::appserver {

namespace {

sigset_t StopSignals() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  return stop;
}

// Ends a stop that does not end: a server object that never returns, or a library that hangs
// in its own shutdown. Only async-signal-safe calls.
void OnStopTimeout(int) {
  static const char text[] = "the host did not stop within the grace period; exiting\n";
  [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, text, sizeof text - 1);
  ::_exit(1);
}

struct SecondSignal {
  std::mutex Mutex;
  AppServer* Server = nullptr;
};

}  // namespace

void PrepareHostSignals() {
  sigset_t taken = StopSignals();
  sigaddset(&taken, SIGHUP);  // reopens the log file (see RunHost)
  pthread_sigmask(SIG_BLOCK, &taken, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

int RunHost(const ProgramOptions& options, const std::string& program) {
  PrepareHostSignals();
  SetLogProgram(program);
  if (options.LogFormat == "json") SetLogFormat(LogFormat::Json);
  if (options.LogFormat == "journal") SetLogFormat(LogFormat::Journal);
  if (options.LogFormat == "text") SetLogFormat(LogFormat::Text);
  if (std::string reason; !SetLogFile(options.LogFile, reason)) {
    WriteStandardErrorLine(program, reason, LogLevel::Error);
    return 1;
  }
  RouteGrpcLogs(program, options.Verbose);
  RaiseDescriptorLimit();
  // Fixed allocator thresholds: a large message's memory is mapped for it and unmapped when it
  // goes, and a thread's arena keeps at most a few MiB of free memory at its end. Left to adjust
  // themselves, the thresholds grow with the largest message seen, and every arena then keeps up
  // to twice that after a burst.
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  mallopt(M_TRIM_THRESHOLD, 8 << 20);
  const ServerOptions settings = ServerOptionsOf(options);
  // Lines about the host's own course, and (failures) about calls that failed.
  auto log = [&program](const std::string& line) { WriteStandardErrorLine(program, line, LogLevel::Notice); };
  auto failures = [&program](const std::string& line) { WriteStandardErrorLine(program, line, LogLevel::Warning); };
  try {
    for (const std::string& plugin : options.Plugins) LoadPlugin(plugin);
    ServerOptions withLog = settings;
    withLog.Log = failures;
    if (!options.MetricsListen.empty()) withLog.Metrics = std::make_shared<metrics::HostMetrics>();
    AppServer server(std::move(withLog));
    // Declared after the server, so it stops first; it answers 503 on /healthz while the server drains.
    std::unique_ptr<metrics::MetricsServer> operatorAddress;
    if (!options.MetricsListen.empty()) {
      operatorAddress = std::make_unique<metrics::MetricsServer>(server, options.MetricsListen, ErrorLogPath().value_or(""));
    }
    const char* tls = options.TlsCert.empty()       ? ""
                      : options.TlsClientCa.empty() ? " (TLS)"
                                                    : " (TLS, client certificates)";
    std::printf("listening on %s%s\n", server.Address().c_str(), tls);
    if (operatorAddress) std::printf("metrics on http://%s\n", operatorAddress->Address().c_str());
    std::fflush(stdout);
    // Under systemd (Type=notify) the unit is started now that the host accepts calls; without
    // NOTIFY_SOCKET this does nothing.
    sd_notifyf(0, "READY=1\nSTATUS=listening on %s%s", server.Address().c_str(), tls);

    const sigset_t stop = StopSignals();
    sigset_t stopOrReopen = stop;
    sigaddset(&stopOrReopen, SIGHUP);
    int received = 0;
    for (;;) {
      sigwait(&stopOrReopen, &received);
      if (received != SIGHUP) break;
      std::string reason;
      if (ReopenLogFile(reason)) {
        log("SIGHUP: log file opened again");
      } else {
        WriteStandardErrorLine(program, reason + "; logging to standard error", LogLevel::Error);
        SetLogFile("", reason);
      }
    }
    log(std::string(received == SIGTERM ? "SIGTERM" : "SIGINT") +
        ": no new objects; finishing the calls and objects under way (a second signal ends the wait)");
    sd_notify(0, "STOPPING=1\nSTATUS=finishing the calls and objects under way");
    // A second signal ends the grace. The waiting thread outlives the server, so it reaches the
    // server only through a pointer that is cleared first; a thread that cannot start only
    // loses this shortcut.
    auto second = std::make_shared<SecondSignal>();
    second->Server = &server;
    try {
      std::thread([second, stop, log] {
        int again = 0;
        sigwait(&stop, &again);
        std::lock_guard lock(second->Mutex);
        if (second->Server == nullptr) return;
        log("second signal: ending the wait");
        second->Server->EndGrace();
      }).detach();
    } catch (const std::system_error&) {
    }
    // The watchdog is a timer, not a thread: arming it cannot fail.
    struct sigaction timeout {};
    timeout.sa_handler = OnStopTimeout;
    sigaction(SIGALRM, &timeout, nullptr);
    alarm(static_cast<unsigned>(std::ceil(options.ShutdownGraceSeconds)) + 5);
    const bool finished = server.Shutdown(std::chrono::milliseconds(static_cast<int64_t>(options.ShutdownGraceSeconds * 1000)));
    {
      std::lock_guard lock(second->Mutex);
      second->Server = nullptr;
    }
    if (!finished) {
      log("calls were still running when the grace period ended; they were cancelled");
      return 1;
    }
    return 0;
  } catch (const std::exception& e) {
    WriteStandardErrorLine(program, e.what(), LogLevel::Error);
    return 1;
  }
}

}  // namespace dadaz::appserver
