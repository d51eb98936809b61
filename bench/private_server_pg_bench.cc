// The private server on PostgreSQL against the same server on SQLite, in the same run and on the
// same data: an uncached GetUserRight (every question misses the Client's cache and asks UserRight2
// of an in-process server object), a failed log-on and a successful one.
//
// Log-ons are measured whole, with the Argon2id check at the server's interactive cost, and their
// database part alone: the Store calls a log-on makes (reserve the attempt, find the user; for a
// success also give the count back and open the session). BM_Argon2idCheck is the hash alone. The
// counter "vs_sqlite" of a PostgreSQL case is its time over the SQLite case's of the same name.
//
// BM_RightsOfKey asks the Store alone for the rights of keys of 4, 32 and 256 rights; the largest
// size prints "growth_exponent", the slope of time over rights between the smallest and largest.
//
// Arg 0 is SQLite, arg 1 PostgreSQL, on a scratch server this program starts with
// scripts/pg-scratch.sh and stops at exit; without PostgreSQL its cases are skipped with a message.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dadaz/client/client.h"
#include "dadaz/common/convert.h"
#include "dadaz/packet/pack.h"
#include "dadaz/services/class_registry.h"
#include "dadaz/services/shared_services.h"
#include "dadaz/testing/temp_dir.h"
#include "private_server/password.h"
#include "private_server/private_server.h"
#include "private_server/store.h"
#include "private_server/testing/logon_request.h"

#ifndef DADAZ_PG_SCRATCH_SCRIPT
#error "DADAZ_PG_SCRATCH_SCRIPT names scripts/pg-scratch.sh"
#endif

