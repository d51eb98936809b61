// dadaz_cluster_load: a load of clients against a cluster, each client a session of its own.
//
//   dadaz_cluster_load --host URL --user-prefix P --users U [--first-user F] [--clients N] [--calls M]
//                      [--logons L] [--sources S] [--kill-pid PID --kill-after-call K] < password
//
// Client c logs on as P<F + c mod U> (every user has the password read from standard input),
// creates an order server and a private server on the host its session is routed to, and makes M
// calls: GetOrder with an order number that only this client asks for, checked against the row
// that comes back, and, every fourth call, UserRight2 of the key LOAD, checked against the answer
// this client got first (the test gives each user different rights of LOAD, so the answers of
// different users differ). A reply meant for another client therefore fails the check.
//
// The private server counts a log-on under way against its user id and its peer until it succeeds:
// so each client has a user of its own, and at most --logons (8) clients log on at once, since
// every client of one address is one peer. With --sources S, client c connects through a relay in
// this process whose connections come from 127.0.0.(2 + c mod S): to a balancer that names its
// clients to the hosts (x-forwarded-for), each is then a machine of its own, and all may log on
// at once. --host must then be grpc://IPV4:PORT.
//
// With --kill-pid, every client stops after its K-th successful call until all have got there;
// then they go on and the process gets SIGKILL 2 ms later, so that every client is in the middle of
// its calls, some of them under way.
// A client whose call fails creates its objects again (no new log-on: the session lives in the
// shared database) and repeats the call; a client that fails a second time, or whose check fails,
// counts as failed.
//
// Standard output: one line per client ("client C user U session GUID calls N errors E first-error
// TEXT"), then "summary clients N completed C recovered R failed F wrong-replies W". Exit status 0
// when every client completed without a wrong reply, 1 otherwise, 2 for bad usage.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dadaz/client/client.h"
#include "dadaz/client/session_names.h"
#include "dadaz/common/convert.h"
#include "dadaz/cursor/cursor.h"
#include "dadaz/services/host.h"
#include "dadaz/services/shared_services.h"

namespace {

using namespace dadaz;

constexpr int32_t kOrderCount = 100000;

struct Options {
  std::string Host;
  std::string UserPrefix = "load-";
  int Users = 4;
  int FirstUser = 1;
  int Logons = 8;
  int Clients = 32;
  int Calls = 200;
  pid_t KillPid = 0;
  int KillAfterCall = 0;
  int Sources = 0;
};

// Messages of the library (a refused log-on) are counted, never shown: 32 threads share it.
class QuietHost : public Host {
 public:
  int32_t ShowMessage(const String& text, int32_t, const String& title) override {
    std::lock_guard lock(m_Mutex);
    m_Last = ToUtf8(title) + ": " + ToUtf8(text);
    return 1;
  }
  std::string Last() {
    std::lock_guard lock(m_Mutex);
    return m_Last;
  }

 private:
  std::mutex m_Mutex;
  std::string m_Last;
};

// At most N holders at once.
class Gate {
 public:
  explicit Gate(int places) : m_Free(places) {}
  void Enter() {
    std::unique_lock lock(m_Mutex);
    m_Changed.wait(lock, [&] { return m_Free > 0; });
    --m_Free;
  }
  void Leave() {
    std::lock_guard lock(m_Mutex);
    ++m_Free;
    m_Changed.notify_one();
  }

 private:
  std::mutex m_Mutex;
  std::condition_variable m_Changed;
  int m_Free;
};

// Holds every client at its K-th call until all have got there, then lets them go together.
class Halfway {
 public:
  explicit Halfway(int clients) : m_Missing(clients) {}
  // A client at its K-th call waits; one that ended before (done or failed) only counts itself.
  void Arrive(bool wait) {
    std::unique_lock lock(m_Mutex);
    if (--m_Missing == 0) m_Changed.notify_all();
    if (wait) m_Changed.wait_for(lock, std::chrono::seconds(120), [&] { return m_Released; });
  }
  // The killer: waits for every client, lets them go; false when they did not all arrive in time.
  bool Release() {
    std::unique_lock lock(m_Mutex);
    const bool all = m_Changed.wait_for(lock, std::chrono::seconds(120), [&] { return m_Missing == 0; });
    m_Released = true;
    m_Changed.notify_all();
    return all;
  }

