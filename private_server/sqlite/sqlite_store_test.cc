// What only the SQLite file shows: its mode, its versions, damage, and locks held by others.
#include "private_server/sqlite/sqlite_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "dadaz/common/error_info.h"
#include "dadaz/testing/raised.h"
#include "dadaz/testing/temp_dir.h"
#include "private_server/errors.h"

namespace dadaz::private_server {
namespace {

// Exercises the store through real files in a temporary directory, one path per test. Most tests
// prepare the file first, through the store or a bare Database connection, then open it with
// OpenStore and look at the error raised or the data read back. The bare connection is what lets a
// test write a foreign or older layout, or hold a lock, without the store's own code taking part.
class SqliteStoreTest : public ::testing::Test {
 protected:
  // The error raised by f, or 0 and "" when none was.
  static unsigned ModeOf(const std::string& path) {
    struct stat st {};
    // A failed stat does not stop the test: st was zeroed, so the mode comes back as 0 and the
    // caller's comparison fails as well.
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    // Drops the file type bits, which would otherwise make a comparison with 0600 fail.
    return st.st_mode & 0777;
  }

  testing::TempDir m_Dir{"dadaz-sqlite"};
  // Built from m_Dir, so it must stay declared after it: members are initialized in order of
  // declaration.
  std::string m_Path = m_Dir.Path() + "/p.db";
};

TEST_F(SqliteStoreTest, TheFileAndItsLogAreForTheOwnerOnly) {
  // With this mask a file created with the usual 0666 would end up 0644, so 0600 can only come
  // from the store and not from a strict mask in the environment.
  const mode_t old = ::umask(022);
  {
    auto store = OpenStore(m_Path, StoreUse::Create);
    store->AddUser("alice", "", "hash", false);
    EXPECT_EQ(ModeOf(m_Path), 0600u);
    // Looked at while the store is still open, because SQLite removes the log when the last
    // connection closes normally.
    ASSERT_TRUE(std::filesystem::exists(m_Path + "-wal"));
    EXPECT_EQ(ModeOf(m_Path + "-wal"), 0600u);
  }
  ::umask(old);
}

TEST_F(SqliteStoreTest, OnlyCreateMakesAFile) {
  for (const StoreUse use : {StoreUse::Serve, StoreUse::Administer}) {
    EXPECT_EQ(dadaz::testing::ErrorNumberAndText([&] { OpenStore(m_Path, use); }).first, kErrStorage);
    // The failed open must not leave an empty file behind, which would also spoil the next round
    // of the loop.
    EXPECT_FALSE(std::filesystem::exists(m_Path));
  }
}

TEST_F(SqliteStoreTest, FilesOfOtherProgramsAndLaterVersionsAreRefused) {
  const struct {
    const char* what;
    const char* sql;  // run on a fresh SQLite file; nullptr: a text file
    const char* message;
  } cases[] = {
      {"a text file", nullptr, "not a database"},
      {"another program's database", "CREATE TABLE t(x)", "is not a private server database"},
      {"a later version", "PRAGMA application_id = 1146769491; PRAGMA user_version = 3; CREATE TABLE t(x)",
       "newer version"},
  };
  for (const auto& c : cases) {
    // Each case starts without the file of the case before.
    std::filesystem::remove(m_Path);
    if (c.sql == nullptr) {
      std::ofstream(m_Path) << "not a database at all, just some text that is long enough to be read as a header";
    } else {
      // The temporary connection closes at the end of this statement, before the store opens the
      // file.
      Database(m_Path, Database::Mode::CreateIfMissing).Exec(c.sql);
    }
    // Create is tried too: it may make a missing file but must not take over one that exists.
    for (const StoreUse use : {StoreUse::Serve, StoreUse::Create}) {
      const auto [code, message] = dadaz::testing::ErrorNumberAndText([&] { OpenStore(m_Path, use); });
      EXPECT_EQ(code, kErrStorage) << c.what;
      EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
    }
  }
}

// The old layout has no table of peer counts and no peer columns in sessions, so the migration has
// to add both while keeping every row checked below.
TEST_F(SqliteStoreTest, AVersionOneFileIsMigratedWithItsData) {
  {
    // The layout the first version of the server wrote.
    Database v1(m_Path, Database::Mode::CreateIfMissing);
    v1.Exec(R"sql(
CREATE TABLE users(user_key TEXT PRIMARY KEY NOT NULL, user_id TEXT NOT NULL, full_name TEXT NOT NULL DEFAULT '',
  password_hash TEXT NOT NULL, all_rights INTEGER NOT NULL DEFAULT 0 CHECK(all_rights IN (0, 1))) WITHOUT ROWID;
CREATE TABLE project_keys(key_fold TEXT PRIMARY KEY NOT NULL, key_text TEXT NOT NULL,
  form TEXT NOT NULL DEFAULT 'text' CHECK(form IN ('text', 'mask'))) WITHOUT ROWID;
CREATE TABLE rights(key_fold TEXT NOT NULL REFERENCES project_keys(key_fold) ON DELETE CASCADE,
  right_fold TEXT NOT NULL, right_name TEXT NOT NULL, position INTEGER NOT NULL CHECK(position >= 1),
  PRIMARY KEY(key_fold, right_fold), UNIQUE(key_fold, position)) WITHOUT ROWID;
CREATE TABLE grants(user_key TEXT NOT NULL REFERENCES users(user_key) ON DELETE CASCADE, key_fold TEXT NOT NULL,
  right_fold TEXT NOT NULL, PRIMARY KEY(user_key, key_fold, right_fold),
  FOREIGN KEY(key_fold, right_fold) REFERENCES rights(key_fold, right_fold) ON DELETE CASCADE) WITHOUT ROWID;
CREATE TABLE failed_logons(user_key TEXT PRIMARY KEY NOT NULL, failures INTEGER NOT NULL,
  last_failure REAL NOT NULL) WITHOUT ROWID;
CREATE INDEX failed_logons_by_time ON failed_logons(last_failure);
CREATE TABLE sessions(guid TEXT PRIMARY KEY NOT NULL, user_key TEXT NOT NULL, started REAL NOT NULL) WITHOUT ROWID;
CREATE INDEX sessions_by_time ON sessions(started);
PRAGMA application_id = 1146769491;
PRAGMA user_version = 1;
INSERT INTO users VALUES('alice', 'Alice', 'Alice L', 'hash', 0);
INSERT INTO project_keys VALUES('sales', 'SALES', 'text');
INSERT INTO rights VALUES('sales', 'view', 'VIEW', 1);
INSERT INTO grants VALUES('alice', 'sales', 'view');
INSERT INTO failed_logons VALUES('alice', 2, 100);
INSERT INTO sessions VALUES('{G}', 'alice', 100);
)sql");
  }
  // Opening to serve is enough to migrate; no administration step comes first.
  auto store = OpenStore(m_Path, StoreUse::Serve);
  EXPECT_EQ(store->SchemaVersion(), kSchemaVersion);
  EXPECT_EQ(store->FindUser("ALICE")->FullName, "Alice L");
  EXPECT_TRUE(store->RightsOf("sales", "alice")->Rights.at(0).Granted);
  // Read at time 100, the moment of the stored failure, so its age is 0 and the count of 2 is not
  // yet forgotten.
  EXPECT_EQ(store->FailuresOf("alice", 100, 1000).Count, 2);
  const auto session = store->FindSession("{G}", 100, 1000);
  ASSERT_TRUE(session);
  EXPECT_EQ(session->UserKey, "alice");
  // A session from the old layout recorded no peer, so it comes back with an empty one.
  EXPECT_EQ(session->OpenedBy, SessionPeer{});
  // The migrated file works as a new one does.
  EXPECT_EQ(store->ReserveAttempt("alice", "addr:x", 100, {}).Outcome, Reservation::Verdict::Check);
  // A second open, while the first store is still in use, accepts the migrated file and finds the
  // same version.
  EXPECT_EQ(OpenStore(m_Path, StoreUse::Administer)->SchemaVersion(), kSchemaVersion);
}

TEST_F(SqliteStoreTest, ADamagedFileIsRefusedBeforeAdministrationWritesIntoIt) {
  {
    auto store = OpenStore(m_Path, StoreUse::Create);
    // The names alone take 300 * 200 = 60000 bytes, so the table spreads over many pages and the
    // middle of the file falls among them.
    for (int i = 0; i < 300; ++i) store->AddUser("user" + std::to_string(i), std::string(200, 'n'), "hash", false);
  }
  // Pages still in a log would be read in place of those in the file and could hide the damage.
  ASSERT_FALSE(std::filesystem::exists(m_Path + "-wal")) << "the log was folded into the file on close";
  {
    // Garbage over the middle of the file, where the users' pages are.
    std::fstream file(m_Path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(std::filesystem::file_size(m_Path) / 2));
    // At SQLite's default page size of 4096, a run of 8192 bytes covers at least one whole page
    // wherever it starts.
    const std::string garbage(8192, '\x5A');
    file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
  }
  for (const StoreUse use : {StoreUse::Administer, StoreUse::Create}) {
    // The write belongs to the guarded call, so the test holds whether the open or the write
    // raises the error.
    const auto [code, message] = dadaz::testing::ErrorNumberAndText([&] { OpenStore(m_Path, use)->AddUser("carol", "", "hash", false); });
    EXPECT_EQ(code, kErrStorage);
    EXPECT_NE(message.find("is damaged"), std::string::npos) << message;
  }
}

TEST_F(SqliteStoreTest, ACountWaitsOutAnotherConnectionsWriteAndLands) {
  auto store = OpenStore(m_Path, StoreUse::Create);
  Database other(m_Path, Database::Mode::OpenExisting);
  // IMMEDIATE takes the write lock at once; a plain BEGIN would take none until its first write,
  // and the store would have nothing to wait for.
  other.Exec("BEGIN IMMEDIATE");
  std::thread holder([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    other.Exec("COMMIT");
  });
  // Called while the other connection may still hold the lock for up to about 300 ms. The empty
  // peer leaves only the user's count to write.
  EXPECT_EQ(store->ReserveAttempt("alice", "", 100, {}).Outcome, Reservation::Verdict::Check);
  holder.join();
  // Exactly 1 shows that the attempt was neither lost to the lock nor counted again by a retry.
  EXPECT_EQ(store->FailuresOf("alice", 100, 1000).Count, 1);
}

}  // namespace
}  // namespace dadaz::private_server
