#ifndef TOOLS_DADAZ_COMMANDS_H_
#define TOOLS_DADAZ_COMMANDS_H_

#include <CLI/CLI.hpp>

#include <functional>

namespace dadaz::cli {

// What the chosen command does once the command line is parsed; returns the exit status. Each
// Add...Command registers a subcommand whose parse sets the action.
using Action = std::function<int()>;

void AddDemoCommand(CLI::App& app, Action& action);
void AddAppServerCommand(CLI::App& app, Action& action);
void AddUserCommand(CLI::App& app, Action& action);
void AddLoginCommand(CLI::App& app, Action& action);
void AddCallCommand(CLI::App& app, Action& action);
void AddLogCommand(CLI::App& app, Action& action);
void AddStatusCommand(CLI::App& app, Action& action);

}  // namespace dadaz::cli

#endif  // TOOLS_DADAZ_COMMANDS_H_
