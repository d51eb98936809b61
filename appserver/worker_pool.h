#ifndef DADAZ_APPSERVER_WORKER_POOL_H_
#define DADAZ_APPSERVER_WORKER_POOL_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dadaz::appserver {

// The threads that run the hosted objects' work. It starts with MinThreads, adds a thread when
// work waits and every thread is busy, and never holds more than MaxThreads, so the host's thread
// count stays bounded however many objects it holds. A thread that cannot be started (a thread or
// process limit) is logged once per shortage; the work then waits for a running thread instead of
// failing, since the pool always holds at least one. Thread-safe.
class WorkerPool {
 public:
  // Starts a thread that runs body; raises std::system_error when it cannot.
  using ThreadStarter = std::function<std::thread(std::function<void()> body)>;

  struct Options {
    size_t MinThreads = 4;
    size_t MaxThreads = 256;
    // Receives one line when the pool cannot grow; may be empty.
    std::function<void(const std::string& line)> Log{};
    // Empty: std::thread. Tests put a failing one here.
    ThreadStarter Start{};
  };

  // Raises std::system_error when not even one thread can be started.
  explicit WorkerPool(Options options);
  // Runs the work already posted, then joins every thread.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues work for the next free thread. Work must not throw.
  void Post(std::function<void()> work);

  size_t Threads() const;

  // The pool's load at one moment: threads running work, and work waiting for a thread.
  struct Load {
    size_t Threads = 0;
    size_t Busy = 0;
    size_t Queued = 0;
  };
  Load CurrentLoad() const;

 private:
  void Work();
  // Tries to add a thread; the mutex is held. False when none could be started.
  bool GrowLocked();

  Options m_Options;
  mutable std::mutex m_Mutex;
  std::condition_variable m_Wake;
  std::deque<std::function<void()>> m_Queue;
  std::vector<std::thread> m_Threads;
  size_t m_Idle = 0;           // threads waiting for work
  bool m_Stopping = false;
  bool m_ShortageLogged = false;
};

}  // namespace dadaz::appserver

#endif  // DADAZ_APPSERVER_WORKER_POOL_H_
