#ifndef DADAZ_APPSERVER_USAGE_H_
#define DADAZ_APPSERVER_USAGE_H_

#include <string>

namespace CLI {
class App;
class Validator;
}  // namespace CLI

namespace dadaz::appserver {

// Exit status of a wrong command line, for every program.
inline constexpr int kExitUsage = 2;

// The full name of a (sub)command, "dadaz user list", as its usage line and --help name it.
std::string CommandPath(const CLI::App* app);

// The innermost subcommand that the parsed command line reached.
const CLI::App* InnermostCommand(const CLI::App& app);

// A usage error on standard error: "PROGRAM: what", the usage line of the command it concerns
// and where its --help is. Returns kExitUsage.
int UsageError(const CLI::App* where, const std::string& what);

// Checks the words of a command line before CLI11 parses it, so that the first wrong word is
// named rather than a later consequence of it ("A subcommand is required", "--db is required"):
// a word where a subcommand must stand that names none ("unknown command 'usr'"), and an option
// that the command it follows does not have ("unknown option --bogus"). The values of options
// that take one, negative numbers and everything after "--" are not options. Returns the exit
// status of the usage error it printed, or -1 when every word is known.
int CheckCommandLine(const CLI::App& app, int argc, const char* const* argv);

// A validator that refuses a value that is not a number ("'abc' is not a number"), for numeric
// options ahead of their range check, whose message would otherwise say "not in range".
const CLI::Validator& IsNumber();

}  // namespace dadaz::appserver

#endif  // DADAZ_APPSERVER_USAGE_H_
