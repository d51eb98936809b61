// Log-on data in PostgreSQL: users and their hashes, the back-off counts and logged-on sessions.
#include <algorithm>
#include <string>
#include <utility>

#include "private_server/postgres/pg_store.h"

namespace dadaz::private_server {

namespace {

constexpr PgStatement kFindUser{
    "find_user", "SELECT user_id, full_name, password_hash, all_rights FROM users WHERE user_key = $1::text", true};
constexpr PgStatement kReplaceHash{
    "replace_hash", "UPDATE users SET password_hash = $3::text WHERE user_key = $1::text AND password_hash = $2::text",
    true};

// Counts one attempt of a key (a folded user id, or a peer) when its back-off lets it through, in
// one statement. The condition of ON CONFLICT DO UPDATE is evaluated on the row as it stands once
// this statement holds its lock, so attempts on any number of connections and hosts queue on the
// row and each sees the counts of those before it. A count older than $3 starts again at 1. The
// delay matches BackoffPolicy::DelayAfter: none while fewer than $4 failures are counted, then $5
// doubled per further failure, at most $6. A row comes back only when the attempt was counted.
// The statement is written once for both tables of counts ($T, keyed by $K), so that the delay
// rule has one spelling in this back end.
std::string ReserveSql(const std::string& table, const std::string& key) {
  std::string sql = R"sql(
INSERT INTO $T AS f($K, failures, last_failure) VALUES($1::text, 1, $2::float8)
ON CONFLICT($K) DO UPDATE SET
  failures = CASE WHEN $2::float8 - f.last_failure > $3::float8 THEN 1 ELSE f.failures + 1 END,
  last_failure = $2::float8
WHERE $2::float8 - f.last_failure > $3::float8
   OR f.failures < $4::bigint
   OR $2::float8 - f.last_failure >= LEAST($6::float8, $5::float8 * power(2::float8, LEAST(f.failures - $4::bigint, 62)))
RETURNING failures
)sql";
  return WithNames(std::move(sql), {{"$T", table}, {"$K", key}});
}

const PgStatement& ReserveUser() {
  static const std::string sql = ReserveSql("failed_logons", "user_key");
  static const PgStatement statement{"reserve_user", sql.c_str(), false};
  return statement;
}

const PgStatement& ReservePeer() {
  static const std::string sql = ReserveSql("peer_failures", "peer");
  static const PgStatement statement{"reserve_peer", sql.c_str(), false};
  return statement;
}

constexpr PgStatement kUserFailures{"user_failures",
                                    "SELECT failures, last_failure FROM failed_logons WHERE user_key = $1::text", true};
constexpr PgStatement kPeerFailures{"peer_failures",
                                    "SELECT failures, last_failure FROM peer_failures WHERE peer = $1::text", true};
constexpr PgStatement kClearUser{"clear_user", "DELETE FROM failed_logons WHERE user_key = $1::text", true};
constexpr PgStatement kGiveBackPeer{
    "give_back_peer", "UPDATE peer_failures SET failures = failures - 1 WHERE peer = $1::text AND failures > 0", false};

// Rows that another transaction holds are skipped, never waited for: the trim is housekeeping and
// must not queue behind (or deadlock with) the attempts it tidies up after.
constexpr PgStatement kForgetUsers{
    "forget_users",
    "DELETE FROM failed_logons WHERE user_key IN (SELECT user_key FROM failed_logons WHERE last_failure < $1::float8 "
    "FOR UPDATE SKIP LOCKED)",
    true};
constexpr PgStatement kForgetPeers{
    "forget_peers",
    "DELETE FROM peer_failures WHERE peer IN (SELECT peer FROM peer_failures WHERE last_failure < $1::float8 "
    "FOR UPDATE SKIP LOCKED)",
    true};
// The most recent counts are kept; ties at the bound go as a whole.
constexpr PgStatement kBoundUsers{
    "bound_users",
    "DELETE FROM failed_logons WHERE user_key IN (SELECT user_key FROM failed_logons WHERE last_failure <= "
    "(SELECT last_failure FROM failed_logons ORDER BY last_failure DESC LIMIT 1 OFFSET $1::bigint) "
    "FOR UPDATE SKIP LOCKED)",
    true};
constexpr PgStatement kBoundPeers{
    "bound_peers",
    "DELETE FROM peer_failures WHERE peer IN (SELECT peer FROM peer_failures WHERE last_failure <= "
    "(SELECT last_failure FROM peer_failures ORDER BY last_failure DESC LIMIT 1 OFFSET $1::bigint) "
    "FOR UPDATE SKIP LOCKED)",
    true};

// The rule of Store::OpenSession, decided on the row as it stands under this statement's lock: an
// expired session, or a live one with the same identity that is the same user or moves to another
// user from the peer that opened it, is replaced; any other live session is left as it is.
// The same statement drops the sessions that expired before $7 (but the one it opens: one
// statement must not change a row twice), those no other log-on is dropping, so a log-on opens
// its session in one round trip to the database. Sent again with the same values, it finds the
// row it wrote (same user, same identity) and answers the same: safe to repeat.
constexpr PgStatement kOpenSession{"open_session", R"sql(
WITH dropped AS (
  DELETE FROM sessions WHERE guid IN (
    SELECT guid FROM sessions WHERE started < $7::float8 AND guid <> $1::text FOR UPDATE SKIP LOCKED))
INSERT INTO sessions AS s(guid, user_key, started, peer_identity, peer_address)
VALUES($1::text, $2::text, $3::float8, $4::text, $6::text)
ON CONFLICT(guid) DO UPDATE SET
  user_key = excluded.user_key, started = excluded.started,
  peer_identity = excluded.peer_identity, peer_address = excluded.peer_address
WHERE s.started < $3::float8 - $5::float8 OR s.started > $3::float8
   OR (s.peer_identity = excluded.peer_identity
       AND (s.user_key = excluded.user_key OR excluded.peer_identity <> ''
            OR s.peer_address = excluded.peer_address))
RETURNING 1
)sql",
                                   true};
