#ifndef PRIVATE_SERVER_BACKOFF_H_
#define PRIVATE_SERVER_BACKOFF_H_

#include <cstdint>

namespace dadaz::private_server {

// How repeated failed log-ons of one user id are slowed down. The count is kept per user id
// (compared case-insensitively) whether or not the id exists, so the slow-down says nothing about
// existence. After FreeAttempts failures in a row, the next attempt is refused unchecked until
// FirstDelay seconds have passed since the last failure; every further failure doubles the wait,
// up to MaxDelay. A refused attempt does not test the password and does not count. A successful
// log-on clears the count, and so does a pause longer than ForgetAfter since the last failure.
struct BackoffPolicy {
  int32_t FreeAttempts = 3;
  double FirstDelay = 1.0;     // seconds
  double MaxDelay = 900.0;     // seconds (15 minutes)
  double ForgetAfter = 86400;  // seconds (one day)

  // Seconds to wait after the last failure before the next attempt is checked, given the number
  // of failures in a row; 0 while attempts are free.
  double DelayAfter(int64_t failures) const;
  // Seconds an attempt refused at now is told to wait, given the failures in a row and the time of
  // the last one: what is left of DelayAfter, and at least a second, since the refusal was decided
  // by a database whose view may be a moment ahead. Both stores answer with it.
  double WaitAfterRefusal(int64_t failures, double lastFailure, double now) const;
};

}  // namespace dadaz::private_server

#endif  // PRIVATE_SERVER_BACKOFF_H_
