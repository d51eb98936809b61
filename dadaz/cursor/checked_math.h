#ifndef DADAZ_CURSOR_CHECKED_MATH_H_
#define DADAZ_CURSOR_CHECKED_MATH_H_

#include <cstdint>

#include "dadaz/common/error_info.h"

namespace dadaz {

// Signed 32-bit arithmetic of positions and counts: a result outside the range raises error 6
// (overflow), as the platform's Long arithmetic does.
inline int32_t CheckedAdd(int32_t a, int32_t b) {
  int32_t r;
  if (__builtin_add_overflow(a, b, &r)) throw PlatformError(err::kOverflow);
  return r;
}

inline int32_t CheckedSub(int32_t a, int32_t b) {
  int32_t r;
  if (__builtin_sub_overflow(a, b, &r)) throw PlatformError(err::kOverflow);
  return r;
}

// A value that must fit a 16-bit counter.
inline int16_t CheckedInt16(int32_t v) {
  if (v < INT16_MIN || v > INT16_MAX) throw PlatformError(err::kOverflow);
  return static_cast<int16_t>(v);
}

}  // namespace dadaz

#endif  // DADAZ_CURSOR_CHECKED_MATH_H_