constexpr PgStatement kCloseSession{
    "close_session",
    "DELETE FROM sessions WHERE guid = $1::text AND user_key = $2::text AND peer_identity = $3::text "
    "AND peer_address = $4::text",
    true};
constexpr PgStatement kFindSession{"find_session",
                                   "SELECT user_key, peer_identity, peer_address, started FROM sessions "
                                   "WHERE guid = $1::text AND started >= $2::float8 AND started <= $3::float8",
                                   true};

PgParam Seconds(double value) { return PgParam(value); }

double WaitOf(const Store::Failures& f, double now, const BackoffPolicy& policy) {
  return policy.WaitAfterRefusal(f.Count, f.Last, now);
}

Store::Failures FailuresFrom(const PgResult& r, double now, double forgetAfter) {
  if (r.Rows() == 0) return {};
  const Store::Failures f{r.Int(0, 0), r.Real(0, 1)};
  if (now - f.Last > forgetAfter) return {};
  return f;
}

}  // namespace

std::optional<StoredUser> PgStore::FindUser(const std::string& userId) {
  PgResult r = m_Db.Run(kFindUser, {Fold(userId)});
  if (r.Rows() == 0) return std::nullopt;
  return StoredUser{r.Text(0, 0), r.Text(0, 1), r.Text(0, 2), r.Int(0, 3) != 0};
}

void PgStore::ReplaceHash(const std::string& userId, const std::string& oldHash, const std::string& newHash) {
  m_Db.Run(kReplaceHash, {Fold(userId), oldHash, newHash});
}

