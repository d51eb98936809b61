#ifndef DADAZ_APPSERVER_METRICS_STATUS_PAGE_H_
#define DADAZ_APPSERVER_METRICS_STATUS_PAGE_H_

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "appserver/app_server.h"
#include "appserver/metrics/recent_figures.h"

namespace dadaz::appserver::metrics {

// What the status page shows.
struct StatusPageData {
  std::string Address;  // the host's gRPC address
  HostStatus Status;
  MinuteFigures Minute;
  double UptimeSeconds = 0;
  // The last error-log records, oldest first, with their fields as stored.
  std::vector<std::map<std::string, std::string>> ErrorLog;
  std::string ErrorLogNote;  // why there are none, when it is known
};

// The refresh interval of the page, in seconds.
inline constexpr int kStatusRefreshSeconds = 5;

// One self-contained HTML page (inline style, no script, refreshed by itself every
// kStatusRefreshSeconds): the state, the last minute's figures, the objects by class and client,
// and the error-log records. Every text that came from outside is escaped (HtmlEscape). The
// figures a program may read carry ids: state, objects, calls-per-second, p50-ms, p99-ms,
// minute-faults, and each row of the objects table the class "objects-row".
std::string StatusPage(const StatusPageData& data);

// text for HTML element content and quoted attribute values: & < > " ' as character references,
// control characters other than tab and line feed as U+FFFD.
std::string HtmlEscape(std::string_view text);

}  // namespace dadaz::appserver::metrics

#endif  // DADAZ_APPSERVER_METRICS_STATUS_PAGE_H_
