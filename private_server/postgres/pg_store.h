#ifndef PRIVATE_SERVER_POSTGRES_PG_STORE_H_
#define PRIVATE_SERVER_POSTGRES_PG_STORE_H_

#include <cstdint>
#include <string>

#include "private_server/postgres/pg_connection.h"
#include "private_server/store.h"

namespace dadaz::private_server {

// The Store in a PostgreSQL database, shared by every host that names the same database: the
// back-off counts and the sessions live in the database, so a count made on one host holds on all
// and a session opened on one host is valid on every other at once.
//
// One libpq connection with its statements prepared on first use. The log-on path decides in
// single statements that lock the rows they change (an upsert whose condition is evaluated on the
// row as it stands under that lock), at READ COMMITTED, so parallel attempts on any number of hosts
// queue on the row instead of failing; administration runs SERIALIZABLE and is run again from its
// start after a conflict. Tables live in the first schema of the connection's search path (the
// URI's options=-csearch_path=... picks another than "public").
class PgStore final : public Store {
 public:
  PgStore(const std::string& uri, StoreUse use);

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

  // The connection, for tests that watch it reconnect.
  PgConnection& Connection() { return m_Db; }

 private:
  void CheckSchema(StoreUse use);
  void CreateSchema();
  std::string RequireUserKey(const std::string& userId);
  void TrimFailures(double now, const AttemptRules& rules);

  PgConnection m_Db;
  int64_t m_NewCounts = 0;  // counts started since the last trim
};

}  // namespace dadaz::private_server

#endif  // PRIVATE_SERVER_POSTGRES_PG_STORE_H_
