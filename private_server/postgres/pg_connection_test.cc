#include "private_server/postgres/pg_connection.h"

#include <gtest/gtest.h>

#include <string>

#include "dadaz/common/ustring.h"
#include "dadaz/testing/raised.h"
#include "private_server/errors.h"
#include "private_server/testing/pg_scratch_server.h"
#include "private_server/store.h"

namespace dadaz::private_server {
namespace {

using dadaz::testing::ErrorNumberAndText;
using testing::ScratchPostgres;
using testing::WithParameter;

TEST(PgUriTest, OnlyAPostgresUriSelectsPostgres) {
  EXPECT_TRUE(IsPostgresLocation("postgresql://h/db"));
  EXPECT_TRUE(IsPostgresLocation("postgres://h/db"));
  EXPECT_FALSE(IsPostgresLocation("/srv/erp/private.db"));
  EXPECT_FALSE(IsPostgresLocation("postgresql.db"));
  EXPECT_FALSE(IsPostgresLocation("host=h dbname=db"));
  // Messages name a URI the way RedactedUri shows it, and a file by its path.
  EXPECT_EQ(LocationForMessages("postgresql://erp:s3cret@db:5433/erp?passfile=/x"), "postgresql://erp@db:5433/erp");
  EXPECT_EQ(LocationForMessages("/srv/erp/private.db"), "/srv/erp/private.db");
}

TEST(PgUriTest, RedactionShowsWhereButNeverTheSecret) {
  struct Case {
    const char* Uri;
    const char* Shown;
  };
  const Case cases[] = {
      {"postgresql://erp:s3cret@db.example:5433/erp", "postgresql://erp@db.example:5433/erp"},
      {"postgres://erp:s3cret@db1:5432,db2:5433/erp?sslmode=require&password=s3cret",
       "postgresql://erp@db1:5432,db2:5433/erp"},
      {"postgresql://erp@%2Fvar%2Frun%2Fpostgresql/erp?passfile=/etc/s3cret",
       "postgresql://erp@%2Fvar%2Frun%2Fpostgresql/erp"},
      {"postgresql:///erp?password=s3cret", "postgresql:///erp"},
      {"postgresql://erp:s3cret@[::1/erp", "postgresql://(unreadable URI)"},
  };
  for (const Case& c : cases) {
    const std::string shown = RedactedUri(c.Uri);
    EXPECT_EQ(shown, c.Shown) << c.Uri;
    EXPECT_EQ(shown.find("s3cret"), std::string::npos) << c.Uri;
  }
}

TEST(PgConnectionTest, AMalformedUriIsRefusedWithoutEchoingIt) {
  const auto [number, text] = ErrorNumberAndText([] { PgConnection("postgresql://erp:s3cret@[::1/erp"); });
  EXPECT_EQ(number, kErrStorage);
  EXPECT_NE(text.find("malformed"), std::string::npos) << text;
  EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
}

TEST(PgConnectionTest, AnUnreachableServerIsAStorageErrorThatHidesThePassword) {
  // Port 1 on loopback: nothing listens there, so the attempt is refused at once.
  PgConnection c("postgresql://erp:s3cret@127.0.0.1:1/erp?connect_timeout=2");
  const PgStatement one{"one", "SELECT 1", true};
  const auto [number, text] = ErrorNumberAndText([&] { c.Run(one); });
  EXPECT_EQ(number, kErrStorage);
  EXPECT_NE(text.find("cannot reach the database postgresql://erp@127.0.0.1:1/erp"), std::string::npos) << text;
  EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
}

TEST(PgProbeTest, SaysWhetherTheDatabaseAnswersAndHidesThePassword) {
  DADAZ_REQUIRE_POSTGRES(server);
  EXPECT_EQ(ProbeDatabase(server->Uri(), 2), "");
  const std::string down = ProbeDatabase("postgresql://erp:s3cret@127.0.0.1:1/erp", 2);
  EXPECT_NE(down.find("the database postgresql://erp@127.0.0.1:1/erp does not answer"), std::string::npos) << down;
  EXPECT_EQ(down.find("s3cret"), std::string::npos) << down;
  EXPECT_EQ(down.find('\n'), std::string::npos) << down;
}

TEST(PgConnectionTest, AWrongPasswordIsAStorageErrorThatHidesIt) {
  DADAZ_REQUIRE_POSTGRES(server);
  // The scratch URI's own passfile would win over nothing: this URI names user and password itself.
  std::string uri = server->Uri();
  uri = "postgresql://dadaz:Wr0ngPass@" + uri.substr(uri.find('@') + 1, uri.find('?') - uri.find('@') - 1);
  PgConnection c(uri);
  const auto [number, text] = ErrorNumberAndText([&] { c.Connect(); });
  EXPECT_EQ(number, kErrStorage);
  EXPECT_NE(text.find("password authentication failed"), std::string::npos) << text;
  EXPECT_EQ(text.find("Wr0ngPass"), std::string::npos) << text;
}

class PgLiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DADAZ_REQUIRE_POSTGRES(server);
    m_Uri = server->FreshSchemaUri();
  }
  std::string m_Uri;
};

