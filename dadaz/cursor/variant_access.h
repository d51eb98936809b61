#ifndef DADAZ_CURSOR_VARIANT_ACCESS_H_
#define DADAZ_CURSOR_VARIANT_ACCESS_H_

#include <cstdint>

#include "dadaz/common/array.h"
#include "dadaz/common/variant.h"

namespace dadaz::cursor_detail {

// Indexing of arrays held in a Variant as the platform reads them: a value that is no array raises
// error 13 (type mismatch); a missing dimension, a wrong number of indexes or an index outside the
// bounds raises error 9 (subscript out of range). Arrays of Byte are arrays too.

// Element i of a one-dimensional array.
Variant ElementOf(const Variant& array, int32_t i);
// The upper bound of dimension dim (1-based).
int32_t UpperBoundOf(const Variant& array, int dim);
// The array of Variant held; error 13 for anything else, an array of Byte included.
const Array& ArrayOf(const Variant& array);

}  // namespace dadaz::cursor_detail

#endif  // DADAZ_CURSOR_VARIANT_ACCESS_H_
