#ifndef PRIVATE_SERVER_SQLITE_SQLITE_STORE_H_
#define PRIVATE_SERVER_SQLITE_SQLITE_STORE_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <type_traits>

#include "private_server/sqlite/sqlite_db.h"
#include "private_server/store.h"

namespace dadaz::private_server {

// The Store in one SQLite file: the default back end. One connection with its statements prepared
// once and kept. The file is created with mode 0600 (it holds the password hashes), in write-ahead
// log mode so that log-ons go on while an administrator writes; writes wait out other connections'
// locks and run again from the start when a lock did not clear, so load delays counts but never
// drops them.
class SqliteStore final : public Store {
 public:
  SqliteStore(const std::string& path, StoreUse use);

  std::optional<StoredUser> FindUser(const std::string& userId) override;
  void ReplaceHash(const std::string& userId, const std::string& oldHash, const std::string& newHash) override;
  Reservation ReserveAttempt(const std::string& userId, const std::string& peer, double now,
                             const AttemptRules& rules) override;
  void AttemptSucceeded(const std::string& userId, const std::string& peer) override;
  Failures FailuresOf(const std::string& userId, double now, double forgetAfter) override;
  Failures PeerFailuresOf(const std::string& peer, double now, double forgetAfter) override;
  void ClearFailures(const std::string& userId) override;
  bool OpenSession(const std::string& guid, const std::string& userId, const SessionPeer& peer, double now,
                   double lifetime) override;
  void CloseSession(const std::string& guid, const std::string& userId, const SessionPeer& peer) override;
  std::optional<SessionRecord> FindSession(const std::string& guid, double now, double lifetime) override;
  std::optional<KeyRights> RightsOf(const std::string& key, const std::string& userId) override;
  void AddUser(const std::string& userId, const std::string& fullName, const std::string& hash,
               bool allRights) override;
  void RemoveUser(const std::string& userId) override;
  void SetPasswordHash(const std::string& userId, const std::string& hash) override;
  void ChangeRights(const RightsChange& change) override;
  std::vector<UserListing> ListUsers() override;
  std::vector<KeyRights> ListKeys() override;
  int64_t SchemaVersion() override;

 private:
  void CheckSchema(StoreUse use);
  void Migrate(int64_t from);
  void CheckIntegrity();
  std::string RequireUserKey(const std::string& userKey, const std::string& userId);
  // Runs body as one write transaction, again from its start while the database stays busy.
  template <class Body>
  auto Write(Body&& body);
  // Drops forgotten counts, and the oldest beyond the bound, now and then.
  void TrimFailures(double now, const AttemptRules& rules);

  Database m_Db;
  int64_t m_NewCounts = 0;  // reservations since the last trim
};

template <class Body>
auto SqliteStore::Write(Body&& body) {
  // Another connection's lock is waited out for the busy timeout at each try; the tries stop after
  // kWriteRetrySeconds, so a database that stays locked ends in the storage error.
  constexpr double kWriteRetrySeconds = 30;
  const auto start = std::chrono::steady_clock::now();
  for (int attempt = 0;; ++attempt) {
    try {
      Transaction t(m_Db);
      if constexpr (std::is_void_v<decltype(body())>) {
        body();
        t.Commit();
        return;
      } else {
        auto result = body();
        t.Commit();
        return result;
      }
    } catch (const DatabaseBusy&) {
      if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > kWriteRetrySeconds) throw;
      std::this_thread::sleep_for(std::chrono::milliseconds(1 + attempt % 16));
    }
  }
}

}  // namespace dadaz::private_server

#endif  // PRIVATE_SERVER_SQLITE_SQLITE_STORE_H_
