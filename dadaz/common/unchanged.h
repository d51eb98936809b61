#ifndef DADAZ_COMMON_UNCHANGED_H_
#define DADAZ_COMMON_UNCHANGED_H_

#include "dadaz/common/variant.h"
#include "dadaz/export.h"

namespace dadaz::detail {

// True when b still holds what a held before the call: the same scalar bits, or the same shared
// store of a string, array or decimal. A member that changed an argument, even to an equal value,
// gave it a store of its own (copy-on-write), so this never misses a change; it may report an
// argument the member only touched, which then travels back unchanged.
DADAZ_EXPORT bool Unchanged(const Variant& a, const Variant& b);

}  // namespace dadaz::detail

#endif  // DADAZ_COMMON_UNCHANGED_H_
