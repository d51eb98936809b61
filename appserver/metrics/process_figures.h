#ifndef DADAZ_APPSERVER_METRICS_PROCESS_FIGURES_H_
#define DADAZ_APPSERVER_METRICS_PROCESS_FIGURES_H_

#include <cstddef>

#include "appserver/metrics/exposition.h"

namespace dadaz::appserver::metrics {

// This process's figures from /proc, as the Prometheus client libraries name them. A figure that
// cannot be read is left out of the output rather than shown as 0.
struct ProcessFigures {
  double ResidentBytes = -1;
  double VirtualBytes = -1;
  double OpenDescriptors = -1;
  double MaxDescriptors = -1;
  double StartTimeSeconds = -1;  // since 1970-01-01 UTC
  double CpuSeconds = -1;
};
ProcessFigures ReadProcessFigures();

// Writes the process_* families of figures.
void WriteProcessFigures(Exposition& out, const ProcessFigures& figures);

// The TCP connections of this process whose local port is port (IPv4 and IPv6): on a host's
// port, its clients' connections. -1 when /proc/self/fd cannot be read.
long EstablishedConnections(int port);

}  // namespace dadaz::appserver::metrics

#endif  // DADAZ_APPSERVER_METRICS_PROCESS_FIGURES_H_
