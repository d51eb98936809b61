/*
 * Builds the status page as one HTML string from data gathered beforehand, so it reads no host
 * state itself. StatusPage appends to a single buffer from top to bottom: the state, the two
 * tables of figures, the objects and the error log. Text from outside passes through HtmlEscape on
 * its way into the buffer, while labels, ids and numbers go in as they are. A new text field has
 * to take the same way.
 */
#include "appserver/metrics/status_page.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace dadaz::appserver::metrics {

namespace {

std::string Fixed(double value, int digits) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

// A record may lack a field; its cell is then empty.
std::string Field(const std::map<std::string, std::string>& record, const char* name) {
  const auto it = record.find(name);
  return it == record.end() ? std::string() : it->second;
}

// Shows a signed decimal as its 32-bit pattern: -2147205119 becomes 0x80044001. Empty input stays
// empty, so a record without a number does not show 0x00000000.
std::string ErrorNumber(const std::string& decimal) {
  if (decimal.empty()) return decimal;
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08" PRIX32, static_cast<uint32_t>(std::strtoll(decimal.c_str(), nullptr, 10)));
  return hex;
}

constexpr const char* kStyle =
    "body{font:14px/1.4 system-ui,sans-serif;margin:1.5em;color:#222}"
    "h1{font-size:1.4em}h2{font-size:1.1em;margin-top:1.5em}"
    "table{border-collapse:collapse}td,th{padding:.2em .8em;border-bottom:1px solid #ddd;text-align:left}"
    "td.n{text-align:right;font-variant-numeric:tabular-nums}"
    ".serving{color:#070;font-weight:bold}.draining{color:#a50;font-weight:bold}"
    ".figures td:first-child{color:#555}";

}  // namespace

std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // One pass over the input, so the & of a reference just added is not escaped again.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default:
        // The cast matters where char is signed: bytes of 0x80 and up would be negative there, and
        // UTF-8 text would be taken for control characters. A carriage return is replaced too.
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') || c == 0x7F) {
          out += "\xEF\xBF\xBD";
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::string StatusPage(const StatusPageData& d) {
  const HostStatus& s = d.Status;
  const MinuteFigures& m = d.Minute;
  std::string h;
  h.reserve(8192);
  h += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">";
  h += "<meta http-equiv=\"refresh\" content=\"" + std::to_string(kStatusRefreshSeconds) + "\">";
  h += "<title>dadaz-appserver " + HtmlEscape(d.Address) + "</title><style>";
  h += kStyle;
  h += "</style></head><body>\n";
  h += "<h1>dadaz-appserver " + HtmlEscape(d.Address) + "</h1>\n";
  // Each alternative ends the class attribute and the tag as well, giving class="serving">SERVING.
  h += "<p>State: <span id=\"state\" class=\"" + std::string(s.Draining ? "draining\">DRAINING" : "serving\">SERVING") +
       "</span>; up " + Fixed(d.UptimeSeconds, 0) + " s.</p>\n";

  h += "<table class=\"figures\">\n";
  // value is not escaped here, so callers pass only text built from numbers. The ids are what
  // tests look figures up by; renaming one breaks them.
  auto row = [&h](const char* label, const char* id, const std::string& value) {
    h += "<tr><td>";
    h += label;
    h += "</td><td class=\"n\" id=\"";
    h += id;
    h += "\">" + value + "</td></tr>\n";
  };
  row("Objects held", "objects", std::to_string(s.Objects));
  row("Object limit (per client)", "limits",
      std::to_string(s.MaxObjects) + " (" + std::to_string(s.MaxObjectsPerClient) + ")");
  row("Sessions", "sessions", std::to_string(s.Census.Sessions));
  row("Requests under way", "under-way", std::to_string(s.CallsUnderWay));
  row("Worker threads busy / started", "threads", std::to_string(s.Pool.Busy) + " / " + std::to_string(s.Pool.Threads));
  h += "</table>\n";

  h += "<h2>Last minute (" + Fixed(m.Seconds, 0) + " s)</h2>\n<table class=\"figures\">\n";
  row("Calls", "minute-calls", std::to_string(m.Calls));
  row("Calls per second", "calls-per-second", Fixed(m.CallsPerSecond, 1));
  // Seconds to milliseconds with three digits: 0.00125 s shows as 1.250.
  row("p50 (ms)", "p50-ms", Fixed(m.P50Seconds * 1e3, 3));
  row("p99 (ms)", "p99-ms", Fixed(m.P99Seconds * 1e3, 3));
  row("Faults", "minute-faults", std::to_string(m.Faults));
  h += "</table>\n";

  h += "<h2>Objects by class and client</h2>\n";
  if (s.Census.Groups.empty()) {
    h += "<p>No objects.</p>\n";
  } else {
    h += "<table id=\"objects-table\"><tr><th>Class</th><th>Client</th><th>Objects</th></tr>\n";
    for (const auto& g : s.Census.Groups) {
      h += "<tr class=\"objects-row\"><td>" + HtmlEscape(ToUtf8(g.ProgId)) + "</td><td>" + HtmlEscape(g.Client) +
           "</td><td class=\"n\">" + std::to_string(g.Objects) + "</td></tr>\n";
    }
    h += "</table>\n";
  }

  h += "<h2>Error log (last " + std::to_string(d.ErrorLog.size()) + ")</h2>\n";
  if (d.ErrorLog.empty()) {
    // The note appears only when there are no records; with records it is not shown.
    h += "<p>" + HtmlEscape(d.ErrorLogNote.empty() ? "No records." : d.ErrorLogNote) + "</p>\n";
  } else {
    h += "<table id=\"error-log\"><tr><th>Time</th><th>Error</th><th>Source</th><th>Description</th></tr>\n";
    for (const auto& r : d.ErrorLog) {
      // The number is formatted first and escaped last, so that escaping is the final step for
      // each cell.
      h += "<tr class=\"error-row\"><td>" + HtmlEscape(Field(r, "time")) + "</td><td>" +
           HtmlEscape(ErrorNumber(Field(r, "number"))) + "</td><td>" + HtmlEscape(Field(r, "source")) + "</td><td>" +
           HtmlEscape(Field(r, "description")) + "</td></tr>\n";
    }
    h += "</table>\n";
  }
  h += "</body></html>\n";
  return h;
}

}  // namespace dadaz::appserver::metrics
