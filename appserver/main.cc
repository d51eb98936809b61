// dadaz-appserver: serves the server object classes of its plugins to remote clients.
#include <CLI/CLI.hpp>

#include <string>

#include "appserver/options.h"
#include "appserver/run_host.h"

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
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11's own message and usage; a usage error exits 2.
    const int code = app.exit(e);
    return code == 0 ? 0 : 2;
  }
  return RunHost(options, "dadaz-appserver");
}
