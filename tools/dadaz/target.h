#ifndef TOOLS_DADAZ_TARGET_H_
#define TOOLS_DADAZ_TARGET_H_

#include <CLI/CLI.hpp>

#include <string>

namespace dadaz::cli {

// Where the server objects of a command live: in this process (the reference private server on the
// database file Db, and the demo's order server), or behind an application server at Host.
struct Target {
  std::string Host;
  std::string Db;

  // Adds --host and --db to a command.
  void AddOptions(CLI::App& command);
  // Makes the server objects reachable for the Clients of this thread: registers the in-process
  // classes, or points the session's host string at Host. Raises kErrCommand when Host is given
  // and this build has no network transport.
  void Prepare() const;
};

// The ERP server name a command logs on to: the host URL, or "local" in this process.
std::string ServerNameOf(const Target& target);

}  // namespace dadaz::cli

#endif  // TOOLS_DADAZ_TARGET_H_
