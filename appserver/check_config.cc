/*
 * Lets the host's options come from a settings file as well as the command line, and offers a dry
 * run of them. AddConfigOptions must run before the command line is parsed; CheckConfig takes the
 * parsed result, prints it and turns what it finds into an exit code.
 */
#include "appserver/check_config.h"

#include <unistd.h>
#include <CLI/CLI.hpp>

#include <cstdio>
#include <vector>

#include "appserver/app_server.h"
#include "dadaz/services/log_output.h"

namespace dadaz::appserver {

void AddConfigOptions(CLI::App& app, const std::string& defaultFile, bool& checkOnly) {
  app.set_config("--config", defaultFile,
                 "settings file: one \"name = value\" line per option, named without its dashes; options on the "
                 "command line win (default " +
                     defaultFile + ", if it exists)")
      ->type_name("FILE");
  app.allow_config_extras(CLI::config_extras_mode::error);  // a misspelt name is not ignored
  // Not configurable: the file cannot set it, and the settings CheckConfig prints do not carry it.
  app.add_flag("--check-config", checkOnly,
               "print the effective settings (file and command line together), check them and exit: 0 when they "
               "would start a host, 2 when not")
      ->configurable(false);
}

int CheckConfig(const CLI::App& app, const ProgramOptions& o, const std::string& program) {
  const std::string settings = app.config_to_str(/*default_also=*/true, /*write_description=*/false);
  std::fwrite(settings.data(), 1, settings.size(), stdout);
  // Flushed before the lines on standard error, which keeps the order when both go to one place.
  std::fflush(stdout);

  // Collected rather than returned at the first, so one run names every problem found here.
  std::vector<std::string> problems;
  // An empty path is an option not given, and passes.
  auto readable = [&problems](const std::string& what, const std::string& path) {
    if (!path.empty() && ::access(path.c_str(), R_OK) != 0) problems.push_back(what + " " + path + " cannot be read");
  };
  for (const std::string& plugin : o.Plugins) readable("plugin", plugin);
  readable("TLS certificate", o.TlsCert);
  readable("TLS key", o.TlsKey);
  readable("TLS client CA file", o.TlsClientCa);
  try {
    const auto [host, port] = SplitListenAddress(o.Listen);
    // The same rule as in the AppServer constructor, tested without binding.
    if (o.TlsCert.empty() && !o.Insecure && !IsLoopbackHost(host)) {
      problems.push_back("listen " + o.Listen + " is beyond loopback without TLS: serve TLS, or set insecure");
    }
  } catch (const std::invalid_argument& e) {
    problems.push_back(std::string("listen: ") + e.what());
  }
  for (const std::string& problem : problems) WriteStandardErrorLine(program, problem);
  WriteStandardErrorLine(program, problems.empty() ? "the settings are valid" : "the settings are not valid");
  return problems.empty() ? 0 : 2;
}

}  // namespace dadaz::appserver