TEST_F(PgLiveTest, ValuesTravelOnlyAsBoundParameters) {
  PgConnection c(m_Uri);
  c.Exec("CREATE TABLE t(k text PRIMARY KEY, n bigint, x double precision, b boolean)");
  const PgStatement put{"put", "INSERT INTO t(k, n, x, b) VALUES($1, $2, $3, $4)", false};
  const PgStatement get{"get", "SELECT k, n, x, b FROM t WHERE k = $1", true};
  const std::string hostile = "x'); DROP TABLE t; -- \"Straße\" 中文";
  c.Run(put, {hostile, int64_t{-9007199254740993}, 1234567.890123456789, true});
  PgResult r = c.Run(get, {hostile});
  ASSERT_EQ(r.Rows(), 1);
  EXPECT_EQ(r.Text(0, 0), hostile);
  EXPECT_EQ(r.Int(0, 1), -9007199254740993);
  EXPECT_EQ(r.Real(0, 2), 1234567.890123456789);
  EXPECT_EQ(r.Int(0, 3), 1);
  EXPECT_EQ(c.Run(get, {"x"}).Rows(), 0);

  // A NUL would silently cut a text parameter short: it is refused instead.
  EXPECT_EQ(ErrorNumberAndText([&] {
              c.Run(put, {std::string("a\0b", 3), int64_t{1}, 0.0, false});
            }).first,
            kErrInvalidValue);
  // A refused statement reports the server's reason and leaves the connection usable.
  const auto [number, text] = ErrorNumberAndText([&] { c.Run(put, {hostile, int64_t{1}, 0.0, false}); });
  EXPECT_EQ(number, kErrStorage);
  EXPECT_NE(text.find("duplicate key"), std::string::npos) << text;
  EXPECT_EQ(c.Run(get, {hostile}).Rows(), 1);
}

TEST_F(PgLiveTest, AnIdleConnectionTheServerEndedIsReplacedBeforeTheNextStatement) {
  PgConnection c(m_Uri);
  const PgStatement pid{"pid", "SELECT pg_backend_pid()", false};
  const std::string first = c.Run(pid).Text(0, 0);
  // What a server restart does to every connection: the backend is ended while it waits.
  PgConnection killer(m_Uri);
  const PgStatement end{"end", "SELECT pg_terminate_backend($1::int, 5000)", false};
  ASSERT_EQ(killer.Run(end, {first}).Text(0, 0), "t");
  // Not even a statement that must not be repeated is lost: the loss is seen before it is sent.
  const std::string second = c.Run(pid).Text(0, 0);
  EXPECT_NE(second, first);
  EXPECT_EQ(c.ConnectCount(), 2);
}

