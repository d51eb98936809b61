#include "private_server/timed_store.h"

#include <chrono>

#include "private_server/figures.h"

namespace dadaz::private_server {

template <typename F>
auto TimedStore::Timed(F&& operation) -> decltype(operation()) {
  const auto start = std::chrono::steady_clock::now();
  auto seconds = [&start] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  try {
    if constexpr (std::is_void_v<decltype(operation())>) {
      operation();
      CountStoreOperation(m_Backend, seconds(), false);
    } else {
      auto result = operation();
      CountStoreOperation(m_Backend, seconds(), false);
      return result;
    }
  } catch (...) {
    CountStoreOperation(m_Backend, seconds(), true);
    throw;
  }
}

std::optional<StoredUser> TimedStore::FindUser(const std::string& userId) {
  return Timed([&] { return m_Inner.FindUser(userId); });
}
void TimedStore::ReplaceHash(const std::string& userId, const std::string& oldHash, const std::string& newHash) {
  Timed([&] { m_Inner.ReplaceHash(userId, oldHash, newHash); });
}
Reservation TimedStore::ReserveAttempt(const std::string& userId, const std::string& peer, double now,
                                       const AttemptRules& rules) {
  return Timed([&] { return m_Inner.ReserveAttempt(userId, peer, now, rules); });
}
void TimedStore::AttemptSucceeded(const std::string& userId, const std::string& peer) {
  Timed([&] { m_Inner.AttemptSucceeded(userId, peer); });
}
Store::Failures TimedStore::FailuresOf(const std::string& userId, double now, double forgetAfter) {
  return Timed([&] { return m_Inner.FailuresOf(userId, now, forgetAfter); });
}
Store::Failures TimedStore::PeerFailuresOf(const std::string& peer, double now, double forgetAfter) {
  return Timed([&] { return m_Inner.PeerFailuresOf(peer, now, forgetAfter); });
}
void TimedStore::ClearFailures(const std::string& userId) {
  Timed([&] { m_Inner.ClearFailures(userId); });
}
bool TimedStore::OpenSession(const std::string& guid, const std::string& userId, const SessionPeer& peer, double now,
                             double lifetime) {
  return Timed([&] { return m_Inner.OpenSession(guid, userId, peer, now, lifetime); });
}
void TimedStore::CloseSession(const std::string& guid, const std::string& userId, const SessionPeer& peer) {
  Timed([&] { m_Inner.CloseSession(guid, userId, peer); });
}
std::optional<SessionRecord> TimedStore::FindSession(const std::string& guid, double now, double lifetime) {
  return Timed([&] { return m_Inner.FindSession(guid, now, lifetime); });
}
std::optional<KeyRights> TimedStore::RightsOf(const std::string& key, const std::string& userId) {
  return Timed([&] { return m_Inner.RightsOf(key, userId); });
}
void TimedStore::AddUser(const std::string& userId, const std::string& fullName, const std::string& hash,
                         bool allRights) {
  Timed([&] { m_Inner.AddUser(userId, fullName, hash, allRights); });
}
void TimedStore::RemoveUser(const std::string& userId) {
  Timed([&] { m_Inner.RemoveUser(userId); });
}
void TimedStore::SetPasswordHash(const std::string& userId, const std::string& hash) {
  Timed([&] { m_Inner.SetPasswordHash(userId, hash); });
}
void TimedStore::ChangeRights(const RightsChange& change) {
  Timed([&] { m_Inner.ChangeRights(change); });
}
std::vector<UserListing> TimedStore::ListUsers() {
  return Timed([&] { return m_Inner.ListUsers(); });
}
std::vector<KeyRights> TimedStore::ListKeys() {
  return Timed([&] { return m_Inner.ListKeys(); });
}
int64_t TimedStore::SchemaVersion() {
  return Timed([&] { return m_Inner.SchemaVersion(); });
}

}  // namespace dadaz::private_server
