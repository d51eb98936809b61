// The SQLite database of the private server: opening, creating, checking and migrating the file.
#include "private_server/sqlite/sqlite_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dadaz/common/error_info.h"
#include "dadaz/common/ustring.h"
#include "private_server/errors.h"

namespace dadaz::private_server {

namespace {

// Marks the file as this server's database ("DZPS"), so that another program's SQLite file is
// refused rather than half used.
constexpr int64_t kApplicationId = 0x445A5053;

// Folded keys (user_key, key_fold, right_fold, peer) are what every look-up compares; the texts
// beside them keep the spelling the administrator used. This is the schema of version 1; Migrate
// brings it to kSchemaVersion.
constexpr const char* kSchemaV1 = R"sql(
CREATE TABLE users(
  user_key      TEXT PRIMARY KEY NOT NULL,
  user_id       TEXT NOT NULL,
  full_name     TEXT NOT NULL DEFAULT '',
  password_hash TEXT NOT NULL,
  all_rights    INTEGER NOT NULL DEFAULT 0 CHECK(all_rights IN (0, 1))
) WITHOUT ROWID;
CREATE TABLE project_keys(
  key_fold TEXT PRIMARY KEY NOT NULL,
  key_text TEXT NOT NULL,
  form     TEXT NOT NULL DEFAULT 'text' CHECK(form IN ('text', 'mask'))
) WITHOUT ROWID;
CREATE TABLE rights(
  key_fold   TEXT NOT NULL REFERENCES project_keys(key_fold) ON DELETE CASCADE,
  right_fold TEXT NOT NULL,
  right_name TEXT NOT NULL,
  position   INTEGER NOT NULL CHECK(position >= 1),
  PRIMARY KEY(key_fold, right_fold),
  UNIQUE(key_fold, position)
) WITHOUT ROWID;
CREATE TABLE grants(
  user_key   TEXT NOT NULL REFERENCES users(user_key) ON DELETE CASCADE,
  key_fold   TEXT NOT NULL,
  right_fold TEXT NOT NULL,
  PRIMARY KEY(user_key, key_fold, right_fold),
  FOREIGN KEY(key_fold, right_fold) REFERENCES rights(key_fold, right_fold) ON DELETE CASCADE
) WITHOUT ROWID;
CREATE TABLE failed_logons(
  user_key     TEXT PRIMARY KEY NOT NULL,
  failures     INTEGER NOT NULL,
  last_failure REAL NOT NULL
) WITHOUT ROWID;
CREATE INDEX failed_logons_by_time ON failed_logons(last_failure);
CREATE TABLE sessions(
  guid     TEXT PRIMARY KEY NOT NULL,
  user_key TEXT NOT NULL,
  started  REAL NOT NULL
) WITHOUT ROWID;
CREATE INDEX sessions_by_time ON sessions(started);
)sql";

// Version 2: the schema version row, sessions bound to a client identity, failure counts per peer.
constexpr const char* kMigrateToV2 = R"sql(
CREATE TABLE schema_version(version INTEGER NOT NULL);
INSERT INTO schema_version(version) VALUES(2);
ALTER TABLE sessions ADD COLUMN peer_identity TEXT NOT NULL DEFAULT '';
ALTER TABLE sessions ADD COLUMN peer_address TEXT NOT NULL DEFAULT '';
CREATE INDEX sessions_by_user ON sessions(user_key);
CREATE TABLE peer_failures(
  peer         TEXT PRIMARY KEY NOT NULL,
  failures     INTEGER NOT NULL,
  last_failure REAL NOT NULL
) WITHOUT ROWID;
CREATE INDEX peer_failures_by_time ON peer_failures(last_failure);
PRAGMA user_version = 2;
)sql";

[[noreturn]] void Refuse(const std::string& path, const std::string& why) {
  throw ErrorInfo(kErrStorage, u"PrivateServer.Database", FromUtf8(path + " " + why));
}

