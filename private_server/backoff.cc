#include "private_server/backoff.h"

#include <algorithm>
#include <cmath>

namespace dadaz::private_server {

double BackoffPolicy::DelayAfter(int64_t failures) const {
  if (failures < FreeAttempts) return 0;
  // The doubling is capped before it is computed, so huge counts neither overflow nor lose the cap.
  const int64_t doublings = std::min<int64_t>(failures - FreeAttempts, 62);
  return std::min(MaxDelay, FirstDelay * std::ldexp(1.0, static_cast<int>(doublings)));
}

double BackoffPolicy::WaitAfterRefusal(int64_t failures, double lastFailure, double now) const {
  return std::max(1.0, DelayAfter(failures) - (now - lastFailure));
}

}  // namespace dadaz::private_server
