#ifndef DADAZ_APPSERVER_APARTMENT_H_
#define DADAZ_APPSERVER_APARTMENT_H_

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "appserver/worker_pool.h"
#include "dadaz/services/shared_services.h"

namespace dadaz::appserver {

// The home of one hosted object: the tasks posted to it run one at a time, in the order posted,
// on the threads of a WorkerPool, while the tasks of other apartments run in parallel. An
// apartment costs no thread of its own. It keeps its own per-thread shared services (session
// values, private sessions) and puts them in place on whichever pool thread runs its tasks, so an
// object sees the same services at every call and never those of another object.
class Apartment {
 public:
  explicit Apartment(WorkerPool& pool);
  // Stops, then waits until the tasks already posted have run. Must not run in a task of its own.
  ~Apartment();
  Apartment(const Apartment&) = delete;
  Apartment& operator=(const Apartment&) = delete;

  // Queues a task; false when the apartment is stopping (the task is then dropped unrun).
  // A task must not throw.
  bool Post(std::function<void()> task);
  // No task may be posted after this; the apartment finishes once the queued tasks have run.
  void Stop();
  // True once stopped with nothing queued or running, so destroying it does not wait.
  bool Finished() const;

 private:
  // Runs queued tasks on a pool thread; at most one RunSome of an apartment is scheduled at once.
  void RunSome();

  WorkerPool& m_Pool;
  mutable std::mutex m_Mutex;
  std::condition_variable m_Idle;
  std::deque<std::function<void()>> m_Tasks;
  bool m_Scheduled = false;  // a RunSome is queued on the pool or running
  bool m_Stopping = false;
  std::optional<SharedServices> m_Services;  // touched only by the scheduled RunSome
};

}  // namespace dadaz::appserver

#endif  // DADAZ_APPSERVER_APARTMENT_H_
