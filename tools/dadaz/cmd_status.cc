// dadaz status URL...: the state and figures of application servers, read from their metrics
// addresses (--metrics-listen).
#include <httplib.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dadaz/common/line_text.h"
#include "tools/dadaz/cli_error.h"
#include "tools/dadaz/commands.h"
#include "tools/dadaz/exposition_reader.h"
#include "tools/dadaz/json_output.h"

namespace dadaz::cli {

namespace {

// Asks each application server named on the command line for /healthz and /metrics over plain HTTP
// and prints the answers as text or as one JSON document. ShowStatus drives it: ParseUrl splits
// each address, Ask turns the two answers into a HostReport, and PrintText or AsJson renders the
// finished reports. A report with Problem set carries no samples, so both renderers and the exit
// status test Problem before anything else. Reading and printing are separate passes, so a
// malformed address ends the command before any output.
struct StatusOptions {
  std::vector<std::string> Urls;
  bool Json = false;
  double TimeoutSeconds = 10;
};

struct Address {
  std::string Host;
  int Port = 0;
};

// "http://HOST:PORT" with an optional trailing "/"; "[V6]" hosts keep no brackets for the client.
std::optional<Address> ParseUrl(std::string url) {
  const std::string scheme = "http://";
  // rfind with position 0 matches only at the start, so this is a prefix test. Other schemes,
  // https included, are turned down.
  if (url.rfind(scheme, 0) != 0) return std::nullopt;
  url.erase(0, scheme.size());
  if (!url.empty() && url.back() == '/') url.pop_back();
  // The last colon separates the port, so the colons inside a bracketed host stay with it:
  // "[::1]:9100" gives host "[::1]" and port "9100". Without a port, "[::1]" splits inside the
  // brackets and fails the closing bracket test below.
  const size_t colon = url.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == url.size()) return std::nullopt;
  Address a;
  a.Host = url.substr(0, colon);
  if (a.Host.front() == '[') {
    if (a.Host.back() != ']') return std::nullopt;
    a.Host = a.Host.substr(1, a.Host.size() - 2);
  } else if (a.Host.find_first_of(":/") != std::string::npos) {
    // A bare V6 host such as "::1:9100" is ambiguous without brackets, and a slash means a path
    // stands before the port.
    return std::nullopt;
  }
  for (char c : url.substr(colon + 1)) {
    // Testing Port before each further digit keeps the int from overflowing on a long run of
    // digits: "700000" stops at its sixth digit, when Port is already 70000. A five-digit "70000"
    // passes the loop and is caught by the range test after it.
    if (c < '0' || c > '9' || a.Port > 65535) return std::nullopt;
    a.Port = a.Port * 10 + (c - '0');
  }
  if (a.Port < 1 || a.Port > 65535) return std::nullopt;
  return a;
}

// What one host said; Problem is set when it could not be read.
struct HostReport {
  std::string Url;
  std::string Problem;
  bool Serving = false;
  std::vector<MetricSample> Samples;
};

std::string Failure(httplib::Error error) {
  std::string what = httplib::to_string(error);
  // tolower needs a value in the unsigned char range; a negative char passed directly would be
  // undefined behaviour.
  for (char& c : what) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return "cannot be reached: " + what + " failed";
}

// A whole figure as a JSON integer, anything else as a number.
nlohmann::json Number(double value) {
  // Below 9e15 a double still holds each whole number exactly, so the cast loses nothing: 3.0
  // becomes 3 and 0.25 stays a fraction. The isfinite test comes first because casting a NaN or an
  // infinity to an integer is undefined.
  if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 9e15) return static_cast<int64_t>(value);
  return value;
}

// Fills the report in two steps and returns early with Problem set when either fails. Serving may
// already be true when /metrics then fails, so it means something only while Problem is empty.
HostReport Ask(const std::string& url, const Address& a, double timeout) {
  HostReport r;
  r.Url = url;
  httplib::Client client(a.Host, a.Port);
  const auto seconds = static_cast<time_t>(timeout);
  // The fraction goes over as microseconds: a timeout of 2.5 gives 2 seconds and 500000
  // microseconds.
  const auto micros = static_cast<time_t>((timeout - static_cast<double>(seconds)) * 1e6);
  client.set_connection_timeout(seconds, micros);
  client.set_read_timeout(seconds, micros);
  const httplib::Result health = client.Get("/healthz");
  if (!health) {
    r.Problem = Failure(health.error());
    return r;
  }
  // 200 means serving and 503 draining; both are proper answers of a host. Any other status
  // suggests that something else listens at this address.
  if (health->status != 200 && health->status != 503) {
    r.Problem = "answers /healthz with HTTP " + std::to_string(health->status) + ": not a host's metrics address";
    return r;
  }
  r.Serving = health->status == 200;
  const httplib::Result metrics = client.Get("/metrics");
  if (!metrics || metrics->status != 200) {
    // An HTTP answer with the wrong status has no transport error to show, so the two cases get
    // different texts.
    r.Problem = metrics ? "answers /metrics with HTTP " + std::to_string(metrics->status) : Failure(metrics.error());
    return r;
  }
  r.Samples = ReadExposition(metrics->body);
  return r;
}

