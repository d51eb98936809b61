// The libpq layer of the private server: connections, prepared statements, transactions.
#include "private_server/postgres/pg_connection.h"

#include <libpq-fe.h>
#include <poll.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "dadaz/common/ustring.h"
#include "private_server/errors.h"

namespace dadaz::private_server {

namespace {

// A server that does not answer the connection attempt in this long is unreachable.
constexpr const char* kConnectTimeoutSeconds = "10";
// A statement whose bytes the server has not acknowledged for this long fails as a lost
// connection, so a link that went dark mid-statement costs seconds, not the kernel's quarter of
// an hour of retransmissions. A slow statement is not affected: its bytes were acknowledged.
constexpr const char* kUserTimeoutMs = "10000";

// libpq's own messages end in a newline and may run over several lines; a log line wants one.
std::string OneLine(std::string_view message) {
  std::string out(message);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  for (char& c : out) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  return out;
}

// Quoted fragments of a connection string that libpq could not parse may hold any part of it,
// the password included: they are left out.
std::string WithoutQuoted(std::string_view message) {
  std::string out;
  bool quoted = false;
  for (const char c : message) {
    if (c == '"') {
      out += quoted ? "\"" : "\"…";
      quoted = !quoted;
    } else if (!quoted) {
      out += c;
    }
  }
  return out;
}

struct ConninfoOptions {
  PQconninfoOption* Options = nullptr;
  ~ConninfoOptions() { PQconninfoFree(Options); }
  const char* Value(std::string_view keyword) const {
    for (PQconninfoOption* o = Options; o != nullptr && o->keyword != nullptr; ++o) {
      if (keyword == o->keyword) return o->val != nullptr && *o->val != '\0' ? o->val : nullptr;
    }
    return nullptr;
  }
};

ErrorInfo StorageError(std::string text) {
  return ErrorInfo(kErrStorage, u"PrivateServer.Database", FromUtf8(OneLine(text)));
}

}  // namespace

std::string RedactedUri(const std::string& uri) {
  ConninfoOptions parsed;
  char* error = nullptr;
  parsed.Options = PQconninfoParse(uri.c_str(), &error);
  PQfreemem(error);
  if (parsed.Options == nullptr) return "postgresql://(unreadable URI)";
  std::string out = "postgresql://";
  if (const char* user = parsed.Value("user")) out += std::string(user) + "@";
  const char* host = parsed.Value("host");
  if (host == nullptr) host = parsed.Value("hostaddr");
  const std::string hosts = host != nullptr ? host : "";
  const char* port = parsed.Value("port");
  // Several hosts pair with several ports; show them as "h1:p1,h2:p2".
  std::string_view hostList = hosts;
  std::string_view portList = port != nullptr ? port : "";
  bool first = true;
  while (!hostList.empty() || (first && !portList.empty())) {
    const size_t h = hostList.find(',');
    const size_t p = portList.find(',');
    std::string_view oneHost = hostList.substr(0, h);
    std::string_view onePort = portList.substr(0, p);
    if (!first) out += ",";
    // A socket folder is shown as the URI form writes it, with its slashes escaped.
    if (oneHost.starts_with("/")) {
      for (const char c : oneHost) {
        if (c == '/') {
          out += "%2F";
        } else {
          out += c;
        }
      }
    } else {
      out += oneHost;
    }
    if (!onePort.empty()) {
      out += ':';
      out += onePort;
    }
    hostList = h == std::string_view::npos ? std::string_view{} : hostList.substr(h + 1);
    portList = p == std::string_view::npos ? portList : portList.substr(p + 1);
    first = false;
    if (hostList.empty()) break;
  }
  out += "/";
  if (const char* db = parsed.Value("dbname")) out += db;
  return out;
}

// ---- PgParam ----

PgParam::PgParam(int64_t value) {
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  Text.assign(buffer, end);
}

PgParam::PgParam(double value) {
  if (!std::isfinite(value)) {
    Text = std::isnan(value) ? "NaN" : (value > 0 ? "Infinity" : "-Infinity");
    return;
  }
  // The shortest text that reads back as the same double.
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  Text.assign(buffer, end);
}

// ---- PgResult ----

PgResult::PgResult(pg_result* result) : m_Result(result) {}
PgResult::~PgResult() { PQclear(m_Result); }
PgResult::PgResult(PgResult&& other) noexcept : m_Result(std::exchange(other.m_Result, nullptr)) {}
PgResult& PgResult::operator=(PgResult&& other) noexcept {
  if (this != &other) {
    PQclear(m_Result);
    m_Result = std::exchange(other.m_Result, nullptr);
  }
  return *this;
}

int PgResult::Rows() const { return m_Result != nullptr ? PQntuples(m_Result) : 0; }

int64_t PgResult::Changed() const {
  const char* n = m_Result != nullptr ? PQcmdTuples(m_Result) : "";
  int64_t value = 0;
  std::from_chars(n, n + std::strlen(n), value);
  return value;
}

bool PgResult::IsNull(int row, int column) const { return PQgetisnull(m_Result, row, column) != 0; }

std::string PgResult::Text(int row, int column) const {
  return std::string(PQgetvalue(m_Result, row, column), static_cast<size_t>(PQgetlength(m_Result, row, column)));
}

int64_t PgResult::Int(int row, int column) const {
  const char* text = PQgetvalue(m_Result, row, column);
  const size_t length = static_cast<size_t>(PQgetlength(m_Result, row, column));
  if (length == 1 && (*text == 't' || *text == 'f')) return *text == 't' ? 1 : 0;
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text, text + length, value);
  if (ec != std::errc() || end != text + length) {
    throw StorageError("the database answered \"" + std::string(text, length) + "\" where a whole number belongs");
  }
  return value;
}

