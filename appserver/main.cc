// dadaz-appserver: serves the server object classes of its plugins to remote clients.
#include <CLI/CLI.hpp>

#include <string>

#include "appserver/check_config.h"
#include "appserver/options.h"
#include "appserver/run_host.h"
#include "appserver/usage.h"

#ifndef DADAZ_VERSION_TEXT
// Must be a string literal, because main joins it to the program name by literal concatenation.
#define DADAZ_VERSION_TEXT "unknown"
#endif
#ifndef DADAZ_APPSERVER_CONFIG
#define DADAZ_APPSERVER_CONFIG "/etc/dadaz/appserver.conf"
#endif

int main(int argc, char** argv) {
  using namespace dadaz::appserver;
  PrepareHostSignals();
  CLI::App app{"Serves the server object classes of its plugins to remote clients over gRPC.", "dadaz-appserver"};
  app.set_version_flag("--version", "dadaz-appserver " DADAZ_VERSION_TEXT);
  ProgramOptions options;
  AddHostOptions(app, options);
  bool checkOnly = false;
  AddConfigOptions(app, DADAZ_APPSERVER_CONFIG, checkOnly);
  app.footer(HostEnvironmentHelp() + HostExitStatusHelp());
  // A status of 0 or more ends the program with that status; a negative one means parsing goes
  // ahead.
  if (const int status = CheckCommandLine(app, argc, argv); status >= 0) return status;
  try {
    // Success and ConfigError both derive from ParseError, so their handlers must stand before the
    // general one, or --help would end as a usage error.
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {  // --help, --version
    return app.exit(e);
  } catch (const CLI::ConfigError& e) {
    // CLI11 says "INI was not able to parse NAME" for a name that is no option.
    const std::string what = e.what();
    const std::string extra = "INI was not able to parse ";
    // rfind from position 0 matches only at the start of the text. "INI was not able to parse
    // colour" is reported as "unknown setting 'colour' in the settings file"; other messages are
    // kept whole after a prefix.
    return UsageError(&app, what.rfind(extra, 0) == 0 ? "unknown setting '" + what.substr(extra.size()) +
                                                             "' in the settings file"
                                                       : "settings file: " + what);
  } catch (const CLI::ParseError& e) {
    return UsageError(&app, e.what());
  }
  if (checkOnly) return CheckConfig(app, options, "dadaz-appserver");
  return RunHost(options, "dadaz-appserver");
}