// A family the host does not expose counts as 0, so the output can't tell a missing figure from a
// real zero.
double Figure(const HostReport& r, const char* name, const std::map<std::string, std::string>& match = {}) {
  return SumOf(r.Samples, name, match).value_or(0);
}

std::string Whole(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", value);
  return text;
}

// Returns -1 when the host gives no start time; callers leave the uptime out for a negative value.
// The start time is the host's and the current time is this machine's, so a host clock running
// ahead would give a negative age, which is raised to 0.
double UptimeSeconds(const HostReport& r) {
  const auto start = SumOf(r.Samples, "process_start_time_seconds");
  if (!start) return -1;
  const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  return std::max(0.0, now - *start);
}

// The values of one family by one label, "a 1, b 2", in the order the host wrote them.
std::string ByLabel(const HostReport& r, const char* name, const char* label) {
  std::string out;
  for (const MetricSample& s : r.Samples) {
    if (s.Name != name) continue;
    const auto it = s.Labels.find(label);
    if (it == s.Labels.end()) continue;
    out += (out.empty() ? "" : ", ") + it->second + " " + Whole(s.Value);
  }
  return out;
}

// Starts as an empty object so that a family without samples prints as {} and not as null. When
// two samples share a label value the later one replaces the earlier, whereas ByLabel lists both.
nlohmann::json ByLabelJson(const HostReport& r, const char* name, const char* label) {
  nlohmann::json out = nlohmann::json::object();
  for (const MetricSample& s : r.Samples) {
    const auto it = s.Labels.find(label);
    if (s.Name == name && it != s.Labels.end()) out[it->second] = Number(s.Value);
  }
  return out;
}

// Every text printed here came from the host: it is escaped for the terminal.
void PrintText(const HostReport& r) {
  if (!r.Problem.empty()) {
    std::printf("%s: %s\n", EscapeLine(r.Url).c_str(), EscapeLine(r.Problem).c_str());
    return;
  }
  const double up = UptimeSeconds(r);
  // The temporary string behind c_str() lives until the end of the whole printf statement, so the
  // pointer stays valid while it is printed.
  std::printf("%s: %s%s\n", EscapeLine(r.Url).c_str(), r.Serving ? "SERVING" : "DRAINING",
              up >= 0 ? (", up " + Whole(up) + " s").c_str() : "");
  std::printf("  objects %s of %s (at most %s by one client, of %s), sessions %s, connections %s\n",
              Whole(Figure(r, "dadaz_objects")).c_str(), Whole(Figure(r, "dadaz_objects_limit")).c_str(),
              Whole(Figure(r, "dadaz_client_objects_max")).c_str(),
              Whole(Figure(r, "dadaz_client_objects_limit")).c_str(), Whole(Figure(r, "dadaz_sessions")).c_str(),
              Whole(Figure(r, "dadaz_connections")).c_str());
  std::printf("  calls %s (faults %s), creations %s; running %s, queued %s; worker threads %s busy of %s\n",
              Whole(Figure(r, "dadaz_calls_total")).c_str(), Whole(Figure(r, "dadaz_faults_total")).c_str(),
              Whole(Figure(r, "dadaz_creations_total")).c_str(), Whole(Figure(r, "dadaz_calls_running")).c_str(),
              Whole(Figure(r, "dadaz_calls_queued")).c_str(), Whole(Figure(r, "dadaz_worker_threads_busy")).c_str(),
              Whole(Figure(r, "dadaz_worker_threads")).c_str());
  std::printf("  refused: %s\n", EscapeLine(ByLabel(r, "dadaz_refusals_total", "cause")).c_str());
  // Hosts that report no log-on outcomes get no such line, unlike the refusals line, which is
  // printed even when empty.
  const std::string logons = ByLabel(r, "dadaz_private_server_logons_total", "outcome");
  if (!logons.empty()) std::printf("  log-ons: %s\n", EscapeLine(logons).c_str());
  char memory[64];
  std::snprintf(memory, sizeof memory, "%.1f MiB", Figure(r, "process_resident_memory_bytes") / (1024.0 * 1024.0));
  std::printf("  memory %s resident, %s of %s descriptors\n", memory, Whole(Figure(r, "process_open_fds")).c_str(),
              Whole(Figure(r, "process_max_fds")).c_str());
}

