#include "private_server/store_pool.h"

namespace dadaz::private_server {

StorePool::StorePool(std::string location, size_t keepIdle) : m_Location(std::move(location)), m_KeepIdle(keepIdle) {}

StorePool::Lease::~Lease() {
  if (m_Store) m_Pool->GiveBack(std::move(m_Store));
}

StorePool::Lease StorePool::Borrow() {
  {
    std::lock_guard lock(m_Mutex);
    if (!m_Idle.empty()) {
      std::unique_ptr<Store> store = std::move(m_Idle.back());
      m_Idle.pop_back();
      return Lease(*this, std::move(store));
    }
  }
  // Opened outside the lock: a slow open must not hold up the calls that find an idle connection.
  return Lease(*this, OpenStore(m_Location, StoreUse::Serve));
}

void StorePool::GiveBack(std::unique_ptr<Store> store) {
  std::lock_guard lock(m_Mutex);
  if (m_Idle.size() < m_KeepIdle) m_Idle.push_back(std::move(store));
}

}  // namespace dadaz::private_server