// Creates a missing database file readable by its owner only, before SQLite opens it: the file
// holds the password hashes, and SQLite gives its journal and write-ahead log the file's mode.
void CreateOwnerOnlyFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) {
    ::close(fd);
    return;
  }
  if (errno == EEXIST) return;
  Refuse(path, std::string("cannot be created: ") + std::strerror(errno));
}

Database::Mode ModeOf(const std::string& path, StoreUse use) {
  if (use == StoreUse::Create) CreateOwnerOnlyFile(path);
  return Database::Mode::OpenExisting;
}

}  // namespace

SqliteStore::SqliteStore(const std::string& path, StoreUse use) : m_Db(path, ModeOf(path, use)) { CheckSchema(use); }

std::unique_ptr<Store> OpenSqliteStore(const std::string& path, StoreUse use) {
  if (path.empty()) Refuse("''", "is not a database file name");
  return std::make_unique<SqliteStore>(path, use);
}

void SqliteStore::CheckSchema(StoreUse use) {
  auto number = [&](const char* sql) {
    Statement s = m_Db.Prepare(sql);
    return s.Step() ? s.Int(0) : 0;
  };
  const std::string& path = m_Db.Path();
  // Reading the header refuses a file that is no SQLite database at all.
  int64_t app = number("PRAGMA application_id");
  int64_t version = number("PRAGMA user_version");
  const bool empty = app == 0 && version == 0 && number("SELECT count(*) FROM sqlite_schema") == 0;
  if (empty && use == StoreUse::Create) {
    Write([&] {
      // Another process may have created the schema since the check above.
      if (number("SELECT count(*) FROM sqlite_schema") != 0) return;
      m_Db.Exec(kSchemaV1);
      m_Db.Exec("PRAGMA application_id = 1146769491");  // kApplicationId
      m_Db.Exec("PRAGMA user_version = 1");
    });
    // A write-ahead log lets the server's log-ons go on while an administrator writes.
    m_Db.Exec("PRAGMA journal_mode = WAL");
    app = number("PRAGMA application_id");
    version = number("PRAGMA user_version");
  } else if (empty) {
    Refuse(path, "is an empty file, not a private server database (create it with `dadaz user init`)");
  }
  if (app != kApplicationId) Refuse(path, "is not a private server database");
  if (version > kSchemaVersion) {
    Refuse(path, "was made by a newer version of the private server (schema " + std::to_string(version) + ")");
  }
  if (version < 1) Refuse(path, "is not a private server database of a known version");
  if (use != StoreUse::Serve) CheckIntegrity();
  if (version < kSchemaVersion) Migrate(version);
  if (SchemaVersion() != kSchemaVersion) Refuse(path, "has a damaged schema version row");
}

void SqliteStore::Migrate(int64_t from) {
  Write([&] {
    Statement s = m_Db.Prepare("PRAGMA user_version");
    // Another connection may have migrated the file meanwhile: the version is read again inside
    // the write transaction.
    const int64_t now = s.Step() ? s.Int(0) : from;
    if (now < 2) m_Db.Exec(kMigrateToV2);
  });
}

void SqliteStore::CheckIntegrity() {
  // Administration writes only into a sound file: a damaged one is refused before anything lands
  // in it (the server's own reads report damage as they meet it).
  Statement s = m_Db.Prepare("PRAGMA quick_check(1)");
  const std::string verdict = s.Step() ? s.Text(0) : std::string("no answer");
  if (verdict != "ok") Refuse(m_Db.Path(), "is damaged (" + verdict + "): restore it from a backup");
}

int64_t SqliteStore::SchemaVersion() {
  Statement s = m_Db.Prepare("SELECT max(version), count(*) FROM schema_version");
  if (!s.Step() || s.Int(1) != 1) return 0;
  return s.Int(0);
}

}  // namespace dadaz::private_server
