/*
 * Turns one HostStatus snapshot into gauge families, then has a HostMetrics add its counters and
 * ends with the process figures. The three steps write in turn into the same Exposition, and Take
 * hands over the finished text, so it must come last. Nothing is kept between calls.
 */
#include "appserver/metrics/metrics_text.h"

#include "appserver/descriptor_guard.h"
#include "appserver/metrics/exposition.h"
#include "appserver/metrics/host_metrics.h"
#include "appserver/metrics/process_figures.h"

namespace dadaz::appserver::metrics {

std::string MetricsText(const AppServer& server) {
  const HostStatus status = server.Status(true);
  Exposition out;
  auto gauge = [&out](const char* name, const char* help, double value) {
    out.Family(name, help, "gauge");
    out.Sample(name, {}, value);
  };
  gauge("dadaz_host_serving", "1 while the host takes new objects, 0 while it drains.", status.Draining ? 0 : 1);
  gauge("dadaz_objects", "Server objects held.", static_cast<double>(status.Objects));
  gauge("dadaz_objects_limit", "Server objects the host may hold at once.", static_cast<double>(status.MaxObjects));
  gauge("dadaz_client_objects_limit", "Server objects one client may hold at once.",
        static_cast<double>(status.MaxObjectsPerClient));
  gauge("dadaz_client_objects_max", "Server objects held by the client that holds the most.",
        static_cast<double>(status.Census.MostByOneClient));
  gauge("dadaz_sessions", "Distinct session GUIDs among the creators of the objects held.",
        static_cast<double>(status.Census.Sessions));
  // A negative count means the descriptors could not be read; the gauge is then left out rather
  // than shown as -1.
  if (const long connections = EstablishedConnections(server.Port()); connections >= 0) {
    gauge("dadaz_connections", "TCP connections established to the host's port.", static_cast<double>(connections));
  }
  const double queued = static_cast<double>(status.Pool.Queued);
  // With 10 requests under way and 3 queued this shows 7. The floor of 0 keeps the gauge from
  // going negative should the two figures disagree, as with 2 under way and 3 queued.
  gauge("dadaz_calls_running", "Requests received and not yet answered, less those waiting for a thread.",
        std::max(0.0, status.CallsUnderWay - queued));
  gauge("dadaz_calls_queued", "Requests waiting for a thread of the worker pool.", queued);
  gauge("dadaz_worker_threads_busy", "Worker threads running an object's work.", static_cast<double>(status.Pool.Busy));
  gauge("dadaz_worker_threads", "Worker threads started.", static_cast<double>(status.Pool.Threads));
  std::array<uint64_t, kRefusalCauses> extra{};
  extra[static_cast<size_t>(Refusal::DescriptorReserve)] = ConnectionsRefusedForReserve();
  if (server.Metrics()) {
    server.Metrics()->Write(out, extra);
  } else {
    // A host without metrics writes a fresh HostMetrics, so the reserve refusals still go through
    // the same Write.
    HostMetrics().Write(out, extra);
  }
  WriteProcessFigures(out, ReadProcessFigures());
  return out.Take();
}

}  // namespace dadaz::appserver::metrics
