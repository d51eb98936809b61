// dadaz-appserver: serves server objects to remote clients. See UsageText() in options.cc.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>

#include "appserver/app_server.h"
#include "appserver/options.h"
#include "appserver/plugin.h"

int main(int argc, char** argv) {
  using namespace dadaz::appserver;
  ProgramOptions options;
  try {
    options = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dadaz-appserver: %s\n", e.what());
    return 2;
  }
  if (options.Help) {
    std::fputs(UsageText(), stdout);
    return 0;
  }

  // SIGTERM and SIGINT are taken by sigwait below; every thread started from here on has them
  // blocked, so none of them is interrupted by a signal meant for the shutdown. A client that
  // goes away must not kill the host through SIGPIPE.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  signal(SIGPIPE, SIG_IGN);

  try {
    for (const std::string& plugin : options.Plugins) LoadPlugin(plugin);
    AppServer server(options.Server);
    std::printf("listening on %s%s\n", server.Address().c_str(), options.Server.TlsCertFile.empty() ? "" : " (TLS)");
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stop, &signal);
    std::fprintf(stderr, "dadaz-appserver: %s: finishing the calls under way\n", signal == SIGTERM ? "SIGTERM" : "SIGINT");

    // A server object that never returns must not keep the host from ending.
    std::thread watchdog([grace = options.ShutdownGrace] {
      std::this_thread::sleep_for(grace + std::chrono::seconds(5));
      std::fprintf(stderr, "dadaz-appserver: calls did not finish after the grace period; exiting\n");
      _exit(1);
    });
    watchdog.detach();
    server.Shutdown(options.ShutdownGrace);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dadaz-appserver: %s\n", e.what());
    return 1;
  }
  return 0;
}
