/*
 * Sets both glibc thresholds inside the initializer of a function-local static, so concurrent
 * first callers wait for one attempt and later calls reread its result.
 */
#include "dadaz/common/heap_thresholds.h"

#include <malloc.h>

#include <cstdlib>

namespace dadaz::detail {

bool FixHeapThresholds() {
  static const bool fixed = [] {
    if (std::getenv("MALLOC_MMAP_THRESHOLD_") != nullptr || std::getenv("MALLOC_TRIM_THRESHOLD_") != nullptr) {
      return false;
    }
    return mallopt(M_MMAP_THRESHOLD, 4 << 20) == 1 && mallopt(M_TRIM_THRESHOLD, 8 << 20) == 1;
  }();
  return fixed;
}

}  // namespace dadaz::detail
