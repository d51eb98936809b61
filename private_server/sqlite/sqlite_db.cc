// A thin RAII layer over SQLite's C interface: connections, prepared statements with bound
// parameters, and transactions.
#include "private_server/sqlite/sqlite_db.h"

#include <sqlite3.h>

#include <utility>

#include "dadaz/common/error_info.h"
#include "dadaz/common/ustring.h"
#include "private_server/errors.h"

namespace dadaz::private_server {

namespace {
// Long enough for the log-on path of several server threads to wait out an administrator's write.
constexpr int kBusyTimeoutMs = 5000;
}  // namespace

Database::Database(const std::string& path, Mode mode) : m_Path(path) {
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
  if (mode == Mode::CreateIfMissing) flags |= SQLITE_OPEN_CREATE;
  const int rc = sqlite3_open_v2(path.c_str(), &m_Db, flags, nullptr);
  if (rc != SQLITE_OK) {
    const std::string message = m_Db != nullptr ? sqlite3_errmsg(m_Db) : sqlite3_errstr(rc);
    sqlite3_close(m_Db);
    m_Db = nullptr;
    throw ErrorInfo(kErrStorage, u"PrivateServer.Database",
                    FromUtf8("cannot open the database " + path + ": " + message));
  }
  sqlite3_extended_result_codes(m_Db, 1);
  sqlite3_busy_timeout(m_Db, kBusyTimeoutMs);
  try {
    Exec("PRAGMA foreign_keys = ON");
  } catch (...) {
    Close();
    throw;
  }
}

Database::Database(Database&& other) noexcept
    : m_Db(std::exchange(other.m_Db, nullptr)), m_Path(std::move(other.m_Path)), m_Cache(std::move(other.m_Cache)) {
  other.m_Cache.clear();
}

Database::~Database() { Close(); }

void Database::Close() noexcept {
  for (auto& [sql, stmt] : m_Cache) sqlite3_finalize(stmt);
  m_Cache.clear();
  sqlite3_close(m_Db);
  m_Db = nullptr;
}

void Database::Fail(int code, std::string_view what) const {
  std::string message(what);
  message += ": ";
  message += m_Db != nullptr && sqlite3_errcode(m_Db) == code ? sqlite3_errmsg(m_Db) : sqlite3_errstr(code);
  message += " (" + m_Path + ")";
  const int primary = code & 0xFF;
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
    throw DatabaseBusy(kErrStorage, u"PrivateServer.Database", FromUtf8(message));
  }
  throw ErrorInfo(kErrStorage, u"PrivateServer.Database", FromUtf8(message));
}

void Database::Exec(const char* sql) {
  const int rc = sqlite3_exec(m_Db, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) Fail(rc, "database statement failed");
}

Statement Database::Prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v2(m_Db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    Fail(rc, "database statement refused");
  }
  return Statement(*this, stmt);
}

Statement Database::Cached(const char* sql) {
  auto found = m_Cache.find(sql);
  if (found == m_Cache.end()) {
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v3(m_Db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_finalize(stmt);
      Fail(rc, "database statement refused");
    }
    found = m_Cache.emplace(sql, stmt).first;
  }
  return Statement(*this, found->second, true);
}

int Database::Changes() const { return sqlite3_changes(m_Db); }

Statement::~Statement() {
  if (m_Stmt == nullptr) return;
  if (m_Cached) {
    sqlite3_reset(m_Stmt);
    sqlite3_clear_bindings(m_Stmt);
  } else {
    sqlite3_finalize(m_Stmt);
  }
}

Statement::Statement(Statement&& other) noexcept : m_Db(other.m_Db), m_Stmt(other.m_Stmt), m_Cached(other.m_Cached) {
  other.m_Stmt = nullptr;
}

Statement& Statement::Bind(int index, std::string_view text) {
  const int rc = sqlite3_bind_text64(m_Stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) m_Db->Fail(rc, "binding a value failed");
  return *this;
}

Statement& Statement::Bind(int index, int64_t value) {
  const int rc = sqlite3_bind_int64(m_Stmt, index, value);
  if (rc != SQLITE_OK) m_Db->Fail(rc, "binding a value failed");
  return *this;
}

Statement& Statement::Bind(int index, double value) {
  const int rc = sqlite3_bind_double(m_Stmt, index, value);
  if (rc != SQLITE_OK) m_Db->Fail(rc, "binding a value failed");
  return *this;
}

bool Statement::Step() {
  const int rc = sqlite3_step(m_Stmt);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  m_Db->Fail(rc, "database query failed");
}

void Statement::Run() {
  while (Step()) {
  }
}

std::string Statement::Text(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_Stmt, column));
  if (text == nullptr) return {};
  return std::string(text, static_cast<size_t>(sqlite3_column_bytes(m_Stmt, column)));
}

int64_t Statement::Int(int column) const { return sqlite3_column_int64(m_Stmt, column); }
double Statement::Real(int column) const { return sqlite3_column_double(m_Stmt, column); }
bool Statement::IsNull(int column) const { return sqlite3_column_type(m_Stmt, column) == SQLITE_NULL; }

Transaction::Transaction(Database& db) : m_Db(db) { m_Db.Exec("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
  if (m_Done) return;
  try {
    m_Db.Exec("ROLLBACK");
  } catch (...) {
    // SQLite rolls back by itself when the failing statement already ended the transaction.
  }
}

void Transaction::Commit() {
  m_Db.Exec("COMMIT");
  m_Done = true;
}

}  // namespace dadaz::private_server