double PgResult::Real(int row, int column) const {
  const char* text = PQgetvalue(m_Result, row, column);
  const size_t length = static_cast<size_t>(PQgetlength(m_Result, row, column));
  double value = 0;
  const auto [end, ec] = std::from_chars(text, text + length, value);
  if (ec != std::errc() || end != text + length) {
    throw StorageError("the database answered \"" + std::string(text, length) + "\" where a number belongs");
  }
  return value;
}

// ---- PgConnection ----

PgConnection::PgConnection(std::string uri) : m_Uri(std::move(uri)), m_Display(RedactedUri(m_Uri)) {
  // A malformed URI is refused here, before any attempt to connect.
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(m_Uri.c_str(), &error);
  if (options == nullptr) {
    const std::string why = error != nullptr ? WithoutQuoted(error) : "out of memory";
    PQfreemem(error);
    throw ErrorInfo(kErrStorage, u"PrivateServer.Database", FromUtf8(OneLine("malformed PostgreSQL URI: " + why)));
  }
  PQconninfoFree(options);
}

PgConnection::~PgConnection() { Drop(); }

PgConnection::PgConnection(PgConnection&& other) noexcept
    : m_Uri(std::move(other.m_Uri)),
      m_Display(std::move(other.m_Display)),
      m_Conn(std::exchange(other.m_Conn, nullptr)),
      m_Prepared(std::move(other.m_Prepared)),
      m_InTransaction(std::exchange(other.m_InTransaction, false)),
      m_Connects(other.m_Connects) {}

void PgConnection::Drop() {
  if (m_Conn != nullptr) PQfinish(m_Conn);
  m_Conn = nullptr;
  m_Prepared.clear();
}

bool PgConnection::Lost() const { return m_Conn == nullptr || PQstatus(m_Conn) != CONNECTION_OK; }

