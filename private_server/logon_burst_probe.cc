// A test program: one host process of a log-on burst. It registers the private server on the
// database named by its first argument, waits until its standard input closes (so that all the
// processes of a burst start together), then makes ATTEMPTS log-ons of USERID with a wrong password
// from THREADS threads at once, and prints what happened:
//   checks=N refused=N busy=N other=N
// checks counts the password checks the server performed; refused the attempts the back-off turned
// away unchecked; busy those refused for want of a check place; other any other answer.
//
//   dadaz_logon_burst_probe LOCATION USERID ATTEMPTS THREADS
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "dadaz/common/convert.h"
#include "dadaz/common/error_info.h"
#include "dadaz/packet/pack.h"
#include "dadaz/services/class_registry.h"
#include "dadaz/services/object.h"
#include "private_server/errors.h"
#include "private_server/private_server.h"

namespace {

using namespace dadaz;
using namespace dadaz::private_server;

enum class Outcome { Failed, Succeeded, Refused, Busy, Other };

Outcome LogOnOnce(const String& user, int n) {
  Pack request;
  const String guid = u"{burst-" + FromUtf8(std::to_string(getpid())) + u"-" + FromUtf8(std::to_string(n)) + u"}";
  request.ClearOutParam(Variant(guid));
  request.SendOutParam(u"Command", Variant(u"VerifyUserID"));
  request.SendOutParam(u"USERID", Variant(user));
  request.SendOutParam(u"Password", Variant(u"not the password"));
  ObjectRef server = CreateObject(kProgId);
  Pack reply;
  reply.InParam(CallByName(server, u"ServerCheck", CallKind::Method, {request.OutParam()}));
  switch (reply.ErrCode()) {
    case 0:
      return reply.GetInParam(u"result", u"Burst", Variant(false)).AsBoolean() ? Outcome::Succeeded : Outcome::Failed;
    case kErrTooManyLogons:
      return Outcome::Refused;
    case kErrServerBusy:
      return Outcome::Busy;
    default:
      std::fprintf(stderr, "answer %d: %s\n", reply.ErrCode(), ToUtf8(reply.ErrMsg()).c_str());
      return Outcome::Other;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s LOCATION USERID ATTEMPTS THREADS\n", argv[0]);
    return 2;
  }
  const int attempts = std::atoi(argv[3]);
  const int threads = std::atoi(argv[4]);
  std::atomic<int> checks{0}, refused{0}, busy{0}, other{0}, next{0};
  try {
    PrivateServerSettings settings;
    settings.Database = argv[1];
    settings.Limits = PasswordLimits::Minimum();
    // Three free failures, then an hour's wait: the whole burst may check three passwords.
    settings.Backoff = BackoffPolicy{.FreeAttempts = 3, .FirstDelay = 3600, .MaxDelay = 3600, .ForgetAfter = 86400};
    settings.BusyWait = 120;
    settings.OnPasswordCheck = [&] { checks.fetch_add(1); };
    settings.Log = [](const std::string&) {};
    RegisterPrivateServer(std::move(settings));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "registration failed: %s\n", e.what());
    return 1;
  }
  const String user = FromUtf8(argv[2]);

  char c;
  while (read(STDIN_FILENO, &c, 1) > 0) {
  }
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (int n = next.fetch_add(1); n < attempts; n = next.fetch_add(1)) {
        try {
          switch (LogOnOnce(user, n)) {
            case Outcome::Failed:  // checked: counted by OnPasswordCheck
              break;
            case Outcome::Refused:
              refused.fetch_add(1);
              break;
            case Outcome::Busy:
              busy.fetch_add(1);
              break;
            case Outcome::Succeeded:
            case Outcome::Other:
              other.fetch_add(1);
              break;
          }
        } catch (const std::exception& e) {
          other.fetch_add(1);
          std::fprintf(stderr, "log-on raised: %s\n", e.what());
        }
      }
    });
  }
  for (std::thread& t : pool) t.join();
  std::printf("checks=%d refused=%d busy=%d other=%d\n", checks.load(), refused.load(), busy.load(), other.load());
  return 0;
}
