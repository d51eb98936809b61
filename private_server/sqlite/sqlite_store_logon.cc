// Log-on data in SQLite: users and their hashes, the back-off counts and logged-on sessions.
#include <algorithm>
#include <string>
#include <utility>

#include "private_server/sqlite/sqlite_store.h"

namespace dadaz::private_server {

namespace {

// Counts one attempt of a key (a folded user id, or a peer) when its back-off lets it through, in
// one statement: the condition is evaluated on the row as the statement finds it, under the
// database's write lock, so parallel attempts on any number of connections each see the others'
// counts. A count older than ?3 starts again at 1. The delay matches BackoffPolicy::DelayAfter:
// none while fewer than ?4 failures are counted, then ?5 doubled per further failure, at most ?6.
// A row is returned only when the attempt was counted.
// The statement is written once for both tables of counts ($T, keyed by $K), so that the delay
// rule has one spelling in this back end.
std::string ReserveSql(const std::string& table, const std::string& key) {
  std::string sql = R"sql(
INSERT INTO $T($K, failures, last_failure) VALUES(?1, 1, ?2)
ON CONFLICT($K) DO UPDATE SET
  failures = CASE WHEN ?2 - $T.last_failure > ?3 THEN 1 ELSE $T.failures + 1 END,
  last_failure = ?2
WHERE ?2 - $T.last_failure > ?3
   OR $T.failures < ?4
   OR ?2 - $T.last_failure >= min(?6, ?5 * (1 << min($T.failures - ?4, 62)))
RETURNING failures
)sql";
  return WithNames(std::move(sql), {{"$T", table}, {"$K", key}});
}

const char* ReserveUserSql() {
  static const std::string sql = ReserveSql("failed_logons", "user_key");
  return sql.c_str();
}

const char* ReservePeerSql() {
  static const std::string sql = ReserveSql("peer_failures", "peer");
  return sql.c_str();
}

// Whether the statement counted the attempt; newRow tells whether it started a count.
bool Reserve(Database& db, const char* sql, const std::string& key, double now, const BackoffPolicy& policy,
             bool& newRow) {
  Statement s = db.Cached(sql);
  s.Bind(1, key).Bind(2, now).Bind(3, policy.ForgetAfter).Bind(4, int64_t{policy.FreeAttempts});
  s.Bind(5, policy.FirstDelay).Bind(6, policy.MaxDelay);
  if (!s.Step()) return false;
  newRow = s.Int(0) == 1;
  s.Run();
  return true;
}

double WaitOf(const Store::Failures& f, double now, const BackoffPolicy& policy) {
  return policy.WaitAfterRefusal(f.Count, f.Last, now);
}

// A refusal found inside the write transaction: leaving by it rolls back what was counted.
struct Refused {
  Reservation Answer;
};

}  // namespace

std::optional<StoredUser> SqliteStore::FindUser(const std::string& userId) {
  Statement s = m_Db.Cached("SELECT user_id, full_name, password_hash, all_rights FROM users WHERE user_key = ?1");
  s.Bind(1, Fold(userId));
  if (!s.Step()) return std::nullopt;
  return StoredUser{s.Text(0), s.Text(1), s.Text(2), s.Int(3) != 0};
}

void SqliteStore::ReplaceHash(const std::string& userId, const std::string& oldHash, const std::string& newHash) {
  Write([&] {
    m_Db.Cached("UPDATE users SET password_hash = ?3 WHERE user_key = ?1 AND password_hash = ?2")
        .Bind(1, Fold(userId))
        .Bind(2, oldHash)
        .Bind(3, newHash)
        .Run();
  });
}

Reservation SqliteStore::ReserveAttempt(const std::string& userId, const std::string& peer, double now,
                                        const AttemptRules& rules) {
  const std::string userKey = Fold(userId);
  try {
    Write([&] {
      bool newPeer = false;
      bool newUser = false;
      if (!peer.empty() && !Reserve(m_Db, ReservePeerSql(), peer, now, rules.Peer, newPeer)) {
        throw Refused{{Reservation::Verdict::PeerWaits, WaitOf(PeerFailuresOf(peer, now, rules.Peer.ForgetAfter), now, rules.Peer)}};
      }
      if (!Reserve(m_Db, ReserveUserSql(), userKey, now, rules.User, newUser)) {
        throw Refused{{Reservation::Verdict::UserWaits, WaitOf(FailuresOf(userId, now, rules.User.ForgetAfter), now, rules.User)}};
      }
      m_NewCounts += (newPeer ? 1 : 0) + (newUser ? 1 : 0);
      if (m_NewCounts >= std::clamp<int64_t>(rules.MaxFailureRows / 4, 1, 64)) TrimFailures(now, rules);
    });
  } catch (const Refused& refused) {
    return refused.Answer;
  }
  return {};
}