void PgConnection::Open() {
  Drop();
  // The URI's own settings come after these defaults and so win over them.
  const char* keywords[] = {"connect_timeout", "tcp_user_timeout", "application_name", "dbname", nullptr};
  const char* values[] = {kConnectTimeoutSeconds, kUserTimeoutMs, "dadaz-private-server", m_Uri.c_str(), nullptr};
  m_Conn = PQconnectdbParams(keywords, values, /*expand_dbname=*/1);
  ++m_Connects;
  if (m_Conn == nullptr) throw StorageError("cannot reach the database " + m_Display + ": out of memory");
  if (PQstatus(m_Conn) != CONNECTION_OK) {
    const std::string why = PQerrorMessage(m_Conn);
    Drop();
    throw StorageError("cannot reach the database " + m_Display + ": " + why);
  }
  // Server notices (such as "relation already exists, skipping") are not the caller's business.
  PQsetNoticeProcessor(
      m_Conn, [](void*, const char*) {}, nullptr);
}

std::string ProbeDatabase(const std::string& uri, int timeoutSeconds) {
  const std::string seconds = std::to_string(timeoutSeconds);
  // tcp_user_timeout bounds a query whose answer a lost link never brings back.
  const std::string userTimeout = std::to_string(timeoutSeconds * 1000);
  const char* keywords[] = {"connect_timeout", "tcp_user_timeout", "application_name", "dbname", nullptr};
  const char* values[] = {seconds.c_str(), userTimeout.c_str(), "dadaz-readiness", uri.c_str(), nullptr};
  PGconn* conn = PQconnectdbParams(keywords, values, /*expand_dbname=*/1);
  std::string why;
  if (conn == nullptr) {
    why = "out of memory";
  } else if (PQstatus(conn) != CONNECTION_OK) {
    why = PQerrorMessage(conn);
  } else {
    PGresult* result = PQexec(conn, "SELECT 1");
    if (PQresultStatus(result) != PGRES_TUPLES_OK) why = PQerrorMessage(conn);
    PQclear(result);
  }
  if (conn != nullptr) PQfinish(conn);
  if (why.empty()) return why;
  while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
  for (char& c : why) {
    if (c == '\n') c = ' ';
  }
  return "the database " + RedactedUri(uri) + " does not answer: " + why;
}

void PgConnection::Connect() {
  if (Lost()) Open();
}

// An idle connection whose socket has something to read has been told something while it waited;
// after a server restart that is the server's farewell and then the end of the stream. Reading it
// now shows the loss before a statement is sent, so nothing has to be guessed about that statement.
void PgConnection::CheckIdle() {
  if (Lost()) {
    Open();
    return;
  }
  for (int round = 0; round < 4; ++round) {
    pollfd p{PQsocket(m_Conn), POLLIN, 0};
    if (p.fd < 0 || poll(&p, 1, 0) <= 0) break;
    if (PQconsumeInput(m_Conn) == 0) break;
    while (PGnotify* n = PQnotifies(m_Conn)) PQfreemem(n);
  }
  if (Lost()) Open();
}

bool PgConnection::Prepare(const PgStatement& statement) {
  if (m_Prepared.contains(statement.Name)) return true;
  PGresult* r = PQprepare(m_Conn, statement.Name, statement.Sql, 0, nullptr);
  if (PQresultStatus(r) != PGRES_COMMAND_OK) {
    // Preparing changes nothing, so a connection lost meanwhile is like one lost before the call.
    if (Lost()) {
      PQclear(r);
      return false;
    }
    FailResult(r, std::string("preparing ") + statement.Name + " failed");
  }
  PQclear(r);
  m_Prepared.insert(statement.Name);
  return true;
}

pg_result* PgConnection::Send(const PgStatement* statement, const char* sql, std::initializer_list<PgParam> params) {
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const PgParam& p : params) {
    // libpq passes text parameters as C strings: a NUL inside would cut the value short unseen.
    if (p.Text.find('\0') != std::string::npos) {
      throw ErrorInfo(kErrInvalidValue, u"PrivateServer.Database", u"a value holds a NUL character");
    }
    values.push_back(p.IsNull ? nullptr : p.Text.c_str());
  }
  if (statement == nullptr) return PQexec(m_Conn, sql);
  return PQexecPrepared(m_Conn, statement->Name, static_cast<int>(values.size()), values.data(), nullptr, nullptr, 0);
}