nlohmann::json AsJson(const HostReport& r) {
  // An unreachable host still gets an entry, with only url, reachable and problem, so the hosts
  // array matches the addresses given one for one.
  nlohmann::json j{{"url", r.Url}, {"reachable", r.Problem.empty()}};
  if (!r.Problem.empty()) {
    j["problem"] = r.Problem;
    return j;
  }
  j["state"] = r.Serving ? "SERVING" : "DRAINING";
  if (const double up = UptimeSeconds(r); up >= 0) j["uptime_seconds"] = up;
  for (const char* name :
       {"dadaz_objects", "dadaz_objects_limit", "dadaz_client_objects_max", "dadaz_client_objects_limit",
        "dadaz_sessions", "dadaz_connections", "dadaz_calls_total", "dadaz_faults_total", "dadaz_creations_total",
        "dadaz_calls_running", "dadaz_calls_queued", "dadaz_worker_threads_busy", "dadaz_worker_threads",
        "process_resident_memory_bytes", "process_open_fds", "process_max_fds"}) {
    // The key is the metric name after its first underscore: "dadaz_calls_total" becomes
    // "calls_total" and "process_open_fds" becomes "open_fds". A name added to the list must stay
    // unique without its prefix, or it overwrites another key.
    j[std::string(name).substr(std::string(name).find('_') + 1)] = Number(Figure(r, name));
  }
  j["refusals"] = ByLabelJson(r, "dadaz_refusals_total", "cause");
  j["logons"] = ByLabelJson(r, "dadaz_private_server_logons_total", "outcome");
  return j;
}

int ShowStatus(const StatusOptions& o) {
  std::vector<HostReport> reports;
  for (const std::string& url : o.Urls) {
    const std::optional<Address> address = ParseUrl(url);
    if (!address) Fail("not a metrics address: '" + url + "' (write http://HOST:PORT)");
    reports.push_back(Ask(url, *address, o.TimeoutSeconds));
  }
  bool unreachable = false, draining = false;
  for (const HostReport& r : reports) {
    unreachable = unreachable || !r.Problem.empty();
    // Only a host that could be read counts as draining; an unreachable one also has Serving false
    // but is counted above.
    draining = draining || (r.Problem.empty() && !r.Serving);
  }
  if (o.Json) {
    nlohmann::json hosts = nlohmann::json::array();
    for (const HostReport& r : reports) hosts.push_back(AsJson(r));
    PrintJson({{"hosts", hosts}});
  } else {
    for (const HostReport& r : reports) PrintText(r);
  }
  // An unreachable host outranks a draining one: with one of each the exit status is 3, not 1.
  if (unreachable) return kExitTransport;
  return draining ? kExitFailed : kExitOk;
}

}  // namespace

void AddStatusCommand(CLI::App& app, Action& action) {
  // The parser writes into these fields through references, and the action reads them after this
  // function has returned. Both lambdas hold the shared pointer to keep the options alive; action
  // itself is captured by reference and must outlive the parse.
  auto o = std::make_shared<StatusOptions>();
  CLI::App* status = app.add_subcommand(
      "status",
      "show the state and figures of application servers from their metrics addresses "
      "(dadaz-appserver --metrics-listen); exit status 0 when every one serves, 1 when one drains, 3 when "
      "one cannot be reached");
  status->add_option("url", o->Urls, "a host's metrics address, http://HOST:PORT (repeatable)")->required();
  status->add_flag("--json", o->Json, "print one JSON document: {\"hosts\": [...]} with each host's figures");
  status->add_option("--timeout", o->TimeoutSeconds, "seconds to wait for each host (default 10)")
      ->check(CLI::Range(0.1, 600.0));
  status->callback([&action, o] { action = [o] { return ShowStatus(*o); }; });
}

}  // namespace dadaz::cli