 private:
  std::mutex m_Mutex;
  std::condition_variable m_Changed;
  int m_Missing;
  bool m_Released = false;
};

// A TCP relay listening on 127.0.0.1 whose outgoing connections to target come from the loopback
// address source, so that the peer behind it looks like another machine. It runs until the
// process ends: its threads are detached, each connection's two directions on threads of their own.
class SourceRelay {
 public:
  SourceRelay(const sockaddr_in& target, const std::string& source) : m_Target(target) {
    if (inet_pton(AF_INET, source.c_str(), &m_Source.sin_addr) != 1) Die("bad source address " + source);
    m_Source.sin_family = AF_INET;
    m_Listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof local;
    if (m_Listener < 0 || ::bind(m_Listener, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::listen(m_Listener, 64) != 0 || ::getsockname(m_Listener, reinterpret_cast<sockaddr*>(&local), &len) != 0) {
      Die("cannot listen for a relay");
    }
    m_Port = ntohs(local.sin_port);
    std::thread([listener = m_Listener, target = m_Target, from = m_Source] {
      Accept(listener, target, from);
    }).detach();
  }
  std::string HostString() const { return "grpc://127.0.0.1:" + std::to_string(m_Port); }

 private:
  [[noreturn]] static void Die(const std::string& what) {
    std::fprintf(stderr, "dadaz_cluster_load: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(2);
  }
  static void Accept(int listener, sockaddr_in target, sockaddr_in from) {
    for (;;) {
      const int in = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (in < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        std::fprintf(stderr, "dadaz_cluster_load: relay accept: %s\n", std::strerror(errno));
        return;
      }
      const int out = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (out < 0 || ::bind(out, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0 ||
          ::connect(out, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
        std::fprintf(stderr, "dadaz_cluster_load: relay: %s\n", std::strerror(errno));
        if (out >= 0) ::close(out);
        ::close(in);
        continue;
      }
      // Both descriptors are closed when both directions have ended.
      auto pair = std::shared_ptr<int[]>(new int[2]{in, out}, [](int* fds) {
        ::close(fds[0]);
        ::close(fds[1]);
        delete[] fds;
      });
      std::thread([pair] { Pump(pair[0], pair[1]); }).detach();
      std::thread([pair] { Pump(pair[1], pair[0]); }).detach();
    }
  }
  static void Pump(int from, int to) {
    char buffer[64 * 1024];
    for (;;) {
      const ssize_t n = ::read(from, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      for (ssize_t done = 0; done < n;) {
        const ssize_t w = ::send(to, buffer + done, static_cast<size_t>(n - done), MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
          ::shutdown(from, SHUT_RD);
          return;
        }
        done += w;
      }
    }
    ::shutdown(to, SHUT_WR);
  }

  sockaddr_in m_Target{};
  sockaddr_in m_Source{};
  int m_Listener = -1;
  int m_Port = 0;
};

// The address of a "grpc://IPV4:PORT" host string.
sockaddr_in TargetOf(const std::string& host) {
  const std::string prefix = "grpc://";
  const size_t colon = host.rfind(':');
  sockaddr_in target{};
  target.sin_family = AF_INET;
  const std::string address = host.rfind(prefix, 0) == 0 && colon > prefix.size()
                                  ? host.substr(prefix.size(), colon - prefix.size())
                                  : std::string();
  const long port = colon == std::string::npos ? 0 : std::strtol(host.c_str() + colon + 1, nullptr, 10);
  if (inet_pton(AF_INET, address.c_str(), &target.sin_addr) != 1 || port <= 0 || port > 65535) {
    std::fprintf(stderr, "dadaz_cluster_load: --sources needs --host grpc://IPV4:PORT\n");
    std::exit(2);
  }
  target.sin_port = htons(static_cast<uint16_t>(port));
  return target;
}

struct Outcome {
  std::string User;
  std::string Session;
  int Calls = 0;
  int Errors = 0;
  bool Completed = false;
  bool WrongReply = false;
  std::string FirstError;
};

std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return text;
}

std::string Describe(const ErrorInfo& e) {
  char number[16];
  std::snprintf(number, sizeof number, "0x%08X", static_cast<uint32_t>(e.Number()));
  return OneLine(std::string(number) + " " + ToUtf8(e.Description()));
}

// A value as text, arrays element by element, so that two answers compare as a whole.
std::string Flatten(const Variant& value) {
  if (!value.IsArray()) return ToUtf8(CStr(value));
  std::string text = "[";
  for (const Variant& element : value.AsArray().Elements()) text += Flatten(element) + ",";
  return text + "]";
}

class LoadClient {
 public:
  LoadClient(const Options& options, int index, std::string host, const std::string& password, Gate& logons,
             Halfway& halfway)
      : m_Options(options),
        m_Index(index),
        m_Host(std::move(host)),
        m_Password(password),
        m_Logons(logons),
        m_Halfway(halfway) {
    m_Outcome.User = options.UserPrefix + std::to_string(options.FirstUser + index % options.Users);
  }

  // Runs on a thread of its own: the session values (HostString, the log-on) are per thread.
  Outcome Run() {
    Outcome outcome = Calls();
    if (!m_Arrived) m_Halfway.Arrive(false);
    return outcome;
  }

 private:
  Outcome Calls() {
    SharedServices::Instance().SetSessionValue(DefaultSessionHandle, u"HostString", Variant(FromUtf8(m_Host)));
    m_Client = std::make_shared<Client>();
    try {
      // A log-on whose call was lost with its host (it shows a message and answers False) is this
      // client's one error: it logs on once more, on whatever host the balancer chooses now.
      bool loggedOn = LogOn();
      if (!loggedOn) {
        ++m_Outcome.Errors;
        m_Outcome.FirstError = "the log-on was refused";
        loggedOn = LogOn();
      }
      if (!loggedOn) return Fail("the log-on was refused again");
      m_Outcome.Session = ToUtf8(m_Client->StringCode());
      CreateObjects();
    } catch (const ErrorInfo& e) {
      return Fail("log-on: " + Describe(e));
    }
    for (int call = 0; call < m_Options.Calls;) {
      try {
        if (!Call(call)) return m_Outcome;  // a wrong reply: stop at once
        ++call;
        m_Outcome.Calls = call;
        if (call == m_Options.KillAfterCall) {
          m_Arrived = true;
          m_Halfway.Arrive(true);
        }
      } catch (const ErrorInfo& e) {
        if (++m_Outcome.Errors > 1) return Fail("second error: " + Describe(e));
        m_Outcome.FirstError = Describe(e);
        try {
          CreateObjects();  // on whatever host the session is routed to now
        } catch (const ErrorInfo& again) {
          return Fail("objects not created again: " + Describe(again));
        }
      }
    }
    m_Outcome.Completed = true;
    return m_Outcome;
  }

  // One log-on, at most as many at once as the gate lets through.
  bool LogOn() {
    m_Logons.Enter();
    try {
      const bool loggedOn = m_Client->ERPLogin(FromUtf8(m_Host), FromUtf8(m_Outcome.User), FromUtf8(m_Password));
      m_Logons.Leave();
      return loggedOn;
    } catch (...) {
      m_Logons.Leave();
      throw;
    }
  }

  Outcome Fail(const std::string& why) {
    if (m_Outcome.FirstError.empty())
      m_Outcome.FirstError = why;
    else
      m_Outcome.FirstError += "; " + why;
    return m_Outcome;
  }

  void CreateObjects() {
    m_Orders = m_Client->CreateServerObject(u"Demo.OrderServer");
    m_Rights = m_Client->CreateServerObject(progid::kPrivateServer);
    if (m_Orders == nullptr || m_Rights == nullptr) throw ErrorInfo(429, u"cluster_load", u"no server object");
  }

  // One call; false when the reply was not the one this client asked for.
  bool Call(int call) {
    Client& c = *m_Client;
    if (call % 4 == 3) {
      c.ClientInitilize();
      c.SendParam(Variant(u"ProjectName"), Variant(u"LOAD"));
      c.SendParam(Variant(u"UserName"), Variant(FromUtf8(m_Outcome.User)));
      c.GetParams(CallByName(m_Rights, u"UserRight2", CallKind::Method, {c.SendParams()}));
      if (!c.IsSuccess(1)) throw ErrorInfo(c.ErrorCode(), u"UserRight2", c.ErrorMsg());
      const std::string answer = Flatten(c.GetParam(Variant(u"ResultArray")));
      if (m_Rights0.empty()) m_Rights0 = answer;
      if (answer != m_Rights0) return Wrong("UserRight2 answered " + answer + " after " + m_Rights0);
      return true;
    }
    // Order numbers of client i: i + 1, i + 1 + N, i + 1 + 2N, ... never another client's.
    const int32_t orderNo = static_cast<int32_t>((m_Index + int64_t{call} * m_Options.Clients) % kOrderCount) + 1;
    c.ClientInitilize();
    c.SendParam(Variant(u"OrderNo"), Variant(orderNo));
    c.GetParams(CallByName(m_Orders, u"GetOrder", CallKind::Method, {c.SendParams()}));
    if (!c.IsSuccess(1)) throw ErrorInfo(c.ErrorCode(), u"GetOrder", c.ErrorMsg());
    Cursor row;
    row.ICursor(c.GetParam(Variant(u"Row")));
    const int32_t got = CLng(row.Value(Variant(u"ORDER_NO")));
    if (got != orderNo) return Wrong("GetOrder " + std::to_string(orderNo) + " answered order " + std::to_string(got));
    return true;
  }

  bool Wrong(const std::string& what) {
    m_Outcome.WrongReply = true;
    Fail("wrong reply: " + what);
    return false;
  }

  const Options& m_Options;
  const int m_Index;
  const std::string m_Host;
  const std::string& m_Password;
  Gate& m_Logons;
  Halfway& m_Halfway;
  bool m_Arrived = false;
  std::shared_ptr<Client> m_Client;
  ObjectRef m_Orders;
  ObjectRef m_Rights;
  std::string m_Rights0;
  Outcome m_Outcome;
};

long Number(const std::string& option, const char* text, long low, long high) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (*text == '\0' || *end != '\0' || value < low || value > high) {
    std::fprintf(stderr, "dadaz_cluster_load: %s takes a number from %ld to %ld\n", option.c_str(), low, high);
    std::exit(2);
  }
  return value;
}

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (i + 1 >= argc) {
      std::fprintf(stderr, "dadaz_cluster_load: %s needs a value\n", option.c_str());
      std::exit(2);
    }
    const char* value = argv[++i];
    if (option == "--host")
      o.Host = value;
    else if (option == "--user-prefix")
      o.UserPrefix = value;
    else if (option == "--users")
      o.Users = static_cast<int>(Number(option, value, 1, 1000));
    else if (option == "--first-user")
      o.FirstUser = static_cast<int>(Number(option, value, 0, 1000000));
    else if (option == "--logons")
      o.Logons = static_cast<int>(Number(option, value, 1, 1000));
    else if (option == "--clients")
      o.Clients = static_cast<int>(Number(option, value, 1, 1000));
    else if (option == "--calls")
      o.Calls = static_cast<int>(Number(option, value, 1, 1000000));
    else if (option == "--sources")
      o.Sources = static_cast<int>(Number(option, value, 0, 250));
    else if (option == "--kill-pid")
      o.KillPid = static_cast<pid_t>(Number(option, value, 2, 1L << 30));
    else if (option == "--kill-after-call")
      o.KillAfterCall = static_cast<int>(Number(option, value, 1, 1000000));
    else {
      std::fprintf(stderr, "dadaz_cluster_load: unknown option %s\n", option.c_str());
      std::exit(2);
    }
  }
  if (o.Host.empty()) {
    std::fprintf(stderr, "dadaz_cluster_load: --host is required\n");
    std::exit(2);
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = Parse(argc, argv);
  std::string password;
  if (!std::getline(std::cin, password) || password.empty()) {
    std::fprintf(stderr, "dadaz_cluster_load: no password on standard input\n");
    return 2;
  }
  auto host = std::make_shared<QuietHost>();
  SetHost(host);

  Halfway halfway(options.Clients);
  Gate logons(options.Logons);
  std::vector<Outcome> outcomes(static_cast<size_t>(options.Clients));
  std::vector<std::string> hosts(static_cast<size_t>(options.Clients), options.Host);
  if (options.Sources > 0) {
    const sockaddr_in target = TargetOf(options.Host);
    std::vector<std::string> relays;
    for (int s = 0; s < options.Sources; ++s) {
      relays.push_back(SourceRelay(target, "127.0.0." + std::to_string(2 + s)).HostString());
    }
    for (size_t i = 0; i < hosts.size(); ++i) hosts[i] = relays[i % relays.size()];
  }
  std::vector<std::thread> threads;
  for (int i = 0; i < options.Clients; ++i) {
    threads.emplace_back([&, i] {
      outcomes[static_cast<size_t>(i)] =
          LoadClient(options, i, hosts[static_cast<size_t>(i)], password, logons, halfway).Run();
    });
  }
  std::thread killer;
  if (options.KillPid != 0 && options.KillAfterCall > 0) {
    killer = std::thread([&] {
      const bool all = halfway.Release();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      kill(options.KillPid, SIGKILL);
      std::printf("killed pid %d with SIGKILL %s\n", static_cast<int>(options.KillPid),
                  all ? "while every client was at its calls" : "(not every client got halfway)");
    });
  }
  for (std::thread& t : threads) t.join();
  if (killer.joinable()) killer.join();

  int completed = 0, recovered = 0, failed = 0, wrong = 0;
  for (size_t i = 0; i < outcomes.size(); ++i) {
    const Outcome& o = outcomes[i];
    std::printf("client %zu user %s session %s calls %d errors %d first-error %s\n", i, o.User.c_str(),
                o.Session.empty() ? "-" : o.Session.c_str(), o.Calls, o.Errors,
                o.FirstError.empty() ? "-" : o.FirstError.c_str());
    if (o.WrongReply) ++wrong;
    if (!o.Completed)
      ++failed;
    else if (o.Errors > 0)
      ++recovered;
    else
      ++completed;
  }
  std::printf("summary clients %d completed %d recovered %d failed %d wrong-replies %d\n", options.Clients, completed,
              recovered, failed, wrong);
  if (const std::string last = host->Last(); !last.empty()) std::printf("last message: %s\n", OneLine(last).c_str());
  SetHost(nullptr);
  return failed == 0 && wrong == 0 ? 0 : 1;
}
