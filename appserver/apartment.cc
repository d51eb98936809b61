#include "appserver/apartment.h"

#include <utility>

namespace dadaz::appserver {

namespace {

// Tasks one apartment runs before it lets the pool's other work go first.
constexpr int kBatch = 16;

}  // namespace

Apartment::Apartment(WorkerPool& pool) : m_Pool(pool) {
  // Services of its own, empty: a copy of this thread's with everything it held forgotten.
  m_Services.emplace(SharedServices::Instance());
  m_Services->Reset();
}

Apartment::~Apartment() {
  std::unique_lock lock(m_Mutex);
  m_Stopping = true;
  m_Idle.wait(lock, [this] { return !m_Scheduled; });
}

bool Apartment::Post(std::function<void()> task) {
  bool schedule = false;
  {
    std::lock_guard lock(m_Mutex);
    if (m_Stopping) return false;
    m_Tasks.push_back(std::move(task));
    schedule = !m_Scheduled;
    m_Scheduled = true;
  }
  if (schedule) m_Pool.Post([this] { RunSome(); });
  return true;
}

void Apartment::Stop() {
  std::lock_guard lock(m_Mutex);
  m_Stopping = true;
}

bool Apartment::Finished() const {
  std::lock_guard lock(m_Mutex);
  return m_Stopping && !m_Scheduled;
}

void Apartment::RunSome() {
  SharedServices& thread = SharedServices::Instance();
  std::swap(thread, *m_Services);
  for (int ran = 0;; ++ran) {
    std::function<void()> task;
    {
      std::unique_lock lock(m_Mutex);
      if (m_Tasks.empty() || ran == kBatch) {
        // The services go back before the apartment may be destroyed (it waits for !m_Scheduled).
        std::swap(thread, *m_Services);
        if (m_Tasks.empty()) {
          m_Scheduled = false;
          m_Idle.notify_all();
          return;
        }
        lock.unlock();
        m_Pool.Post([this] { RunSome(); });  // still scheduled: the apartment stays alive
        return;
      }
      task = std::move(m_Tasks.front());
      m_Tasks.pop_front();
    }
    task();
  }
}

}  // namespace dadaz::appserver
