#ifndef DADAZ_APPSERVER_CHECK_CONFIG_H_
#define DADAZ_APPSERVER_CHECK_CONFIG_H_

#include <string>

#include "appserver/options.h"

namespace CLI {
class App;
}

namespace dadaz::appserver {

// Adds --config FILE (default defaultFile, which may be missing; a FILE that is named must exist)
// and --check-config to app. The settings file holds one "name = value" line per option, named as
// the option without its dashes ("listen = 127.0.0.1:48100", "plugin = /path/lib.so" once per
// plugin, "insecure = true"); "#" starts a comment. Options on the command line win over the file;
// an unknown name in the file is a usage error.
void AddConfigOptions(CLI::App& app, const std::string& defaultFile, bool& checkOnly);

// What --check-config does once the command line and the file are parsed: writes the effective
// settings to standard output in the file's own format, then checks what a start would need
// (each plugin and TLS file readable, plain gRPC beyond loopback only with insecure) and says on
// standard error what is wrong. Returns 0 when the settings would start a host, else 2.
int CheckConfig(const CLI::App& app, const ProgramOptions& options, const std::string& program);

}  // namespace dadaz::appserver

#endif  // DADAZ_APPSERVER_CHECK_CONFIG_H_
