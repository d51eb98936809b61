#ifndef PRIVATE_SERVER_STORE_POOL_H_
#define PRIVATE_SERVER_STORE_POOL_H_

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "private_server/store.h"

namespace dadaz::private_server {

// Database connections shared by the server's objects and threads: a call borrows one (an idle one,
// or a new one when all are busy) and gives it back, with its prepared statements, when it ends.
// At most keepIdle connections stay open between calls. Thread-safe.
class StorePool {
 public:
  StorePool(std::string location, size_t keepIdle);

  class Lease {
   public:
    Lease(StorePool& pool, std::unique_ptr<Store> store) : m_Pool(&pool), m_Store(std::move(store)) {}
    ~Lease();
    Lease(Lease&& other) noexcept = default;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Store& operator*() const { return *m_Store; }
    Store* operator->() const { return m_Store.get(); }
    // The connection failed: it is closed rather than given back.
    void Discard() { m_Store.reset(); }

   private:
    StorePool* m_Pool;
    std::unique_ptr<Store> m_Store;
  };

  // Raises kErrStorage when no connection can be opened.
  Lease Borrow();
  const std::string& Location() const { return m_Location; }

 private:
  void GiveBack(std::unique_ptr<Store> store);

  std::string m_Location;
  size_t m_KeepIdle;
  std::mutex m_Mutex;
  std::vector<std::unique_ptr<Store>> m_Idle;
};

}  // namespace dadaz::private_server

#endif  // PRIVATE_SERVER_STORE_POOL_H_
