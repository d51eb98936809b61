// The PostgreSQL database of the private server: opening, creating and checking the schema.
#include "private_server/postgres/pg_store.h"

#include <memory>

#include "dadaz/common/error_info.h"
#include "dadaz/common/ustring.h"
#include "private_server/errors.h"

namespace dadaz::private_server {

namespace {

// Marks the schema as this server's, so that another program's tables of the same names are
// refused rather than half used.
constexpr const char* kApplication = "DZPS";

// The same tables as the SQLite file, in PostgreSQL's types. Keys compare byte by byte (COLLATE "C"),
// as SQLite compares them, so listings come in the same order on both; the folding of user ids,
// keys and rights is done before they get here. Times are seconds since 1970 as on SQLite.
constexpr const char* kSchema = R"sql(
CREATE TABLE schema_version(
  application text NOT NULL,
  version     integer NOT NULL
);
CREATE TABLE users(
  user_key      text COLLATE "C" PRIMARY KEY,
  user_id       text NOT NULL,
  full_name     text NOT NULL DEFAULT '',
  password_hash text NOT NULL,
  all_rights    boolean NOT NULL DEFAULT false
);
CREATE TABLE project_keys(
  key_fold text COLLATE "C" PRIMARY KEY,
  key_text text NOT NULL,
  form     text NOT NULL DEFAULT 'text' CHECK(form IN ('text', 'mask'))
);
CREATE TABLE rights(
  key_fold   text COLLATE "C" NOT NULL REFERENCES project_keys(key_fold) ON DELETE CASCADE,
  right_fold text COLLATE "C" NOT NULL,
  right_name text NOT NULL,
  position   integer NOT NULL CHECK(position >= 1),
  PRIMARY KEY(key_fold, right_fold),
  UNIQUE(key_fold, position)
);
CREATE TABLE grants(
  user_key   text COLLATE "C" NOT NULL REFERENCES users(user_key) ON DELETE CASCADE,
  key_fold   text COLLATE "C" NOT NULL,
  right_fold text COLLATE "C" NOT NULL,
  PRIMARY KEY(user_key, key_fold, right_fold),
  FOREIGN KEY(key_fold, right_fold) REFERENCES rights(key_fold, right_fold) ON DELETE CASCADE
);
CREATE TABLE failed_logons(
  user_key     text COLLATE "C" PRIMARY KEY,
  failures     bigint NOT NULL,
  last_failure double precision NOT NULL
);
CREATE INDEX failed_logons_by_time ON failed_logons(last_failure);
CREATE TABLE peer_failures(
  peer         text COLLATE "C" PRIMARY KEY,
  failures     bigint NOT NULL,
  last_failure double precision NOT NULL
);
CREATE INDEX peer_failures_by_time ON peer_failures(last_failure);
CREATE TABLE sessions(
  guid          text COLLATE "C" PRIMARY KEY,
  user_key      text COLLATE "C" NOT NULL,
  started       double precision NOT NULL,
  peer_identity text NOT NULL DEFAULT '',
  peer_address  text NOT NULL DEFAULT ''
);
CREATE INDEX sessions_by_time ON sessions(started);
CREATE INDEX sessions_by_user ON sessions(user_key);
)sql";

// Schema creation by several processes at once (two `user add` on a new database) is taken in
// turn: the second finds the tables made. The lock is held by the session around the creating
// transaction rather than inside it, because a transaction sees tables that others committed while
// it waited only once it starts after the wait.
constexpr PgStatement kLockSchema{"lock_schema", "SELECT pg_advisory_lock(4921604311237658707)", false};
constexpr PgStatement kUnlockSchema{"unlock_schema", "SELECT pg_advisory_unlock(4921604311237658707)", false};
constexpr PgStatement kSchemaState{
    "schema_state",
    "SELECT to_regclass('schema_version') IS NOT NULL, to_regclass('users') IS NOT NULL, "
    "current_schema() IS NOT NULL",
    true};
constexpr PgStatement kReadVersion{
    "read_version", "SELECT application, version FROM schema_version", true};
constexpr PgStatement kWriteVersion{
    "write_version", "INSERT INTO schema_version(application, version) VALUES($1::text, $2::integer)", false};

// A new schema version needs its migration here as well as in the SQLite file.
static_assert(kSchemaVersion == 2, "migrate the PostgreSQL schema to the new version");

}  // namespace

PgStore::PgStore(const std::string& uri, StoreUse use) : m_Db(uri) { CheckSchema(use); }

std::unique_ptr<Store> OpenPostgresStore(const std::string& uri, StoreUse use) {
  return std::make_unique<PgStore>(uri, use);
}

void PgStore::CheckSchema(StoreUse use) {
  auto refuse = [&](const std::string& why) {
    throw ErrorInfo(kErrStorage, u"PrivateServer.Database", FromUtf8(m_Db.DisplayName() + " " + why));
  };
  PgResult state = m_Db.Run(kSchemaState);
  if (state.Int(0, 2) == 0) refuse("has no schema to create tables in (see the search_path of the URI's options)");
  bool present = state.Int(0, 0) != 0;
  if (!present && state.Int(0, 1) != 0) {
    refuse("holds a users table of another program (give the private server a schema of its own: "
           "?options=-csearch_path%3DNAME in the URI)");
  }
  if (!present && use == StoreUse::Create) {
    CreateSchema();
    present = true;
  }
  if (!present) {
    refuse("holds no private server schema (create it with `dadaz user init --db URI`)");
  }
  PgResult version = m_Db.Run(kReadVersion);
  if (version.Rows() != 1 || version.Text(0, 0) != kApplication) refuse("is not a private server database");
  const int64_t v = version.Int(0, 1);
  if (v > kSchemaVersion) {
    refuse("was made by a newer version of the private server (schema " + std::to_string(v) + ")");
  }
  // The PostgreSQL schema was born at version 2; later versions migrate here, in one transaction
  // under the schema lock.
  if (v < 2) refuse("is not a private server database of a known version");
}

void PgStore::CreateSchema() {
  m_Db.Run(kLockSchema);
  const int connection = m_Db.ConnectCount();
  auto unlock = [&] {
    // A connection that broke took its lock along.
    if (m_Db.ConnectCount() == connection) m_Db.Run(kUnlockSchema);
  };
  try {
    m_Db.InTransaction(
        [&] {
          PgResult state = m_Db.Run(kSchemaState);
          if (state.Int(0, 0) != 0) return;  // another process made it meanwhile
          m_Db.Exec(kSchema);
          m_Db.Run(kWriteVersion, {kApplication, kSchemaVersion});
        },
        PgIsolation::ReadCommitted);
  } catch (...) {
    try {
      unlock();
    } catch (...) {
      // The first failure is the one to report; the lock goes with the connection at the latest.
    }
    throw;
  }
  unlock();
}

int64_t PgStore::SchemaVersion() {
  PgResult r = m_Db.Run(kReadVersion);
  if (r.Rows() != 1) return 0;
  return r.Int(0, 1);
}

}  // namespace dadaz::private_server
