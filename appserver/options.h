#ifndef DADAZ_APPSERVER_OPTIONS_H_
#define DADAZ_APPSERVER_OPTIONS_H_

#include <chrono>
#include <string>
#include <vector>

#include "appserver/app_server.h"

namespace dadaz::appserver {

// The command line of dadaz-appserver.
struct ProgramOptions {
  ServerOptions Server;
  std::vector<std::string> Plugins;
  std::chrono::milliseconds ShutdownGrace = std::chrono::seconds(30);
  bool Help = false;
};

// Parses argv (without the program name). Raises std::invalid_argument with a message for the
// user on an unknown option, a missing value or a value out of range.
ProgramOptions ParseOptions(const std::vector<std::string>& args);

// The text of --help.
const char* UsageText();

}  // namespace dadaz::appserver

#endif  // DADAZ_APPSERVER_OPTIONS_H_