void PgConnection::FailResult(pg_result* result, std::string_view what) {
  const char* state = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  const char* primary = result != nullptr ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  std::string message = std::string(what) + ": ";
  message += primary != nullptr ? primary : (m_Conn != nullptr ? PQerrorMessage(m_Conn) : "no connection");
  message += " (" + m_Display + ")";
  const std::string sqlState = state != nullptr ? state : "";
  PQclear(result);
  throw PgError(kErrStorage, FromUtf8(OneLine(message)), sqlState);
}

void PgConnection::FailLost(std::string_view what) {
  const std::string why = m_Conn != nullptr ? PQerrorMessage(m_Conn) : "";
  Drop();
  throw StorageError(std::string(what) + " (" + m_Display + ")" + (why.empty() ? "" : ": " + why));
}

PgResult PgConnection::Run(const PgStatement& statement, std::initializer_list<PgParam> params) {
  if (!m_InTransaction) CheckIdle();
  for (int attempt = 1;; ++attempt) {
    if (Lost()) {
      if (m_InTransaction) throw LostBeforeCommit{};
      Open();
    }
    if (!Prepare(statement)) {
      if (m_InTransaction) throw LostBeforeCommit{};
      if (attempt >= 2) FailLost("the connection to the database broke twice while preparing a statement");
      continue;
    }
    pg_result* r = Send(&statement, nullptr, params);
    const ExecStatusType status = PQresultStatus(r);
    if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) return PgResult(r);
    if (!Lost()) FailResult(r, std::string("database statement ") + statement.Name + " failed");
    PQclear(r);
    if (m_InTransaction) throw LostBeforeCommit{};
    if (!statement.SafeToRepeat || attempt >= 2) {
      FailLost(std::string("the connection to the database broke during ") + statement.Name +
               "; its outcome is unknown");
    }
  }
}

void PgConnection::Exec(const char* sql) {
  if (!m_InTransaction) CheckIdle();
  if (Lost()) {
    if (m_InTransaction) throw LostBeforeCommit{};
    Open();
  }
  pg_result* r = Send(nullptr, sql, {});
  const ExecStatusType status = PQresultStatus(r);
  if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) {
    PQclear(r);
    return;
  }
  if (Lost()) {
    PQclear(r);
    if (m_InTransaction) throw LostBeforeCommit{};
    FailLost("the connection to the database broke during a statement; its outcome is unknown");
  }
  FailResult(r, "database statement failed");
}

void PgConnection::Begin(PgIsolation isolation) {
  Exec(isolation == PgIsolation::Serializable ? "BEGIN ISOLATION LEVEL SERIALIZABLE"
                                              : "BEGIN ISOLATION LEVEL READ COMMITTED");
  m_InTransaction = true;
}

void PgConnection::Commit() {
  pg_result* r = PQexec(m_Conn, "COMMIT");
  m_InTransaction = false;
  const ExecStatusType status = PQresultStatus(r);
  if (status == PGRES_COMMAND_OK) {
    // A transaction that an earlier failure aborted answers COMMIT with ROLLBACK: not a success.
    const bool committed = std::strcmp(PQcmdStatus(r), "COMMIT") == 0;
    PQclear(r);
    if (!committed) throw StorageError("the transaction was rolled back (" + m_Display + ")");
    return;
  }
  if (Lost()) {
    PQclear(r);
    FailLost("the connection to the database broke during COMMIT; the outcome is unknown");
  }
  FailResult(r, "committing failed");
}

void PgConnection::Rollback() noexcept {
  m_InTransaction = false;
  if (Lost()) return;
  PQclear(PQexec(m_Conn, "ROLLBACK"));
}

}  // namespace dadaz::private_server
