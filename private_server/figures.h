#ifndef PRIVATE_SERVER_FIGURES_H_
#define PRIVATE_SERVER_FIGURES_H_

#include <chrono>
#include <string_view>

namespace dadaz::private_server {

// The figures the server reports to the host that runs its calls (CallContext::Figures); an
// in-process call, or a host that keeps no figures, is not counted.

// How a log-on ended.
enum class LogonOutcome { Succeeded, Refused, BackedOff, Busy };
void CountLogon(LogonOutcome outcome);

// Counts a password check as running for its lifetime.
class RunningPasswordCheck {
 public:
  RunningPasswordCheck();
  ~RunningPasswordCheck();
  RunningPasswordCheck(const RunningPasswordCheck&) = delete;
  RunningPasswordCheck& operator=(const RunningPasswordCheck&) = delete;
};

// One database operation (a store call: one statement, or one transaction of a few) on backend
// ("sqlite" or "postgresql") that took seconds; failed when it raised.
void CountStoreOperation(std::string_view backend, double seconds, bool failed);

}  // namespace dadaz::private_server

#endif  // PRIVATE_SERVER_FIGURES_H_
