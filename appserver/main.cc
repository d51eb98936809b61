// dadaz-appserver: serves the server object classes of its plugins to remote clients.
#include <CLI/CLI.hpp>

#include <string>

#include "appserver/options.h"
#include "appserver/run_host.h"
#include "appserver/usage.h"

#ifndef DADAZ_VERSION_TEXT
#define DADAZ_VERSION_TEXT "unknown"
#endif

int main(int argc, char** argv) {
  using namespace dadaz::appserver;
  PrepareHostSignals();
  CLI::App app{"Serves the server object classes of its plugins to remote clients over gRPC.", "dadaz-appserver"};
  app.set_version_flag("--version", "dadaz-appserver " DADAZ_VERSION_TEXT);
  ProgramOptions options;
  AddHostOptions(app, options);
  app.footer(HostEnvironmentHelp() + HostExitStatusHelp());
  if (const int status = CheckCommandLine(app, argc, argv); status >= 0) return status;
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {  // --help, --version
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return UsageError(&app, e.what());
  }
  return RunHost(options, "dadaz-appserver");
}
