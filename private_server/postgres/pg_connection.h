#ifndef PRIVATE_SERVER_POSTGRES_PG_CONNECTION_H_
#define PRIVATE_SERVER_POSTGRES_PG_CONNECTION_H_

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "dadaz/common/error_info.h"
#include "private_server/store.h"  // RedactedUri

struct pg_conn;
struct pg_result;

namespace dadaz::private_server {

// Whether the database answers now, within about timeoutSeconds whatever the network does: ""
// when a new connection opened and answered a trivial query, else why not (the password never
// appears). Uses a connection of its own, so a pool whose connections hang on a lost link does
// not hide the loss.
std::string ProbeDatabase(const std::string& uri, int timeoutSeconds);

// A statement of the server's fixed SQL, prepared once per connection under its name. Outside
// values only ever reach it as bound parameters ($1, $2, ...).
struct PgStatement {
  const char* Name;
  const char* Sql;
  // Whether running it twice does no harm, so that a statement whose connection broke before its
  // answer arrived may be sent again on a fresh connection.
  bool SafeToRepeat;
};

// A bound parameter in PostgreSQL's text form; NULL when Null is set.
struct PgParam {
  PgParam(std::string_view text) : Text(text) {}       // NOLINT: implicit on purpose
  PgParam(const char* text) : Text(text) {}            // NOLINT
  PgParam(const std::string& text) : Text(text) {}     // NOLINT
  PgParam(int64_t value);                              // NOLINT
  PgParam(int32_t value) : PgParam(int64_t{value}) {}  // NOLINT
  PgParam(double value);                               // NOLINT
  PgParam(bool value) : Text(value ? "t" : "f") {}     // NOLINT
  static PgParam Null() {
    PgParam p{std::string_view{}};
    p.IsNull = true;
    return p;
  }
  std::string Text;
  bool IsNull = false;
};

// The rows of a statement, released with the object.
class PgResult {
 public:
  PgResult() = default;
  explicit PgResult(pg_result* result);
  ~PgResult();
  PgResult(PgResult&& other) noexcept;
  PgResult& operator=(PgResult&& other) noexcept;
  PgResult(const PgResult&) = delete;
  PgResult& operator=(const PgResult&) = delete;

  int Rows() const;
  // Rows changed by an INSERT, UPDATE or DELETE.
  int64_t Changed() const;
  bool IsNull(int row, int column) const;
  std::string Text(int row, int column) const;
  // Columns of type integer, bigint or boolean ("t"/"f" read as 1/0); raises kErrStorage on
  // anything else.
  int64_t Int(int row, int column) const;
  double Real(int row, int column) const;

 private:
  pg_result* m_Result = nullptr;
};

// A failure reported by the server, with its SQLSTATE, so that callers can tell a serialisation
// conflict (which a transaction retries) from a refused statement.
class PgError : public ErrorInfo {
 public:
  PgError(int32_t number, String description, std::string sqlState)
      : ErrorInfo(number, u"PrivateServer.Database", std::move(description)), m_SqlState(std::move(sqlState)) {}
  const std::string& SqlState() const { return m_SqlState; }
  // A serialisation failure or a deadlock: running the whole transaction again can succeed.
  bool IsConflict() const { return m_SqlState == "40001" || m_SqlState == "40P01"; }

 private:
  std::string m_SqlState;
};

// How much of other transactions a transaction may see. ReadCommitted suits the log-on path, whose
// statements decide atomically on the rows they lock (upserts with a condition); Serializable suits
// administration, which reads and then writes.
enum class PgIsolation { ReadCommitted, Serializable };

// One PostgreSQL connection through libpq, opened lazily and replaced when it breaks.
//
// Every failure raises ErrorInfo kErrStorage whose text names the server by RedactedUri only. A
// connection found broken before a statement is sent (the server restarted while this one was
// idle) is replaced at once; a connection that breaks while a statement is under way fails that
// call, and the next call opens a fresh one. Only statements marked SafeToRepeat, and whole
// transactions whose COMMIT was never sent, are tried again on the fresh connection, and only once:
// a call never reports success for work that may not have been done.
//
// Use it on one thread at a time.
class PgConnection {
 public:
  explicit PgConnection(std::string uri);
  ~PgConnection();
  PgConnection(PgConnection&& other) noexcept;
  PgConnection& operator=(PgConnection&&) = delete;
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  // Opens the connection now when it is not open, so that a wrong URI fails at once.
  void Connect();

  // Runs a prepared statement with its parameters.
  PgResult Run(const PgStatement& statement, std::initializer_list<PgParam> params = {});
  // Runs fixed SQL without parameters (schema, locks); never repeated after a lost connection
  // unless it is inside a transaction that is run again.
  void Exec(const char* sql);

  // Runs body inside one transaction and commits it. body runs again,
  // from the start, when the server reports a serialisation conflict or the connection broke before
  // COMMIT was sent (up to a few times); any other failure rolls back and is raised. body must
  // only touch the database through this connection, so that running it again is harmless.
  template <class Body>
  void InTransaction(Body&& body, PgIsolation isolation = PgIsolation::Serializable);

  const std::string& Uri() const { return m_Uri; }
  const std::string& DisplayName() const { return m_Display; }
  // Connections opened so far (tests use it to see a reconnect happen).
  int ConnectCount() const { return m_Connects; }

  // Number of retries a transaction gets after a conflict or a connection lost before COMMIT.
  static constexpr int kTransactionAttempts = 6;

 private:
  // Thrown inside a transaction when the connection broke before COMMIT: the server rolled the
  // transaction back, so running it again is safe.
  struct LostBeforeCommit {};

  void Open();
  void CheckIdle();
  void Drop();
  // Prepares the statement on this connection once; false when the connection broke meanwhile.
  bool Prepare(const PgStatement& statement);
  pg_result* Send(const PgStatement* statement, const char* sql, std::initializer_list<PgParam> params);
  [[noreturn]] void FailResult(pg_result* result, std::string_view what);
  [[noreturn]] void FailLost(std::string_view what);
  bool Lost() const;
  void Begin(PgIsolation isolation);
  void Commit();
  void Rollback() noexcept;

  std::string m_Uri;
  std::string m_Display;
  pg_conn* m_Conn = nullptr;
  std::unordered_set<std::string> m_Prepared;
  bool m_InTransaction = false;
  int m_Connects = 0;
};

template <class Body>
void PgConnection::InTransaction(Body&& body, PgIsolation isolation) {
  for (int attempt = 1;; ++attempt) {
    try {
      Begin(isolation);
      body();
      Commit();
      return;
    } catch (const LostBeforeCommit&) {
      m_InTransaction = false;
      if (attempt >= 2) FailLost("the connection to the database broke twice in one transaction");
    } catch (const PgError& e) {
      Rollback();
      if (!e.IsConflict() || attempt >= kTransactionAttempts) throw;
    } catch (...) {
      Rollback();
      throw;
    }
  }
}

}  // namespace dadaz::private_server

#endif  // PRIVATE_SERVER_POSTGRES_PG_CONNECTION_H_
