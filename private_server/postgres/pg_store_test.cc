// What only the PostgreSQL Store has to show: its schema in a shared database, the state every host
// sees at once, and its behaviour when the server goes away. Everything else is the shared table.
#include "private_server/postgres/pg_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

#include "dadaz/common/convert.h"
#include "dadaz/packet/pack.h"
#include "dadaz/services/call_context.h"
#include "dadaz/services/class_registry.h"
#include "dadaz/testing/raised.h"
#include "dadaz/testing/run_process.h"
#include "private_server/errors.h"
#include "private_server/password.h"
#include "private_server/testing/logon_request.h"
#include "private_server/testing/pg_scratch_server.h"
#include "private_server/private_server.h"

namespace dadaz::private_server {
namespace {

using dadaz::testing::ErrorNumberAndText;
using testing::ScratchPostgres;
using testing::WithParameter;

// Fixture for the tests that share one server. Each test takes its own URI in SetUp, so a test may
// create, drop or alter tables there while the others still start from an empty schema.
class PgStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DADAZ_REQUIRE_POSTGRES(server);
    m_Uri = server->FreshSchemaUri();
  }
  std::string m_Uri;
};

// Eight threads open the same empty schema with StoreUse::Create at once. The openers that lose
// the race must succeed too, and the version table must end with one row: had two creators each
// added theirs, the row count below would be 2.
TEST_F(PgStoreTest, TheSchemaIsVersionedAndMadeOnceWhateverTheRace) {
  constexpr int kOpeners = 8;
  std::atomic<int> failures{0};
  std::vector<std::thread> openers;
  for (int i = 0; i < kOpeners; ++i) {
    openers.emplace_back([&] {
      // An exception that leaves a thread's function ends the whole process, so the error is
      // caught here and turned into a test failure.
      try {
        OpenStore(m_Uri, StoreUse::Create);
      } catch (const ErrorInfo& e) {
        ++failures;
        ADD_FAILURE() << e.what();
      }
    });
  }
  // The threads use failures and m_Uri by reference, so all are joined before the count is read
  // and before either goes out of scope.
  for (std::thread& t : openers) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(OpenStore(m_Uri, StoreUse::Serve)->SchemaVersion(), kSchemaVersion);
  PgConnection c(m_Uri);
  const PgStatement rows{"rows", "SELECT application, version FROM schema_version", true};
  PgResult r = c.Run(rows);
  ASSERT_EQ(r.Rows(), 1);
  EXPECT_EQ(r.Text(0, 0), "DZPS");
}

TEST_F(PgStoreTest, ADatabaseWithoutTheSchemaOrWithAnotherIsRefused) {
  // Nothing there yet: the server and administration refuse; creation is for `user init`.
  for (StoreUse use : {StoreUse::Serve, StoreUse::Administer}) {
    const auto [number, text] = ErrorNumberAndText([&] { OpenStore(m_Uri, use); });
    EXPECT_EQ(number, kErrStorage);
    EXPECT_NE(text.find("dadaz user init"), std::string::npos) << text;
    EXPECT_EQ(text.find("passfile"), std::string::npos) << "the URI is shown redacted: " << text;
  }
  PgConnection c(m_Uri);
  struct Case {
    const char* Sql;
    const char* Says;
  };
  // The cases build on each other and must run in this order: the first leaves a foreign users
  // table, the second swaps it for a version table of application XYZW, the third turns that same
  // row into DZPS at version 99.
  const Case cases[] = {
      {"CREATE TABLE users(name text)", "another program"},
      {"DROP TABLE users; CREATE TABLE schema_version(application text, version integer); "
       "INSERT INTO schema_version VALUES('XYZW', 2)",
       "not a private server database"},
      {"UPDATE schema_version SET application = 'DZPS', version = 99", "newer version"},
  };
  for (const Case& k : cases) {
    c.Exec(k.Sql);
    // Even StoreUse::Create, which may make tables in an empty schema, has to refuse a schema that
    // already holds something else.
    const auto [number, text] = ErrorNumberAndText([&] { OpenStore(m_Uri, StoreUse::Create); });
    EXPECT_EQ(number, kErrStorage) << k.Sql;
    EXPECT_NE(text.find(k.Says), std::string::npos) << text;
  }
}

