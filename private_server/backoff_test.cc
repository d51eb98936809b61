/*
 * Checks DelayAfter of the default policy against a table that covers free attempts, the doubling
 * and the cap.
 */
#include "private_server/backoff.h"

#include <gtest/gtest.h>

namespace dadaz::private_server {
namespace {

TEST(BackoffPolicy, FreeAttemptsThenDoublingUpToTheCap) {
  const BackoffPolicy policy;  // 3 free, 1 s, doubling, 900 s cap
  // 12 failures are 9 doublings, 512 s; a tenth would give 1024 s and is cut to 900.
  const struct {
    int64_t failures;
    double delay;
  } cases[] = {{0, 0}, {2, 0}, {3, 1}, {4, 2}, {5, 4}, {12, 512}, {13, 900}, {1'000'000, 900}};
  for (const auto& c : cases) EXPECT_EQ(policy.DelayAfter(c.failures), c.delay) << c.failures << " failures";
}

}  // namespace
}  // namespace dadaz::private_server
