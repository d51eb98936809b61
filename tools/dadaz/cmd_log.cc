// dadaz log [--tail N]: the records of the error log, newest last.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "dadaz/common/line_text.h"
#include "dadaz/services/error_log.h"
#include "tools/dadaz/cli_error.h"
#include "tools/dadaz/commands.h"
#include "appserver/usage.h"
#include "tools/dadaz/json_output.h"
#include "tools/dadaz/log_reader.h"

namespace dadaz::cli {

namespace {

struct LogOptions {
  size_t Tail = 20;
  bool Json = false;
};

std::string Field(const std::map<std::string, std::string>& record, const char* name) {
  const auto it = record.find(name);
  return it == record.end() ? std::string() : it->second;
}

int ShowLog(const LogOptions& o) {
  const std::optional<std::string> path = ErrorLogPath();
  if (!path) Fail("no error log: neither DADAZ_ERROR_LOG nor a home directory is set");
  const auto lines = LastLines(*path, o.Tail);
  if (!lines) {
    std::fprintf(stderr, "dadaz: no error log records (%s does not exist)\n", path->c_str());
    return kExitOk;
  }
  for (const std::string& line : *lines) {
    const auto record = ParseRecord(line);
    if (o.Json) {
      // Only JSON on standard output: a record as it is stored, any other line wrapped in a
      // record that says so.
      if (record) {
        std::printf("%s\n", line.c_str());
      } else {
        PrintJson({{"unreadable", "this line of the error log is not a JSON record"}, {"line", line}});
      }
      continue;
    }
    if (!record) {
      std::printf("%s\n", EscapeLine(line).c_str());  // a line that is not a record
      continue;
    }
    std::string number = Field(*record, "number");
    char hex[16] = "";
    if (!number.empty()) {
      std::snprintf(hex, sizeof hex, " (0x%08X)", static_cast<uint32_t>(std::strtoll(number.c_str(), nullptr, 10)));
    }
    // Every field comes from the file: the whole line is made printable at once.
    std::string out = Field(*record, "time") + "  pid " + Field(*record, "pid") + "  error " + number + hex + "  " +
                      Field(*record, "source") + "  " + Field(*record, "description");
    const std::string code = Field(*record, "stringCode");
    if (!code.empty()) out += "  [" + code + "]";
    std::printf("%s\n", EscapeLine(out).c_str());
  }
  return kExitOk;
}

}  // namespace

void AddLogCommand(CLI::App& app, Action& action) {
  auto o = std::make_shared<LogOptions>();
  CLI::App* log = app.add_subcommand("log", "show the records of the error log, newest last (the file is "
                                            "$DADAZ_ERROR_LOG, else $XDG_STATE_HOME/vantor/error.log, else "
                                            "~/.local/state/vantor/error.log)");
  log->add_option("--tail", o->Tail, "how many records (default 20)")
      ->check(appserver::IsNumber())
      ->check(CLI::Range(1, 1000000));
  log->add_flag("--json", o->Json, "print only JSON, one object a line: each record as it is stored; a line that is "
                                    "not a record becomes {\"unreadable\": ..., \"line\": ...}");
  log->callback([&action, o] { action = [o] { return ShowLog(*o); }; });
}

}  // namespace dadaz::cli