TEST_F(PgStoreTest, CountsAndSessionsAreSharedByEveryHostAtOnce) {
  auto hostA = OpenStore(m_Uri, StoreUse::Create);
  auto hostB = OpenStore(m_Uri, StoreUse::Serve);
  hostA->AddUser("alice", "Alice", "h", false);
  // Three attempts are free, then the user waits 60 seconds. Hosts A, B and A reserve one each, so
  // the fourth is refused on B, and at now + 30 A still refuses because only half of the delay has
  // passed.
  const AttemptRules rules{BackoffPolicy{.FreeAttempts = 3, .FirstDelay = 60}, BackoffPolicy{}, 1000};
  // Time is passed in as a plain number, so the back-off is tested without waiting.
  const double now = 5000;
  for (int i = 0; i < 3; ++i) {
    Store& host = i % 2 == 0 ? *hostA : *hostB;
    EXPECT_EQ(host.ReserveAttempt("ALICE", "", now, rules).Outcome, Reservation::Verdict::Check) << i;
  }
  EXPECT_EQ(hostB->ReserveAttempt("alice", "", now, rules).Outcome, Reservation::Verdict::UserWaits);
  EXPECT_EQ(hostA->ReserveAttempt("alice", "", now + 30, rules).Outcome, Reservation::Verdict::UserWaits);
  // The count stays at 3 after five calls: the two refused reservations add nothing, and a
  // reservation counts as a failure although no password was checked.
  EXPECT_EQ(hostA->FailuresOf("alice", now, 86400).Count, 3);

  const SessionPeer peer{"", "ipv4:127.0.0.1"};
  ASSERT_TRUE(hostA->OpenSession("{S1}", "alice", peer, now, 3600));
  const auto seen = hostB->FindSession("{S1}", now, 3600);
  ASSERT_TRUE(seen) << "a session opened on one host is valid on another at once";
  EXPECT_EQ(seen->UserKey, "alice");
  EXPECT_EQ(seen->OpenedBy, peer);
  hostB->CloseSession("{S1}", "alice", peer);
  EXPECT_FALSE(hostA->FindSession("{S1}", now, 3600));
}

// The private server registered on a database: a log-on and what it answers.
struct LogOnReply {
  int32_t Code;
  String Message;
  // True only for a Boolean result that is true; a result of another type reads as not verified.
  bool Verified;
};

// Goes through the class registry and a request packet as a client does, so a failed call comes
// back as an error code and message in the reply, not as an exception.
LogOnReply LogOn(const String& guid, const String& user, const String& password) {
  Pack reply;
  reply.InParam(CallByName(CreateObject(kProgId), u"ServerCheck", CallKind::Method,
                           {testing::LogOnRequest(guid, user, password)}));
  const Variant result = reply.GetInParam(u"result", u"Test", Variant(false));
  return {reply.ErrCode(), reply.ErrMsg(), result.Type() == VarType::Boolean && result.AsBoolean()};
}

PrivateServerSettings SettingsFor(const std::string& uri) {
  PrivateServerSettings settings;
  settings.Database = uri;
  settings.Limits = PasswordLimits::Minimum();
  // A Log that is set takes both the log and the audit lines, so this empty one keeps them out of
  // the process's log.
  settings.Log = [](const std::string&) {};
  return settings;
}

TEST_F(PgStoreTest, RemoteCallersAreToldOnlyThatStorageFailed) {
  OpenStore(m_Uri, StoreUse::Create)->AddUser("alice", "Alice", HashPassword("wonder", PasswordLimits::Minimum()), false);
  RegisterPrivateServer(SettingsFor(m_Uri));
  ASSERT_TRUE(LogOn(u"{G}", u"alice", u"wonder").Verified);
  // Dropped through a separate connection after a log-on has succeeded, so the failure arises
  // inside a later call and not at registration.
  PgConnection(m_Uri).Exec("DROP TABLE sessions");

  // No call scope is active yet, so Fail hands over the full description, with the database named
  // in redacted form.
  const LogOnReply local = LogOn(u"{G}", u"alice", u"wonder");
  EXPECT_EQ(local.Code, kErrStorage);
  EXPECT_FALSE(local.Verified);
  EXPECT_NE(local.Message.find(FromUtf8(RedactedUri(m_Uri))), String::npos) << ToUtf8(local.Message);
  EXPECT_EQ(local.Message.find(u"passfile"), String::npos) << ToUtf8(local.Message);
  const CallContext call{u"", u"", "ipv4:10.3.3.3:40000", ""};
  // From here to the end of the test CurrentCall() is set, which makes Fail shorten the message.
  // The local log-on therefore has to come first.
  CallScope scope(call);
  const LogOnReply remote = LogOn(u"{G}", u"alice", u"wonder");
  EXPECT_EQ(remote.Code, kErrStorage);
  EXPECT_EQ(remote.Message, u"storage error");
  // The registry belongs to the process, so the class would otherwise outlast this test with its
  // database.
  UnregisterClass(kProgId);
}

