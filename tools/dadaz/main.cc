// The dadaz command: the demo of the library, the application server with the reference private
// server built in, and the commands that administer and diagnose a system.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <string>

#include "dadaz/common/error_info.h"
#include "tools/dadaz/cli_error.h"
#include "tools/dadaz/commands.h"

int main(int argc, char** argv) {
  using namespace dadaz::cli;
  CLI::App app{"dadaz: the demo, the application server and the tools of the dadaz client services library", "dadaz"};
  app.require_subcommand(1);
  app.fallthrough(false);
  Action action;
  AddDemoCommand(app, action);
  AddAppServerCommand(app, action);
  AddUserCommand(app, action);
  AddLoginCommand(app, action);
  AddCallCommand(app, action);
  AddLogCommand(app, action);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // Usage errors are one line too; --help shows the full usage.
    PrintError(dadaz::err::kInvalidCall, std::string(e.what()) + " (see dadaz --help)");
    return kExitUsage;
  }
  try {
    return action ? action() : kExitUsage;
  } catch (const dadaz::ErrorInfo& e) {
    PrintError(e);
  } catch (const std::exception& e) {
    PrintError(dadaz::CurrentError());
  }
  return kExitFailed;
}
