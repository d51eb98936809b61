#ifndef PRIVATE_SERVER_SQLITE_DB_H_
#define PRIVATE_SERVER_SQLITE_DB_H_

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace dadaz::private_server {

class Statement;

// One SQLite connection, closed with the object. Every failure raises ErrorInfo kErrStorage with
// SQLite's message; nothing is left half-open.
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
  // Number of rows changed by the last INSERT, UPDATE or DELETE.
  int Changes() const;

  [[noreturn]] void Fail(int code, std::string_view what) const;

 private:
  sqlite3* m_Db = nullptr;
  std::string m_Path;
};

// A prepared statement with positional parameters (1-based, as SQLite counts them).
class Statement {
 public:
  Statement(Database& db, sqlite3_stmt* stmt) : m_Db(&db), m_Stmt(stmt) {}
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

#endif  // PRIVATE_SERVER_SQLITE_DB_H_