// Uses a private server because it restarts and stops it, which would break tests on a shared one.
TEST(PgServerRestartTest, LogOnsGoOnAcrossARestartAndFailClearlyWhileTheServerIsDown) {
  std::string dir, why;
  const std::string uri = ScratchPostgres::StartPrivate(&dir, &why);
  // Only a missing installation skips the test; any other failure to start fails it.
  if (uri.empty() && why.find("not installed") != std::string::npos) GTEST_SKIP() << why;
  ASSERT_FALSE(uri.empty()) << why;
  OpenStore(uri, StoreUse::Create)->AddUser("alice", "Alice", HashPassword("wonder", PasswordLimits::Minimum()), false);
  RegisterPrivateServer(SettingsFor(uri));
  EXPECT_TRUE(LogOn(u"{R1}", u"alice", u"wonder").Verified);

  // The pooled connections the server keeps are ended by the restart; no log-on notices.
  ScratchPostgres::Restart(dir);
  const LogOnReply after = LogOn(u"{R1}", u"alice", u"wonder");
  EXPECT_EQ(after.Code, 0) << ToUtf8(after.Message);
  EXPECT_TRUE(after.Verified);

  // A database that cannot be reached is a storage error, never a verdict on the password.
  ScratchPostgres::Stop(dir);
  // The right and the wrong password must get the same storage error, which shows that neither was
  // judged.
  for (const char16_t* password : {u"wonder", u"guess"}) {
    const LogOnReply down = LogOn(u"{R2}", u"alice", password);
    EXPECT_EQ(down.Code, kErrStorage) << ToUtf8(String(password));
    EXPECT_FALSE(down.Verified);
    EXPECT_NE(down.Message.find(u"cannot reach the database"), String::npos) << ToUtf8(down.Message);
  }
  UnregisterClass(kProgId);
}

// Runs the dadaz command with input on its standard input; Out holds its standard output and error.
dadaz::testing::ProcessResult Dadaz(std::vector<std::string> args, const std::string& input = "") {
  dadaz::testing::ProcessResult r = dadaz::testing::RunProcess(DADAZ_CLI_PROGRAM, std::move(args), input,
                                                               std::filesystem::current_path().string(), {});
  r.Out += r.Err;
  return r;
}

// The commands run in sequence on one database, each relying on the one before; the Store then
// reads back what they left.
TEST_F(PgStoreTest, TheUserCommandsAdministerAPostgresDatabase) {
  const std::string& db = m_Uri;
  const auto init = Dadaz({"user", "init", "--db", db});
  ASSERT_EQ(init.Exit, 0) << init.Out;
  EXPECT_NE(init.Out.find("database ready: " + RedactedUri(m_Uri)), std::string::npos) << init.Out;
  ASSERT_EQ(Dadaz({"user", "add", "--db", db, "alice", "--name", "Alice Example"}, "wonder").Exit, 0);
  EXPECT_EQ(Dadaz({"user", "add", "--db", db, "ALICE"}, "other").Exit, 1) << "user ids are unique without regard to case";
  ASSERT_EQ(Dadaz({"user", "grant", "--db", db, "alice", "SALES.VIEW", "SALES.EDIT"}).Exit, 0);
  ASSERT_EQ(Dadaz({"user", "revoke", "--db", db, "alice", "SALES.EDIT"}).Exit, 0);
  ASSERT_EQ(Dadaz({"user", "passwd", "--db", db, "alice"}, "looking-glass").Exit, 0);
  const auto list = Dadaz({"user", "list", "--db", db});
  ASSERT_EQ(list.Exit, 0) << list.Out;
  EXPECT_NE(list.Out.find("Alice Example"), std::string::npos) << list.Out;
  EXPECT_NE(list.Out.find("SALES.VIEW"), std::string::npos) << list.Out;

  auto store = OpenStore(m_Uri, StoreUse::Serve);
  const auto alice = store->FindUser("alice");
  ASSERT_TRUE(alice);
  // The hash must match the password set last, so passwd has replaced the one given to add.
  EXPECT_TRUE(VerifyPassword("looking-glass", alice->PasswordHash));
  const auto rights = store->RightsOf("SALES", "alice");
  ASSERT_TRUE(rights);
  // Revoking deletes the grant but keeps the right defined, so both rights are listed. They come
  // in order of definition: VIEW at position 1, granted, then EDIT at position 2, not granted.
  ASSERT_EQ(rights->Rights.size(), 2u);
  EXPECT_TRUE(rights->Rights[0].Granted);
  EXPECT_FALSE(rights->Rights[1].Granted);

  // A password written into the URI by the administrator is never repeated.
  std::string wrong = m_Uri;
  // Replaces the six characters of "dadaz@" to put a wrong password after the user name; the next
  // line cuts off the URI's parameters.
  wrong.replace(wrong.find("dadaz@"), 6, "dadaz:Sekrit99@");
  wrong = wrong.substr(0, wrong.find('?'));
  const auto refused = Dadaz({"user", "list", "--db", wrong});
  EXPECT_EQ(refused.Exit, 1) << refused.Out;
  EXPECT_NE(refused.Out.find("password authentication failed"), std::string::npos) << refused.Out;
  EXPECT_EQ(refused.Out.find("Sekrit99"), std::string::npos) << refused.Out;
}
}  // namespace
}  // namespace dadaz::private_server
