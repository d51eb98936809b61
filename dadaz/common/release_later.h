#ifndef DADAZ_COMMON_RELEASE_LATER_H_
#define DADAZ_COMMON_RELEASE_LATER_H_

#include "dadaz/common/variant.h"
#include "dadaz/export.h"

namespace dadaz::detail {

// Releasing a value a thread puts off until it waits anyway. Freeing a block of rows costs a
// good part of what decoding it did; a thread that pages blocks from a host frees the block it let
// go while the host makes the next one instead of before it asks. Only a thread that has waited
// for a host (MarkWaitsForHosts) puts values off, and only arrays of Variants whose cells hold
// neither an object nor an array, whose release runs no code of its own (an object's release is
// its owner's event and keeps its time); any other value is released at once. A thread holds at
// most one put-off value: putting off another releases the earlier one first, and the thread's
// end releases what is left.

// Releases value now, or puts its release off until this thread next waits or puts off another.
DADAZ_EXPORT void ReleaseLater(Variant value) noexcept;
// Releases the value this thread put off, if any.
DADAZ_EXPORT void ReleasePutOff() noexcept;
// True while this thread holds a put-off value.
DADAZ_EXPORT bool HoldsPutOff() noexcept;
// Marks this thread as one that waits for hosts, so that it puts releases off from now on.
DADAZ_EXPORT void MarkWaitsForHosts() noexcept;

}  // namespace dadaz::detail

#endif  // DADAZ_COMMON_RELEASE_LATER_H_
