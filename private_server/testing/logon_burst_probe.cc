// A host process for the parallel log-on tests: registers the private server on a database and
// runs a burst of wrong-password log-ons on one user id from many threads at once, then prints
// "checked N answered M busy B peak-kib K" (N password checks performed, M replies without a
// storage error, B refused as busy, K the process's peak resident memory).
//
//   logon_burst_probe LOCATION USER THREADS NOW CHECK_MS [interactive]
//
// NOW is the clock every process of a test shares, so that the back-off allows the same attempts
// to all of them; CHECK_MS stretches each check so that the attempts overlap. USER "*" gives each
// thread an id of its own. "interactive" checks at the cost of real log-ons (Argon2id, 64 MiB).
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "dadaz/common/ustring.h"
#include "dadaz/packet/pack.h"
#include "dadaz/services/class_registry.h"
#include "private_server/errors.h"
#include "private_server/private_server.h"
#include "private_server/testing/logon_request.h"

int main(int argc, char** argv) {
  using namespace dadaz;
  if (argc != 6 && argc != 7) {
    std::fprintf(stderr, "usage: %s LOCATION USER THREADS NOW CHECK_MS [interactive]\n", argv[0]);
    return 2;
  }
  const std::string user = argv[2];
  const int threads = std::atoi(argv[3]);
  const double now = std::atof(argv[4]);
  const int checkMs = std::atoi(argv[5]);
  std::atomic<int> checked{0};
  std::atomic<int> answered{0};
  std::atomic<int> busy{0};
  const bool interactive = argc == 7 && std::string(argv[6]) == "interactive";

  private_server::PrivateServerSettings settings;
  settings.Database = argv[1];
  settings.Limits = interactive ? private_server::PasswordLimits::Interactive() : private_server::PasswordLimits::Minimum();
  settings.Clock = [now] { return now; };
  if (!interactive) settings.MaxPasswordChecks = static_cast<size_t>(threads);
  settings.BusyWait = 60;
  settings.OnPasswordCheck = [&](const std::string&) {
    ++checked;
    if (checkMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(checkMs));
  };
  try {
    private_server::RegisterPrivateServer(settings);
  } catch (const ErrorInfo& e) {
    std::fprintf(stderr, "%s\n", ToUtf8(e.Description()).c_str());
    return 1;
  }

  std::atomic<bool> go{false};
  std::vector<std::thread> pool;
  for (int i = 0; i < threads; ++i) {
    pool.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      const Variant request = private_server::testing::LogOnRequest(
          FromUtf8("{P" + std::to_string(::getpid()) + "-" + std::to_string(i) + "}"),
          FromUtf8(user == "*" ? "ghost-" + std::to_string(i) : user), u"wrong");
      ObjectRef server = CreateObject(private_server::kProgId);
      Pack reply;
      reply.InParam(CallByName(server, u"ServerCheck", CallKind::Method, {request}));
      if (reply.ErrCode() != private_server::kErrStorage) ++answered;
      if (reply.ErrCode() == private_server::kErrServerBusy) ++busy;
    });
  }
  go = true;
  for (auto& t : pool) t.join();
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  std::printf("checked %d answered %d busy %d peak-kib %ld\n", checked.load(), answered.load(), busy.load(),
              usage.ru_maxrss);
  return 0;
}