void SqliteStore::TrimFailures(double now, const AttemptRules& rules) {
  m_NewCounts = 0;
  m_Db.Cached("DELETE FROM failed_logons WHERE last_failure < ?1").Bind(1, now - rules.User.ForgetAfter).Run();
  m_Db.Cached("DELETE FROM peer_failures WHERE last_failure < ?1").Bind(1, now - rules.Peer.ForgetAfter).Run();
  // The most recent counts are kept; ties at the bound go as a whole.
  m_Db.Cached(
          "DELETE FROM failed_logons WHERE last_failure <= "
          "(SELECT last_failure FROM failed_logons ORDER BY last_failure DESC LIMIT 1 OFFSET ?1)")
      .Bind(1, rules.MaxFailureRows)
      .Run();
  m_Db.Cached(
          "DELETE FROM peer_failures WHERE last_failure <= "
          "(SELECT last_failure FROM peer_failures ORDER BY last_failure DESC LIMIT 1 OFFSET ?1)")
      .Bind(1, rules.MaxFailureRows)
      .Run();
}

void SqliteStore::AttemptSucceeded(const std::string& userId, const std::string& peer) {
  Write([&] {
    m_Db.Cached("DELETE FROM failed_logons WHERE user_key = ?1").Bind(1, Fold(userId)).Run();
    if (!peer.empty()) {
      m_Db.Cached("UPDATE peer_failures SET failures = failures - 1 WHERE peer = ?1 AND failures > 0").Bind(1, peer).Run();
    }
  });
}

Store::Failures SqliteStore::FailuresOf(const std::string& userId, double now, double forgetAfter) {
  Statement s = m_Db.Cached("SELECT failures, last_failure FROM failed_logons WHERE user_key = ?1");
  s.Bind(1, Fold(userId));
  if (!s.Step()) return {};
  const Failures f{s.Int(0), s.Real(1)};
  if (now - f.Last > forgetAfter) return {};
  return f;
}

Store::Failures SqliteStore::PeerFailuresOf(const std::string& peer, double now, double forgetAfter) {
  Statement s = m_Db.Cached("SELECT failures, last_failure FROM peer_failures WHERE peer = ?1");
  s.Bind(1, peer);
  if (!s.Step()) return {};
  const Failures f{s.Int(0), s.Real(1)};
  if (now - f.Last > forgetAfter) return {};
  return f;
}

void SqliteStore::ClearFailures(const std::string& userId) {
  Write([&] { m_Db.Cached("DELETE FROM failed_logons WHERE user_key = ?1").Bind(1, Fold(userId)).Run(); });
}

bool SqliteStore::OpenSession(const std::string& guid, const std::string& userId, const SessionPeer& peer,
                              double now, double lifetime) {
  return Write([&] {
    // The condition is the rule of Store::OpenSession, decided on the row under the write lock.
    Statement s = m_Db.Cached(R"sql(
INSERT INTO sessions(guid, user_key, started, peer_identity, peer_address) VALUES(?1, ?2, ?3, ?4, ?6)
ON CONFLICT(guid) DO UPDATE SET
  user_key = excluded.user_key, started = excluded.started,
  peer_identity = excluded.peer_identity, peer_address = excluded.peer_address
WHERE sessions.started < ?3 - ?5 OR sessions.started > ?3
   OR (sessions.peer_identity = excluded.peer_identity
       AND (sessions.user_key = excluded.user_key OR excluded.peer_identity <> ''
            OR sessions.peer_address = excluded.peer_address))
RETURNING 1
)sql");
    s.Bind(1, guid).Bind(2, Fold(userId)).Bind(3, now).Bind(4, peer.Identity).Bind(5, lifetime).Bind(6, peer.Address);
    const bool opened = s.Step();
    s.Run();
    m_Db.Cached("DELETE FROM sessions WHERE started < ?1").Bind(1, now - lifetime).Run();
    return opened;
  });
}

void SqliteStore::CloseSession(const std::string& guid, const std::string& userId, const SessionPeer& peer) {
  Write([&] {
    m_Db.Cached(
            "DELETE FROM sessions WHERE guid = ?1 AND user_key = ?2 AND peer_identity = ?3 AND peer_address = ?4")
        .Bind(1, guid)
        .Bind(2, Fold(userId))
        .Bind(3, peer.Identity)
        .Bind(4, peer.Address)
        .Run();
  });
}

std::optional<SessionRecord> SqliteStore::FindSession(const std::string& guid, double now, double lifetime) {
  Statement s = m_Db.Cached(
      "SELECT user_key, peer_identity, peer_address, started FROM sessions "
      "WHERE guid = ?1 AND started >= ?2 AND started <= ?3");
  s.Bind(1, guid).Bind(2, now - lifetime).Bind(3, now);
  if (!s.Step()) return std::nullopt;
  return SessionRecord{s.Text(0), {s.Text(1), s.Text(2)}, s.Real(3)};
}

}  // namespace dadaz::private_server
