// The database file of the private server: opening, the schema, and name rules.
#include "private_server/store.h"

#include "dadaz/common/error_info.h"
#include "dadaz/common/text_case.h"
#include "dadaz/common/ustring.h"
#include "private_server/errors.h"

namespace dadaz::private_server {

namespace {

// Marks the file as this server's database ("DZPS"), so that another program's SQLite file is
// refused rather than half used.
constexpr int64_t kApplicationId = 0x445A5053;
constexpr int64_t kSchemaVersion = 1;

// Folded keys (user_key, key_fold, right_fold) are what every look-up compares; the texts beside
// them keep the spelling the administrator used.
constexpr const char* kSchema = R"sql(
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

}  // namespace

Store::Store(const std::string& path, Database::Mode mode) : m_Db(path, mode) {
  CheckSchema(mode == Database::Mode::CreateIfMissing, path);
}

Store Store::Open(const std::string& path) { return Store(path, Database::Mode::OpenExisting); }
Store Store::Create(const std::string& path) { return Store(path, Database::Mode::CreateIfMissing); }

void Store::CheckSchema(bool create, const std::string& path) {
  auto pragma = [&](const char* sql) {
    Statement s = m_Db.Prepare(sql);
    return s.Step() ? s.Int(0) : 0;
  };
  int64_t app = pragma("PRAGMA application_id");
  int64_t version = pragma("PRAGMA user_version");
  if (create && app == 0 && version == 0 && pragma("SELECT count(*) FROM sqlite_schema") == 0) {
    // A write-ahead log lets the server's log-ons go on while an administrator writes.
    m_Db.Exec("PRAGMA journal_mode = WAL");
    Transaction t(m_Db);
    m_Db.Exec(kSchema);
    m_Db.Exec("PRAGMA application_id = 1146769491");  // kApplicationId
    m_Db.Exec("PRAGMA user_version = 1");             // kSchemaVersion
    t.Commit();
    app = kApplicationId;
    version = kSchemaVersion;
  }
  if (app != kApplicationId || version != kSchemaVersion) {
    throw ErrorInfo(kErrStorage, u"PrivateServer.Database",
                    FromUtf8(path + " is not a private server database of this version"));
  }
}

std::string Store::Fold(const std::string& text) { return ToUtf8(FoldCase(FromUtf8(text))); }

void CheckName(const std::string& text, const char* what, bool allowDot) {
  const String name = FromUtf8(text);
  auto refuse = [&](const char* why) {
    throw ErrorInfo(kErrInvalidValue, u"PrivateServer.Store",
                    FromUtf8(std::string(what) + " '" + text + "' " + why));
  };
  if (name.empty()) refuse("is empty");
  if (name.size() > 128) refuse("is longer than 128 characters");
  if (name.front() == u' ' || name.back() == u' ') refuse("begins or ends with a blank");
  for (const char16_t c : name) {
    if (c < 0x20 || c == 0x7F) refuse("holds a control character");
    if (c == u'.' && !allowDot) refuse("holds a full stop");
  }
}

}  // namespace dadaz::private_server
