#ifndef DADAZ_APPSERVER_METRICS_METRICS_TEXT_H_
#define DADAZ_APPSERVER_METRICS_METRICS_TEXT_H_

#include <string>

#include "appserver/app_server.h"

namespace dadaz::appserver::metrics {

// The host's whole /metrics answer in the text exposition format: its state and load (gauges),
// the counters of its HostMetrics (none when it keeps none) and the process figures.
std::string MetricsText(const AppServer& server);

}  // namespace dadaz::appserver::metrics

#endif  // DADAZ_APPSERVER_METRICS_METRICS_TEXT_H_
