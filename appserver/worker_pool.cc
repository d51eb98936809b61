/*
 * Runs posted functions on a set of threads that grows on demand between two limits and shrinks
 * only at destruction. Post queues the work and may start a thread; each thread loops in Work,
 * taking from the front of the queue. One mutex guards the queue, the threads, the idle count and
 * the flags. The destructor lets the workers empty the queue before it joins them.
 */
#include "appserver/worker_pool.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace dadaz::appserver {

WorkerPool::WorkerPool(Options options) : m_Options(std::move(options)) {
  if (!m_Options.Start) {
    m_Options.Start = [](std::function<void()> body) { return std::thread(std::move(body)); };
  }
  m_Options.MaxThreads = std::max<size_t>(m_Options.MaxThreads, 1);
  m_Options.MinThreads = std::clamp<size_t>(m_Options.MinThreads, 1, m_Options.MaxThreads);
  std::lock_guard lock(m_Mutex);
  while (m_Threads.size() < m_Options.MinThreads) {
    if (!GrowLocked() && m_Threads.empty()) {
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                              "cannot start a thread for the hosted objects");
    }
    // GrowLocked sets this flag on failure even without a Log, so the loop ends instead of
    // retrying forever.
    if (m_ShortageLogged) break;  // the system refuses more: run with what there is
  }
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(m_Mutex);
    m_Stopping = true;
  }
  m_Wake.notify_all();
  // Joined without the mutex, which the workers need to finish.
  for (std::thread& t : m_Threads) t.join();
}

bool WorkerPool::GrowLocked() {
  try {
    m_Threads.push_back(m_Options.Start([this] { Work(); }));
    m_ShortageLogged = false;
    return true;
  } catch (const std::system_error& e) {
    if (!m_ShortageLogged && m_Options.Log) {
      m_Options.Log("cannot start another object thread (" + std::string(e.what()) + "); work waits for the " +
                    std::to_string(m_Threads.size()) + " running");
    }
    m_ShortageLogged = true;
    return false;
  }
}

void WorkerPool::Post(std::function<void()> work) {
  std::unique_lock lock(m_Mutex);
  m_Queue.push_back(std::move(work));
  // A woken thread counts as idle until it holds the mutex again. With one idle thread and two
  // quick posts, the second sees 2 > 1 and starts another.
  if (m_Queue.size() > m_Idle && m_Threads.size() < m_Options.MaxThreads) {
    GrowLocked();
  }
  lock.unlock();
  m_Wake.notify_one();
}

size_t WorkerPool::Threads() const {
  std::lock_guard lock(m_Mutex);
  return m_Threads.size();
}

WorkerPool::Load WorkerPool::CurrentLoad() const {
  std::lock_guard lock(m_Mutex);
  return Load{m_Threads.size(), m_Threads.size() - std::min(m_Idle, m_Threads.size()), m_Queue.size()};
}

void WorkerPool::Work() {
  std::unique_lock lock(m_Mutex);
  for (;;) {
    ++m_Idle;
    m_Wake.wait(lock, [this] { return m_Stopping || !m_Queue.empty(); });
    --m_Idle;
    if (m_Queue.empty()) return;  // stopping, and nothing left to run
    std::function<void()> work = std::move(m_Queue.front());
    m_Queue.pop_front();
    // Unlocked while the work runs, so that other threads can take work and the work itself may
    // call Post.
    lock.unlock();
    work();
    work = nullptr;  // what the work captured goes before the lock is taken again
    lock.lock();
  }
}

}  // namespace dadaz::appserver
