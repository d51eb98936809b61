/*
 * Puts timing around a Store without changing how it is called: the wrapper has the same
 * interface, so it can stand wherever a Store& is taken. The private template Timed is the common
 * path for the operations: it takes one as a callable and has that callable's return type. The
 * wrapper owns neither the wrapped store nor the backend text.
 */
#ifndef PRIVATE_SERVER_TIMED_STORE_H_
#define PRIVATE_SERVER_TIMED_STORE_H_

#include <string>
#include <string_view>

#include "private_server/store.h"

namespace dadaz::private_server {

// A Store that times every operation of another and reports it with CountStoreOperation under
// backend; what the other answers or raises passes through unchanged.
class TimedStore final : public Store {
 public:
  // Both arguments must outlive this object, since inner is kept by reference and backend as a
  // view of characters held elsewhere. A string literal lives long enough; a view of a temporary
  // std::string would dangle once the full expression ends.
  TimedStore(Store& inner, std::string_view backend) : m_Inner(inner), m_Backend(backend) {}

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
  // The decltype return type lets one template serve operations that give a value, such as
  // FindUser, and void ones, such as RemoveUser.
  template <typename F>
  auto Timed(F&& operation) -> decltype(operation());

  Store& m_Inner;
  std::string_view m_Backend;
};

}  // namespace dadaz::private_server

#endif  // PRIVATE_SERVER_TIMED_STORE_H_
