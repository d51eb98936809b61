#ifndef DADAZ_APPSERVER_OPTIONS_H_
#define DADAZ_APPSERVER_OPTIONS_H_

#include <string>
#include <vector>

#include "appserver/app_server.h"

namespace CLI {
class App;
}

namespace dadaz::appserver {

// The command line of a host: dadaz-appserver and `dadaz appserver` share this one table, so
// both take the same options with the same defaults and the same help.
struct ProgramOptions {
  std::string Listen = "127.0.0.1:" + std::to_string(kDefaultPort);
  std::vector<std::string> Plugins;
  std::vector<std::string> Exports;
  std::string TlsCert;
  std::string TlsKey;
  std::string TlsClientCa;
  bool Insecure = false;
  std::vector<std::string> TrustedProxies;
  int MaxConnectionsPerSource = 512;
  std::vector<std::string> UnlimitedSources;
  int MaxMessageBytes = 64 * 1024 * 1024;
  uint32_t DecodeRatio = remote::DecodeBudget::kDefaultRatio;
  int MemoryQuotaMiB = 2048;
  double LeaseSeconds = 1800;
  int MaxObjects = 4096;
  int MaxObjectsPerPeer = 1024;
  int MaxThreads = 256;
  double ClientShare = 0.25;
  int MaxStreams = 100;
  double ConnectionIdleSeconds = 300;
  double ConnectionAgeSeconds = 1800;
  double ShutdownGraceSeconds = 30;
  bool Verbose = false;
  std::string MetricsListen;  // "": no operator address
  std::string LogFormat;      // "text", "json", "journal"; "": journal under journald, else text
  std::string LogFile;        // "": standard error
};

// Adds the host's options to app, bound to options, with their checks (ranges, the TLS files
// that go together). Parsing errors are CLI11's.
void AddHostOptions(CLI::App& app, ProgramOptions& options);

// The environment variables a host and the classes it serves read, for the end of --help.
std::string HostEnvironmentHelp();

// The exit statuses of a host, for the end of --help.
std::string HostExitStatusHelp();

// The settings of the server that options describe.
ServerOptions ServerOptionsOf(const ProgramOptions& options);

}  // namespace dadaz::appserver

#endif  // DADAZ_APPSERVER_OPTIONS_H_
