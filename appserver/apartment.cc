#include "appserver/apartment.h"

#include <utility>

namespace dadaz::appserver {

Apartment::Apartment() : m_Thread([this] { Run(); }) {}

Apartment::~Apartment() {
  Stop();
  if (m_Thread.joinable()) m_Thread.join();
}

bool Apartment::Post(std::function<void()> task) {
  {
    std::lock_guard lock(m_Mutex);
    if (m_Stopping) return false;
    m_Tasks.push_back(std::move(task));
  }
  m_Wake.notify_one();
  return true;
}

void Apartment::Stop() {
  {
    std::lock_guard lock(m_Mutex);
    m_Stopping = true;
  }
  m_Wake.notify_one();
}

void Apartment::Run() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(m_Mutex);
      m_Wake.wait(lock, [this] { return m_Stopping || !m_Tasks.empty(); });
      if (m_Tasks.empty()) break;  // stopping, and nothing left to run
      task = std::move(m_Tasks.front());
      m_Tasks.pop_front();
    }
    task();
  }
  m_Finished.store(true, std::memory_order_release);
}

}  // namespace dadaz::appserver