TEST_F(PgLiveTest, AConnectionLostDuringAStatementRepeatsOnlyWhatIsSafeToRepeat) {
  PgConnection c(m_Uri);
  c.Exec("CREATE SEQUENCE s");
  // Ends its own connection the first time it runs (sequences ignore transactions), then answers.
  const char* sql = "SELECT CASE WHEN nextval('s') = 1 THEN pg_terminate_backend(pg_backend_pid()) ELSE true END";
  const PgStatement once{"once", sql, false};
  const auto [number, text] = ErrorNumberAndText([&] { c.Run(once); });
  EXPECT_EQ(number, kErrStorage);
  EXPECT_NE(text.find("outcome is unknown"), std::string::npos) << text;
  EXPECT_EQ(c.Run(once).Text(0, 0), "t") << "the next call opens a fresh connection";

  c.Exec("ALTER SEQUENCE s RESTART");
  const PgStatement repeatable{"repeatable", sql, true};
  EXPECT_EQ(c.Run(repeatable).Text(0, 0), "t");
  EXPECT_EQ(c.ConnectCount(), 3);
}

TEST_F(PgLiveTest, TransactionsCommitWholeOrNotAtAll) {
  PgConnection c(m_Uri);
  c.Exec("CREATE TABLE t(k text PRIMARY KEY); CREATE SEQUENCE s");
  const PgStatement put{"put", "INSERT INTO t(k) VALUES($1)", false};
  const PgStatement count{"count", "SELECT count(*) FROM t", true};

  EXPECT_EQ(ErrorNumberAndText([&] {
              c.InTransaction([&] {
                c.Run(put, {"a"});
                c.Run(put, {"a"});  // refused: the first insert goes too
              });
            }).first,
            kErrStorage);
  EXPECT_EQ(c.Run(count).Int(0, 0), 0);

  // A connection lost before COMMIT: the server rolled back, so the whole body runs again.
  int runs = 0;
  c.InTransaction([&] {
    ++runs;
    c.Run(put, {"b"});
    c.Exec("SELECT CASE WHEN nextval('s') = 1 THEN pg_terminate_backend(pg_backend_pid()) END");
  });
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(c.Run(count).Int(0, 0), 1);
}

TEST_F(PgLiveTest, ASerialisationConflictRunsTheTransactionAgain) {
  PgConnection c(m_Uri);
  PgConnection other(m_Uri);
  c.Exec("CREATE TABLE n(id int PRIMARY KEY, v int); INSERT INTO n VALUES(1, 0)");
  const PgStatement read{"read", "SELECT v FROM n WHERE id = 1", true};
  const PgStatement write{"write", "UPDATE n SET v = $1 WHERE id = 1", false};
  int runs = 0;
  c.InTransaction([&] {
    const int64_t v = c.Run(read).Int(0, 0);
    // Another writer changes the row after this transaction read it, the first time only.
    if (++runs == 1) other.Run(write, {int64_t{100}});
    c.Run(write, {v + 1});
  });
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(c.Run(read).Int(0, 0), 101) << "the second run saw the other writer's value";
}

TEST(PgRestartTest, AServerRestartCostsNoCallAndAStoppedServerFailsEveryCall) {
  std::string dir, why;
  const std::string uri = ScratchPostgres::StartPrivate(&dir, &why);
  if (uri.empty() && why.find("not installed") != std::string::npos) GTEST_SKIP() << why;
  ASSERT_FALSE(uri.empty()) << why;
  {
    PgConnection c(uri);
    const PgStatement one{"one", "SELECT 1", false};
    EXPECT_EQ(c.Run(one).Int(0, 0), 1);
    ScratchPostgres::Restart(dir);
    EXPECT_EQ(c.Run(one).Int(0, 0), 1);
    EXPECT_EQ(c.ConnectCount(), 2);

    ScratchPostgres::Stop(dir);
    for (int i = 0; i < 2; ++i) {
      const auto [number, text] = ErrorNumberAndText([&] { c.Run(one); });
      EXPECT_EQ(number, kErrStorage) << "call " << i;
      EXPECT_NE(text.find("cannot reach the database"), std::string::npos) << text;
    }
  }
}

}  // namespace
}  // namespace dadaz::private_server