Reservation PgStore::ReserveAttempt(const std::string& userId, const std::string& peer, double now,
                                    const AttemptRules& rules) {
  const std::string userKey = Fold(userId);
  auto reserve = [&](const PgStatement& statement, const std::string& key, const BackoffPolicy& policy, bool& newRow) {
    PgResult r = m_Db.Run(statement, {key, Seconds(now), Seconds(policy.ForgetAfter), int64_t{policy.FreeAttempts},
                                      Seconds(policy.FirstDelay), Seconds(policy.MaxDelay)});
    if (r.Rows() == 0) return false;
    newRow = r.Int(0, 0) == 1;
    return true;
  };
  Reservation answer;
  bool newPeer = false;
  bool newUser = false;
  // A refusal rolls back what the transaction counted (the peer's count when the user id waits):
  // a refused attempt changes nothing. The peer's row is always locked before the user id's, here
  // and in AttemptSucceeded, so attempts never wait on each other in a circle.
  struct Refused {};
  try {
    m_Db.InTransaction(
        [&] {
          answer = {};
          newPeer = newUser = false;
          if (!peer.empty() && !reserve(ReservePeer(), peer, rules.Peer, newPeer)) {
            answer = {Reservation::Verdict::PeerWaits,
                      WaitOf(FailuresFrom(m_Db.Run(kPeerFailures, {peer}), now, rules.Peer.ForgetAfter), now, rules.Peer)};
            throw Refused{};
          }
          if (!reserve(ReserveUser(), userKey, rules.User, newUser)) {
            answer = {Reservation::Verdict::UserWaits,
                      WaitOf(FailuresFrom(m_Db.Run(kUserFailures, {userKey}), now, rules.User.ForgetAfter), now, rules.User)};
            throw Refused{};
          }
        },
        PgIsolation::ReadCommitted);
  } catch (const Refused&) {
    return answer;
  }
  m_NewCounts += (newPeer ? 1 : 0) + (newUser ? 1 : 0);
  if (m_NewCounts >= std::clamp<int64_t>(rules.MaxFailureRows / 4, 1, 64)) TrimFailures(now, rules);
  return answer;
}

void PgStore::TrimFailures(double now, const AttemptRules& rules) {
  m_NewCounts = 0;
  m_Db.Run(kForgetUsers, {Seconds(now - rules.User.ForgetAfter)});
  m_Db.Run(kForgetPeers, {Seconds(now - rules.Peer.ForgetAfter)});
  m_Db.Run(kBoundUsers, {rules.MaxFailureRows});
  m_Db.Run(kBoundPeers, {rules.MaxFailureRows});
}

void PgStore::AttemptSucceeded(const std::string& userId, const std::string& peer) {
  m_Db.InTransaction(
      [&] {
        if (!peer.empty()) m_Db.Run(kGiveBackPeer, {peer});
        m_Db.Run(kClearUser, {Fold(userId)});
      },
      PgIsolation::ReadCommitted);
}

Store::Failures PgStore::FailuresOf(const std::string& userId, double now, double forgetAfter) {
  return FailuresFrom(m_Db.Run(kUserFailures, {Fold(userId)}), now, forgetAfter);
}

Store::Failures PgStore::PeerFailuresOf(const std::string& peer, double now, double forgetAfter) {
  return FailuresFrom(m_Db.Run(kPeerFailures, {peer}), now, forgetAfter);
}

void PgStore::ClearFailures(const std::string& userId) { m_Db.Run(kClearUser, {Fold(userId)}); }

bool PgStore::OpenSession(const std::string& guid, const std::string& userId, const SessionPeer& peer, double now,
                          double lifetime) {
  return m_Db.Run(kOpenSession, {guid, Fold(userId), Seconds(now), peer.Identity, Seconds(lifetime), peer.Address,
                                 Seconds(now - lifetime)})
             .Rows() == 1;
}

void PgStore::CloseSession(const std::string& guid, const std::string& userId, const SessionPeer& peer) {
  m_Db.Run(kCloseSession, {guid, Fold(userId), peer.Identity, peer.Address});
}

std::optional<SessionRecord> PgStore::FindSession(const std::string& guid, double now, double lifetime) {
  PgResult r = m_Db.Run(kFindSession, {guid, Seconds(now - lifetime), Seconds(now)});
  if (r.Rows() == 0) return std::nullopt;
  return SessionRecord{r.Text(0, 0), {r.Text(0, 1), r.Text(0, 2)}, r.Real(0, 3)};
}

}  // namespace dadaz::private_server
