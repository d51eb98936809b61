#ifndef DADAZ_TESTING_EVENTUALLY_H_
#define DADAZ_TESTING_EVENTUALLY_H_

#include <chrono>
#include <thread>

namespace dadaz::testing {

// How long a test waits for an event of another thread or process before it calls it missing:
// long enough for a loaded two-core machine, and only ever spent when the event does not come.
inline constexpr std::chrono::seconds kEventTimeout{30};

// Polls condition until it holds, or until timeout has passed; returns whether it held. For a
// test that waits for what another thread or process does, in place of a fixed sleep.
template <class Condition>
bool Eventually(Condition&& condition, std::chrono::milliseconds timeout = kEventTimeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace dadaz::testing

#endif  // DADAZ_TESTING_EVENTUALLY_H_
