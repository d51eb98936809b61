// The dadaz command: the demo of the library, the application server with the reference private
// server built in, and the commands that administer and diagnose a system.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "appserver/log_line.h"
#include "appserver/usage.h"
#include "dadaz/common/error_info.h"
#include "dadaz/services/host.h"
#include "dadaz/services/log_output.h"
#include "dadaz/version.h"
#include "tools/dadaz/cli_error.h"
#include "tools/dadaz/commands.h"
#include "tools/dadaz/json_output.h"

namespace {

// Messages of the library (server errors shown by IsSuccess, failed creations) reach standard
// error as one line each, like the command's own errors.
class CommandHost : public dadaz::Host {
 public:
  int32_t ShowMessage(const dadaz::String& text, int32_t, const dadaz::String& title) override {
    dadaz::WriteStandardErrorLine("dadaz", "message: " + dadaz::ToUtf8(title) + ": " + dadaz::ToUtf8(text),
                                  dadaz::LogLevel::Warning);
    return 1;
  }
};

// Where the command and the library read their settings; shown at the end of --help.
constexpr const char* kEnvironmentHelp =
    "Environment:\n"
    "  DADAZ_PRIVATE_DB         database file of the private server (appserver --db, user)\n"
    "  DADAZ_ERROR_LOG          error log file (default $XDG_STATE_HOME/vantor/error.log)\n"
    "  DADAZ_REGISTRY           settings file (default $XDG_CONFIG_HOME/vantor/registry.reg)\n"
    "  DADAZ_TLS_CA_FILE        PEM file of the CAs a grpcs:// server is checked against\n"
    "                           (default: the system's root certificates)\n"
    "  DADAZ_TLS_CERT_FILE, DADAZ_TLS_KEY_FILE  client certificate and its key (mode 0600)\n"
    "                           presented to a grpcs:// server that requires one\n"
    "  DADAZ_REMOTE_TIMEOUT_MS  deadline of a remote call in milliseconds (0: none)\n"
    "  DADAZ_REMOTE_IDLE_MS     how long a connection to a host stays open after its last call,\n"
    "                           in milliseconds (default 300000; 0: closed with its last object)\n"
    "  DADAZ_DECODE_RATIO       a reply of S bytes may take max(64 MiB, RATIO * S) once decoded\n"
    "                           (1 to 4096, default 32)\n"
    "\n"
    "Exit status: 0 success, 1 the operation failed (a refused log-on, a failed call),\n"
    "2 the command line is wrong, 3 the server could not be reached.\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace dadaz::cli;
  CLI::App app{"dadaz: the demo, the application server and the tools of the dadaz client services library", "dadaz"};
  app.set_version_flag("--version", std::string("dadaz ") + dadaz::Version());
  app.set_help_all_flag("--help-all", "print the help of every command and exit");
  app.footer(kEnvironmentHelp);
  bool verbose = false;
  app.add_flag("--verbose", verbose, "also show the network library's own log lines on standard error");
  app.require_subcommand(1);
  app.fallthrough(false);
  Action action;
  AddDemoCommand(app, action);
  AddAppServerCommand(app, action);
  AddUserCommand(app, action);
  AddLoginCommand(app, action);
  AddCallCommand(app, action);
  AddLogCommand(app, action);
  AddStatusCommand(app, action);

  if (const int status = dadaz::appserver::CheckCommandLine(app, argc, argv); status >= 0) return status;
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {  // --help, --help-all, --version
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return dadaz::appserver::UsageError(dadaz::appserver::InnermostCommand(app), e.what());
  }
  // A command run with --json also reports its failure as a JSON object on standard output.
  const CLI::Option* json = dadaz::appserver::InnermostCommand(app)->get_option_no_throw("--json");
  const bool jsonErrors = json != nullptr && json->count() > 0;
  // gRPC's own log lines: one line each with their level, errors always, the rest with --verbose.
  dadaz::appserver::RouteGrpcLogs("dadaz", verbose);
  dadaz::SetHost(std::make_shared<CommandHost>());
  try {
    return action ? action() : kExitUsage;
  } catch (const dadaz::ErrorInfo& e) {
    PrintError(e);
    if (jsonErrors) PrintJsonError(e);
    if (IsTransportError(e.Number())) return kExitTransport;
  } catch (const std::exception& e) {
    const dadaz::ErrorInfo error = dadaz::CurrentError();
    PrintError(error);
    if (jsonErrors) PrintJsonError(error);
  }
  return kExitFailed;
}
