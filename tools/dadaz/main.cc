// The dadaz command: the demo of the library, the application server with the reference private
// server built in, and the commands that administer and diagnose a system.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "dadaz/common/error_info.h"
#include "dadaz/services/host.h"
#include "tools/dadaz/cli_error.h"
#include "tools/dadaz/commands.h"

namespace {

// Messages of the library (server errors shown by IsSuccess, failed creations) reach standard
// error as one line each, like the command's own errors.
class CommandHost : public dadaz::Host {
 public:
  int32_t ShowMessage(const dadaz::String& text, int32_t, const dadaz::String& title) override {
    std::string line = dadaz::ToUtf8(text);
    for (char& c : line) {
      if (c == '\r' || c == '\n') c = ' ';
    }
    std::fprintf(stderr, "dadaz: message: %s: %s\n", dadaz::ToUtf8(title).c_str(), line.c_str());
    return 1;
  }
};

}  // namespace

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
  dadaz::SetHost(std::make_shared<CommandHost>());
  try {
    return action ? action() : kExitUsage;
  } catch (const dadaz::ErrorInfo& e) {
    PrintError(e);
  } catch (const std::exception& e) {
    PrintError(dadaz::CurrentError());
  }
  return kExitFailed;
}
