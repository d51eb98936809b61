// Uncached rights questions to an in-process private server on a SQLite database, against an
// anchor that runs the same queries through SQLite's C interface with statements prepared once and
// builds the same rights text. Both answer questions about 1,000 keys of 4 rights each, in turn, so
// that every question of the Client misses its cache. The counter "ratio" of the library's cases
// is their time per question over the anchor's, measured in the same run.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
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

namespace dadaz {
namespace {

constexpr int kKeys = 1000;

// Built by appending: g++ 12 at -O3 warns falsely (-Wrestrict) on "K" + std::to_string(k).
std::string KeyName(int k, const char* prefix = "K") {
  std::string name(prefix);
  name.append(std::to_string(k));
  return name;
}

// One database for every case: alice holds R2 and R4 of each key; a session {BENCH} is hers.
struct Database {
  testing::TempDir Dir{"dadaz-bench"};
  std::string Path = Dir.Path() + "/private.db";

  Database() {
    auto store = private_server::OpenStore(Path, private_server::StoreUse::Create);
    store->AddUser("alice", "Alice", private_server::HashPassword("pw", private_server::PasswordLimits::Minimum()),
                   false);
    for (const bool granted : {true, false}) {
      private_server::RightsChange change{.UserId = "alice", .AllRights = {}, .Rights = {}, .Granted = granted,
                                          .Form = private_server::RightsForm::Text};
      for (int k = 0; k < kKeys; ++k) {
        for (const char* right : granted ? std::vector<const char*>{"R2", "R4"} : std::vector<const char*>{"R1", "R3"}) {
          change.Rights.emplace_back(KeyName(k), right);
        }
      }
      store->ChangeRights(change);
    }
    store->OpenSession("{BENCH}", "alice", {}, Now(), 1e9);
    private_server::PrivateServerSettings settings;
    settings.Database = Path;
    settings.Limits = private_server::PasswordLimits::Minimum();
    private_server::RegisterPrivateServer(settings);
  }
  static double Now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  }
};

Database& Shared() {
  static Database db;
  return db;
}

double g_AnchorNs = 0;


// The anchor: what a hand-written server would do per question with statements prepared once.
void BM_PreparedStatementsAnchor(benchmark::State& state) {
  Database& db = Shared();
  sqlite3* conn = nullptr;
  sqlite3_open_v2(db.Path.c_str(), &conn, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  auto prepare = [&](const char* sql) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v3(conn, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr);
    return s;
  };
  sqlite3_stmt* session = prepare("SELECT user_key FROM sessions WHERE guid = ?1 AND started >= ?2 AND started <= ?3");
  sqlite3_stmt* user = prepare("SELECT user_id, all_rights FROM users WHERE user_key = ?1");
  sqlite3_stmt* key = prepare("SELECT key_text, form FROM project_keys WHERE key_fold = ?1");
  sqlite3_stmt* rights = prepare(
      "SELECT r.right_name, r.position, g.user_key IS NOT NULL FROM rights r "
      "LEFT JOIN grants g ON g.key_fold = r.key_fold AND g.right_fold = r.right_fold AND g.user_key = ?2 "
      "WHERE r.key_fold = ?1 ORDER BY r.position");
  std::vector<std::string> keys;
  for (int k = 0; k < kKeys; ++k) keys.push_back(KeyName(k, "k"));
  size_t next = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const double now = Database::Now();
    sqlite3_bind_text(session, 1, "{BENCH}", -1, SQLITE_STATIC);
    sqlite3_bind_double(session, 2, now - 1e9);
    sqlite3_bind_double(session, 3, now);
    bool ok = sqlite3_step(session) == SQLITE_ROW;
    sqlite3_reset(session);
    sqlite3_bind_text(user, 1, "alice", -1, SQLITE_STATIC);
    ok = ok && sqlite3_step(user) == SQLITE_ROW;
    sqlite3_reset(user);
    const std::string& k = keys[next];
    sqlite3_bind_text(key, 1, k.data(), static_cast<int>(k.size()), SQLITE_STATIC);
    ok = ok && sqlite3_step(key) == SQLITE_ROW;
    sqlite3_reset(key);
    sqlite3_bind_text(rights, 1, k.data(), static_cast<int>(k.size()), SQLITE_STATIC);
    sqlite3_bind_text(rights, 2, "alice", -1, SQLITE_STATIC);
    std::u16string text;
    std::vector<std::u16string> names;
    while (sqlite3_step(rights) == SQLITE_ROW) {
      const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(rights, 0));
      names.emplace_back(name, name + sqlite3_column_bytes(rights, 0));
      text.push_back(sqlite3_column_int(rights, 2) != 0 ? u'1' : u'0');
    }
    sqlite3_reset(rights);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(text);
    next = next + 1 == keys.size() ? 0 : next + 1;
  }
  g_AnchorNs = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
               static_cast<double>(state.iterations());
  for (sqlite3_stmt* s : {session, user, key, rights}) sqlite3_finalize(s);
  sqlite3_close(conn);
}
BENCHMARK(BM_PreparedStatementsAnchor)->MinTime(1.0);

// UserRight2 called on the server object with a request packet, the reply read into a Pack.
void BM_UserRight2InProcess(benchmark::State& state) {
  Shared();
  ObjectRef server = CreateObject(private_server::kProgId);
  std::vector<String> keys;
  for (int k = 0; k < kKeys; ++k) keys.push_back(FromUtf8(KeyName(k)));
  size_t next = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    Pack request;
    request.ClearOutParam(Variant(u"{BENCH}"));
    request.SendOutParam(u"ProjectName", Variant(keys[next]));
    request.SendOutParam(u"UserName", Variant(u"alice"));
    Pack reply;
    reply.InParam(CallByName(server, u"UserRight2", CallKind::Method, {request.OutParam()}));
    if (reply.ErrCode() != 0) state.SkipWithError("UserRight2 failed");
    benchmark::DoNotOptimize(reply.GetInParam(u"ResultArray"));
    next = next + 1 == keys.size() ? 0 : next + 1;
  }
  const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
                    static_cast<double>(state.iterations());
  if (g_AnchorNs > 0) state.counters["ratio"] = ns / g_AnchorNs;
}
BENCHMARK(BM_UserRight2InProcess)->MinTime(1.0);

// GetUserRight of a logged-on Client whose every question misses its cache.
void BM_UncachedGetUserRight(benchmark::State& state) {
  Shared();
  SharedServices::Instance().Reset();
  Client client;
  if (!client.ERPLogin(u"bench", u"alice", u"pw")) state.SkipWithError("log-on failed");
  std::vector<String> names;
  for (int k = 0; k < kKeys; ++k) names.push_back(FromUtf8(KeyName(k).append(".R2")));
  size_t next = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    String question = names[next];
    benchmark::DoNotOptimize(client.GetUserRight(question));
    next = next + 1 == names.size() ? 0 : next + 1;
  }
  const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
                    static_cast<double>(state.iterations());
  if (g_AnchorNs > 0) state.counters["ratio"] = ns / g_AnchorNs;
}
BENCHMARK(BM_UncachedGetUserRight)->MinTime(1.0);

}  // namespace
}  // namespace dadaz
