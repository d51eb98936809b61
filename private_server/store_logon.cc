// Log-on data: users and their hashes, failed log-on counts, logged-on sessions.
#include "private_server/store.h"

namespace dadaz::private_server {

// Holds what a log-on reads and writes: the user with its hash, the count of failures in a row,
// and the sessions. User ids are folded before each lookup, while a session's guid is matched as
// given. The caller passes in the time, and ages are judged against it. Reads ignore rows that are
// too old; RecordFailure and OpenSession delete them.
std::optional<StoredUser> Store::FindUser(const std::string& userId) {
  Statement s = m_Db.Prepare("SELECT user_id, full_name, password_hash, all_rights FROM users WHERE user_key = ?1");
  s.Bind(1, Fold(userId));
  if (!s.Step()) return std::nullopt;
  return StoredUser{s.Text(0), s.Text(1), s.Text(2), s.Int(3) != 0};
}

// An unknown user matches no row. The failure count and the sessions stay.
void Store::ReplaceHash(const std::string& userId, const std::string& hash) {
  m_Db.Prepare("UPDATE users SET password_hash = ?2 WHERE user_key = ?1").Bind(1, Fold(userId)).Bind(2, hash).Run();
}

Store::Failures Store::FailuresOf(const std::string& userId, double now, double forgetAfter) {
  Statement s = m_Db.Prepare("SELECT failures, last_failure FROM failed_logons WHERE user_key = ?1");
  s.Bind(1, Fold(userId));
  if (!s.Step()) return {};
  const Failures f{s.Int(0), s.Real(1)};
  // The limit itself still counts: with a last failure at 100 and forgetAfter 50, the count holds
  // at 150 and reads 0 at 151. The old row is not deleted here.
  if (now - f.Last > forgetAfter) return {};
  return f;
}

// The CASE compares with the previous failure time, as SQL reads the old row in an update. After 3
// failures, the last at 100, and with forgetAfter 50, one at 140 makes 4 and one at 151 starts
// again at 1.
void Store::RecordFailure(const std::string& userId, double now, double forgetAfter) {
  // One statement, so concurrent failures of the same id each count.
  m_Db.Prepare(
          "INSERT INTO failed_logons(user_key, failures, last_failure) VALUES(?1, 1, ?2) "
          "ON CONFLICT(user_key) DO UPDATE SET "
          "failures = CASE WHEN ?2 - last_failure > ?3 THEN 1 ELSE failures + 1 END, last_failure = ?2")
      .Bind(1, Fold(userId))
      .Bind(2, now)
      .Bind(3, forgetAfter)
      .Run();
  // Counts of ids tried long ago (made-up ones included) do not pile up.
  m_Db.Prepare("DELETE FROM failed_logons WHERE last_failure < ?1").Bind(1, now - forgetAfter).Run();
}

void Store::ClearFailures(const std::string& userId) {
  m_Db.Prepare("DELETE FROM failed_logons WHERE user_key = ?1").Bind(1, Fold(userId)).Run();
}

void Store::OpenSession(const std::string& guid, const std::string& userId, double now, double lifetime) {
  // A guid already in the table passes to the new user with a new start time.
  m_Db.Prepare("INSERT OR REPLACE INTO sessions(guid, user_key, started) VALUES(?1, ?2, ?3)")
      .Bind(1, guid)
      .Bind(2, Fold(userId))
      .Bind(3, now)
      .Run();
  m_Db.Prepare("DELETE FROM sessions WHERE started < ?1").Bind(1, now - lifetime).Run();
}

void Store::CloseSession(const std::string& guid) {
  m_Db.Prepare("DELETE FROM sessions WHERE guid = ?1").Bind(1, guid).Run();
}

std::optional<std::string> Store::SessionUserKey(const std::string& guid, double now, double lifetime) {
  // Both ends are included: at 1000 with a lifetime of 300, starts from 700 to 1000 are accepted.
  // A start later than now, as after a clock was set back, is not.
  Statement s = m_Db.Prepare("SELECT user_key FROM sessions WHERE guid = ?1 AND started >= ?2 AND started <= ?3");
  s.Bind(1, guid).Bind(2, now - lifetime).Bind(3, now);
  if (!s.Step()) return std::nullopt;
  return s.Text(0);
}

}  // namespace dadaz::private_server
