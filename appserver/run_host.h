#ifndef DADAZ_APPSERVER_RUN_HOST_H_
#define DADAZ_APPSERVER_RUN_HOST_H_

#include <string>

#include "appserver/options.h"

namespace dadaz::appserver {

// Takes SIGTERM and SIGINT for the shutdown and ignores SIGPIPE, in this thread and every thread
// started after it. Call before any other thread starts.
void PrepareHostSignals();

// Runs a host as a program does: routes gRPC's log lines, raises the descriptor limit, loads the
// plugins, serves, prints the "listening on" line (see HostExitStatusHelp), and on SIGTERM or
// SIGINT drains and stops; a stop that outlasts the grace by five seconds ends the process with
// status 1. Returns the exit status. program names the lines written to standard error.
int RunHost(const ProgramOptions& options, const std::string& program);

}  // namespace dadaz::appserver

#endif  // DADAZ_APPSERVER_RUN_HOST_H_