namespace dadaz {
namespace {

using namespace private_server;
using private_server::testing::LogOnRequest;

// More keys than the Client's cache holds (21), so that every question misses it.
constexpr int kKeys = 64;
constexpr const char* kPassword = "correct horse";
constexpr int kGrowthSizes[] = {4, 32, 256};

// Built by appending: g++ 12 at -O3 warns falsely (-Wrestrict) on "K" + std::to_string(k).
std::string Named(const char* prefix, int64_t n) {
  std::string name(prefix);
  name.append(std::to_string(n));
  return name;
}

std::string KeyName(int k) { return Named("K", k); }

double WallClock() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Runs the scratch-server script; its output without the final newline.
std::string RunScript(const std::string& args, int* exit) {
  FILE* pipe = popen(("'" DADAZ_PG_SCRATCH_SCRIPT "' " + args).c_str(), "r");
  std::string out;
  *exit = -1;
  if (pipe == nullptr) return out;
  char buffer[512];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int status = pclose(pipe);
  *exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The two databases with the same users, rights and costs.
class Databases {
 public:
  static Databases& Get() {
    static Databases d;
    return d;
  }
  ~Databases() {
    int exit = 0;
    if (!m_PgFile.empty()) RunScript("stop-tmp '" + m_PgFile + "'", &exit);
  }
  // "" when the back end is not available here; Why() says why.
  const std::string& Location(int backend) const { return backend == 0 ? m_Sqlite : m_Pg; }
  const std::string& Why() const { return m_Why; }

 private:
  Databases() {
    m_Sqlite = m_Dir.Path() + "/private.db";
    Fill(m_Sqlite);
    m_PgFile = m_Dir.Path() + "/pg.dir";
    int exit = 0;
    const std::string uri = RunScript("start-tmp '" + m_PgFile + "' --watch " + std::to_string(getpid()), &exit);
    if (exit != 0 || uri.empty()) {
      m_Why = exit == 77 ? "PostgreSQL is not installed: the PostgreSQL cases are skipped"
                         : "the scratch PostgreSQL server did not start: the PostgreSQL cases are skipped";
      m_PgFile.clear();
      return;
    }
    m_Pg = uri;
    Fill(m_Pg);
  }

  static void Fill(const std::string& location) {
    auto store = OpenStore(location, StoreUse::Create);
    store->AddUser("alice", "Alice", HashPassword(kPassword, PasswordLimits::Interactive()), false);
    for (const bool granted : {true, false}) {
      RightsChange change{.UserId = "alice", .AllRights = {}, .Rights = {}, .Granted = granted, .Form = RightsForm::Text};
      for (int k = 0; k < kKeys; ++k) {
        for (const char* right : granted ? std::vector<const char*>{"R2", "R4"} : std::vector<const char*>{"R1", "R3"}) {
          change.Rights.emplace_back(KeyName(k), right);
        }
      }
      store->ChangeRights(change);
    }
    for (const int size : kGrowthSizes) {
      RightsChange change{.UserId = "alice", .AllRights = {}, .Rights = {}, .Granted = true, .Form = RightsForm::Text};
      for (int r = 0; r < size; ++r) change.Rights.emplace_back(Named("G", size), Named("R", r));
      store->ChangeRights(change);
    }
  }

  dadaz::testing::TempDir m_Dir{"dadaz-pg-bench"};
  std::string m_Sqlite, m_Pg, m_PgFile, m_Why;
};

// The SQLite figure of each case, for the PostgreSQL case's ratio.
std::map<std::string, double> g_SqliteNs;

// Times the loop itself, so that the ratio compares like with like.
class Timing {
 public:
  Timing(benchmark::State& state, const char* name) : m_State(state), m_Name(name) {}
  ~Timing() {
    if (m_State.iterations() == 0 || m_State.error_occurred()) return;
    const double ns =
        m_Recorded > 0 ? m_Recorded
                       : std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - m_Start).count() /
                             static_cast<double>(m_State.iterations());
    if (m_State.range(0) == 0) {
      g_SqliteNs[m_Name] = ns;
    } else if (g_SqliteNs.contains(m_Name)) {
      m_State.counters["vs_sqlite"] = ns / g_SqliteNs[m_Name];
    }
  }
  void Start() { m_Start = std::chrono::steady_clock::now(); }
  // Takes a figure measured elsewhere instead of the object's own span.
  void Record(double ns) {
    m_Recorded = ns;
  }

 private:
  benchmark::State& m_State;
  std::string m_Name;
  std::chrono::steady_clock::time_point m_Start;
  double m_Recorded = 0;
};

// The location of the case's back end, or "" after skipping the case.
std::string LocationOf(benchmark::State& state) {
  Databases& d = Databases::Get();
  const std::string& location = d.Location(static_cast<int>(state.range(0)));
  state.SetLabel(state.range(0) == 0 ? "SQLite" : "PostgreSQL");
  if (location.empty()) state.SkipWithError(d.Why().c_str());
  return location;
}

void Register(const std::string& location) {
  PrivateServerSettings settings;
  settings.Database = location;
  settings.Log = [](const std::string&) {};
  RegisterPrivateServer(settings);
}

AttemptRules Rules() {
  const PrivateServerSettings s;
  return AttemptRules{s.Backoff, s.PeerBackoff, s.MaxFailureRows};
}

void BM_UncachedGetUserRight(benchmark::State& state) {
  const std::string location = LocationOf(state);
  if (location.empty()) return;
  Register(location);
  SharedServices::Instance().Reset();
  Client client;
  if (!client.ERPLogin(u"bench", u"alice", FromUtf8(kPassword))) {
    state.SkipWithError("log-on failed");
    return;
  }
  std::vector<String> names;
  for (int k = 0; k < kKeys; ++k) names.push_back(FromUtf8(KeyName(k).append(".R2")));
  size_t next = 0;
  Timing timing(state, "GetUserRight");
  timing.Start();
  for (auto _ : state) {
    String question = names[next];
    if (!client.GetUserRight(question)) state.SkipWithError("a granted right was refused");
    next = next + 1 == names.size() ? 0 : next + 1;
  }
}
BENCHMARK(BM_UncachedGetUserRight)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

void BM_FailedLogOn(benchmark::State& state) {
  const std::string location = LocationOf(state);
  if (location.empty()) return;
  Register(location);
  ObjectRef server = CreateObject(kProgId);
  static int64_t n = 0;
  Timing timing(state, "FailedLogOn");
  timing.Start();
  for (auto _ : state) {
    // A made-up id each time, so the back-off never turns an attempt away unchecked.
    const String user = FromUtf8(Named("ghost-", n++));
    Pack reply;
    reply.InParam(CallByName(server, u"ServerCheck", CallKind::Method, {LogOnRequest(u"{B2}", user, u"guess")}));
    if (reply.ErrCode() != 0) state.SkipWithError("the failed log-on was not checked");
  }
}
BENCHMARK(BM_FailedLogOn)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SuccessfulLogOn(benchmark::State& state) {
  const std::string location = LocationOf(state);
  if (location.empty()) return;
  Register(location);
  ObjectRef server = CreateObject(kProgId);
  Timing timing(state, "SuccessfulLogOn");
  timing.Start();
  for (auto _ : state) {
    Pack reply;
    reply.InParam(
        CallByName(server, u"ServerCheck", CallKind::Method, {LogOnRequest(u"{B3}", u"alice", FromUtf8(kPassword))}));
    if (reply.ErrCode() != 0) state.SkipWithError("the log-on failed");
  }
}
BENCHMARK(BM_SuccessfulLogOn)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The database part of a failed log-on: the attempt reserved (a new count) and the user looked up.
void BM_FailedLogOnDatabasePart(benchmark::State& state) {
  const std::string location = LocationOf(state);
  if (location.empty()) return;
  auto store = OpenStore(location, StoreUse::Serve);
  const AttemptRules rules = Rules();
  // A new id for every attempt of every run of the case: none is ever counted twice.
  static int64_t n = 0;
  Timing timing(state, "FailedLogOnDatabasePart");
  timing.Start();
  for (auto _ : state) {
    const std::string user = Named("phantom-", n++);
    if (store->ReserveAttempt(user, "", WallClock(), rules).Outcome != Reservation::Verdict::Check) {
      state.SkipWithError("the attempt was refused");
    }
    benchmark::DoNotOptimize(store->FindUser(user));
  }
}
BENCHMARK(BM_FailedLogOnDatabasePart)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The database part of a successful log-on: reservation, look-up, the count given back, the
// session opened.
void BM_SuccessfulLogOnDatabasePart(benchmark::State& state) {
  const std::string location = LocationOf(state);
  if (location.empty()) return;
  auto store = OpenStore(location, StoreUse::Serve);
  const AttemptRules rules = Rules();
  Timing timing(state, "SuccessfulLogOnDatabasePart");
  timing.Start();
  for (auto _ : state) {
    const double now = WallClock();
    if (store->ReserveAttempt("alice", "", now, rules).Outcome != Reservation::Verdict::Check) {
      state.SkipWithError("the attempt was refused");
    }
    benchmark::DoNotOptimize(store->FindUser("alice"));
    store->AttemptSucceeded("alice", "");
    benchmark::DoNotOptimize(store->OpenSession("{B4}", "alice", SessionPeer{}, now, 3600));
  }
}
BENCHMARK(BM_SuccessfulLogOnDatabasePart)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The rights of one key with one user's grants, from the Store, at several numbers of rights.
void BM_RightsOfKey(benchmark::State& state) {
  const std::string location = LocationOf(state);
  if (location.empty()) return;
  auto store = OpenStore(location, StoreUse::Serve);
  const int size = static_cast<int>(state.range(1));
  const std::string key = Named("G", size);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const auto rights = store->RightsOf(key, "alice");
    if (!rights || rights->Rights.size() != static_cast<size_t>(size)) state.SkipWithError("wrong rights");
    benchmark::DoNotOptimize(rights);
  }
  if (state.iterations() == 0 || state.error_occurred()) return;
  const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
                    static_cast<double>(state.iterations());
  static std::map<std::pair<int64_t, int>, double> timings;
  timings[{state.range(0), size}] = ns;
  const int smallest = kGrowthSizes[0];
  if (size != smallest && timings.contains({state.range(0), smallest})) {
    state.counters["growth_exponent"] =
        std::log(ns / timings[{state.range(0), smallest}]) / std::log(static_cast<double>(size) / smallest);
  }
  Timing(state, (Named("RightsOfKey", size)).c_str()).Record(ns);
}
BENCHMARK(BM_RightsOfKey)
    ->ArgsProduct({{0, 1}, {kGrowthSizes[0], kGrowthSizes[1], kGrowthSizes[2]}})
    ->Unit(benchmark::kMicrosecond);

// The Argon2id check of one log-on at the server's interactive cost, without any database.
void BM_Argon2idCheck(benchmark::State& state) {
  const std::string hash = HashPassword(kPassword, PasswordLimits::Interactive());
  for (auto _ : state) benchmark::DoNotOptimize(VerifyPassword("wrong horse", hash));
}
BENCHMARK(BM_Argon2idCheck)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dadaz
