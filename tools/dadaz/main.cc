// The dadaz command: the demo of the library, the application server with the reference private
// server built in, and the commands that administer and diagnose a system.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "appserver/log_line.h"
#include "dadaz/common/error_info.h"
#include "dadaz/services/log_output.h"
#include "dadaz/services/host.h"
#include "dadaz/version.h"
#include "tools/dadaz/cli_error.h"
#include "tools/dadaz/commands.h"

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
    "  DADAZ_REMOTE_TIMEOUT_MS  deadline of a remote call in milliseconds (0: none)\n"
    "  DADAZ_REMOTE_IDLE_MS     how long a connection to a host stays open after its last call,\n"
    "                           in milliseconds (default 300000; 0: closed with its last object)\n"
    "\n"
    "Exit status: 0 success, 1 the operation failed (a refused log-on, a failed call),\n"
    "2 the command line is wrong, 3 the server could not be reached.\n";

// The full name of a (sub)command, "dadaz user list", as its usage line and --help name it.
std::string CommandPath(const CLI::App* app) {
  std::string path = app->get_name();
  for (const CLI::App* parent = app->get_parent(); parent != nullptr; parent = parent->get_parent()) {
    path = parent->get_name() + " " + path;
  }
  return path;
}

// The innermost subcommand that the command line reached before it went wrong.
const CLI::App* InnermostCommand(const CLI::App& app) {
  const CLI::App* where = &app;
  for (;;) {
    const auto parsed = where->get_subcommands();
    if (parsed.empty()) return where;
    where = parsed.back();
  }
}

// A usage error: what is wrong, the usage line of the command it concerns, and where its
// --help is. Exit status 2, always.
int UsageError(const CLI::App* where, const std::string& what) {
  const std::string path = CommandPath(where);
  std::fprintf(stderr, "dadaz: %s\n%s", what.c_str(), CLI::Formatter().make_usage(where, path).c_str());
  std::fprintf(stderr, "Run '%s --help' for more information.\n", path.c_str());
  return dadaz::cli::kExitUsage;
}

// The words that name commands come first ("dadaz user list ..."), before any option of the
// command that takes a value, so a word that names no command of its level is an unknown command.
// Returns the exit status of that usage error, or -1 when the command words are known.
int CheckCommandWords(const CLI::App& app, int argc, char** argv) {
  const CLI::App* level = &app;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word.empty() || word[0] == '-') continue;
    const auto subs = level->get_subcommands([](const CLI::App*) { return true; });
    if (subs.empty()) break;
    const auto it = std::find_if(subs.begin(), subs.end(), [&](const CLI::App* sub) { return sub->check_name(word); });
    if (it == subs.end()) {
      const std::string prefix = level == &app ? "" : CommandPath(level).substr(app.get_name().size() + 1) + " ";
      return UsageError(level, "unknown command '" + prefix + word + "'");
    }
    level = *it;
  }
  return -1;
}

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

  if (const int status = CheckCommandWords(app, argc, argv); status >= 0) return status;
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {  // --help, --help-all, --version
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return UsageError(InnermostCommand(app), e.what());
  }
  // gRPC's own log lines: one line each with their level, errors always, the rest with --verbose.
  dadaz::appserver::RouteGrpcLogs("dadaz", verbose);
  dadaz::SetHost(std::make_shared<CommandHost>());
  try {
    return action ? action() : kExitUsage;
  } catch (const dadaz::ErrorInfo& e) {
    PrintError(e);
    if (IsTransportError(e.Number())) return kExitTransport;
  } catch (const std::exception& e) {
    PrintError(dadaz::CurrentError());
  }
  return kExitFailed;
}
