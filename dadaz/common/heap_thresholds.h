#ifndef DADAZ_COMMON_HEAP_THRESHOLDS_H_
#define DADAZ_COMMON_HEAP_THRESHOLDS_H_

#include "dadaz/export.h"

namespace dadaz::detail {

// Fixes glibc's allocator thresholds for a process that moves large messages, once per process:
// a block of at least 4 MiB is mapped for itself and unmapped when it goes, and the heap keeps up
// to 8 MiB of free memory at its top instead of trimming it after every block. Left to adjust
// themselves, the thresholds either trim and fault in the heap again for every block of a
// paging client, or grow with the largest message seen so that every arena keeps up to twice
// that after a burst. A process whose environment sets MALLOC_MMAP_THRESHOLD_ or
// MALLOC_TRIM_THRESHOLD_ keeps its own choice. Returns whether the thresholds were set by this
// call or an earlier one.
DADAZ_EXPORT bool FixHeapThresholds();

}  // namespace dadaz::detail

#endif  // DADAZ_COMMON_HEAP_THRESHOLDS_H_
