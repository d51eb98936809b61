#ifndef PRIVATE_SERVER_SQLITE_SQLITE_DB_H_
#define PRIVATE_SERVER_SQLITE_SQLITE_DB_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "dadaz/common/error_info.h"

struct sqlite3;
struct sqlite3_stmt;

namespace dadaz::private_server {

class Statement;

// Raised instead of a plain ErrorInfo when the database stayed locked by another connection for
// the whole busy timeout: the transaction can be run again from its start.
class DatabaseBusy : public ErrorInfo {
 public:
  using ErrorInfo::ErrorInfo;
};

// One SQLite connection, closed with the object. Every failure raises ErrorInfo kErrStorage with
// SQLite's message (DatabaseBusy for a lock that did not clear); nothing is left half-open.
class Database {
 public:
  enum class Mode { OpenExisting, CreateIfMissing };

  Database(const std::string& path, Mode mode);
  ~Database();
  Database(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Runs statements without parameters (schema, pragmas, transactions).
  void Exec(const char* sql);
  // A prepared statement; values are only ever bound to its parameters, never pasted into sql.
  Statement Prepare(std::string_view sql);
  // The same, prepared once per connection and kept: sql must be a text that lives as long as the
  // connection (a literal). The statement is reset and its bindings cleared when the returned
  // object ends, so the next use starts afresh.
  Statement Cached(const char* sql);
  // Number of rows changed by the last INSERT, UPDATE or DELETE.
  int Changes() const;

  [[noreturn]] void Fail(int code, std::string_view what) const;
  const std::string& Path() const { return m_Path; }

 private:
  void Close() noexcept;

  sqlite3* m_Db = nullptr;
  std::string m_Path;
  // Keyed by the address of the literal: a look-up costs one hash of a pointer.
  std::unordered_map<const char*, sqlite3_stmt*> m_Cache;
};

// A prepared statement with positional parameters (1-based, as SQLite counts them).
class Statement {
 public:
  Statement(Database& db, sqlite3_stmt* stmt, bool cached = false) : m_Db(&db), m_Stmt(stmt), m_Cached(cached) {}
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;

  Statement& Bind(int index, std::string_view text);
  Statement& Bind(int index, int64_t value);
  Statement& Bind(int index, double value);
  // Steps once: true while a row is available.
  bool Step();
  // Steps to the end, for statements that return no rows.
  void Run();

  std::string Text(int column) const;
  int64_t Int(int column) const;
  double Real(int column) const;
  bool IsNull(int column) const;

 private:
  Database* m_Db;
  sqlite3_stmt* m_Stmt;
  bool m_Cached;
};

// BEGIN IMMEDIATE ... COMMIT; rolled back when left by an exception.
class Transaction {
 public:
  explicit Transaction(Database& db);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void Commit();

 private:
  Database& m_Db;
  bool m_Done = false;
};

}  // namespace dadaz::private_server

#endif  // PRIVATE_SERVER_SQLITE_SQLITE_DB_H_
