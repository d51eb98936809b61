#ifndef DADAZ_APPSERVER_APARTMENT_H_
#define DADAZ_APPSERVER_APARTMENT_H_

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace dadaz::appserver {

// One thread that runs the tasks posted to it one at a time, in the order posted. A hosted object
// lives in an apartment of its own: it is created, called and destroyed there, so it always sees
// the same per-thread shared services and never runs two calls at once, while objects in other
// apartments run in parallel. The thread's thread-local state ends with the thread.
class Apartment {
 public:
  Apartment();
  // Stops (after the tasks already posted) and joins. Must not run on the apartment's own thread.
  ~Apartment();
  Apartment(const Apartment&) = delete;
  Apartment& operator=(const Apartment&) = delete;

  // Queues a task; false when the apartment is stopping (the task is then dropped unrun).
  // A task must not throw.
  bool Post(std::function<void()> task);
  // No task may be posted after this; the thread ends once the queued tasks have run.
  void Stop();
  // True once the thread has ended, so joining it does not wait.
  bool Finished() const { return m_Finished.load(std::memory_order_acquire); }
  bool OnThread() const { return std::this_thread::get_id() == m_Thread.get_id(); }

 private:
  void Run();

  std::mutex m_Mutex;
  std::condition_variable m_Wake;
  std::deque<std::function<void()>> m_Tasks;
  bool m_Stopping = false;
  std::atomic<bool> m_Finished{false};
  std::thread m_Thread;  // last: started once the fields above exist
};

}  // namespace dadaz::appserver

#endif  // DADAZ_APPSERVER_APARTMENT_H_
