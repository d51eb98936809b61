/*
 * Reads elements and bounds from a Variant holding either an array of Variant or bytes.
 * ArrayPointer answers for the first kind; when it is null, a value that is still an array holds
 * bytes, treated as one zero-based dimension.
 */
#include "dadaz/cursor/variant_access.h"

#include "dadaz/common/error_info.h"

namespace dadaz::cursor_detail {

Variant ElementOf(const Variant& array, int32_t i) {
  if (const Array* a = array.ArrayPointer()) return (*a)(i);
  if (!array.IsArray()) throw PlatformError(err::kTypeMismatch);
  const auto& bytes = array.AsBytes();
  if (i < 0 || static_cast<size_t>(i) >= bytes.size()) throw PlatformError(err::kSubscript);
  return Variant(bytes[static_cast<size_t>(i)]);
}

int32_t UpperBoundOf(const Variant& array, int dim) {
  if (const Array* a = array.ArrayPointer()) return a->UBound(dim);
  if (!array.IsArray()) throw PlatformError(err::kTypeMismatch);
  if (dim != 1) throw PlatformError(err::kSubscript);
  // No bytes give -1, so a loop from 0 to the bound does not run.
  return static_cast<int32_t>(array.AsBytes().size()) - 1;
}

const Array& ArrayOf(const Variant& array) {
  if (const Array* a = array.ArrayPointer()) return *a;
  throw PlatformError(err::kTypeMismatch);
}

}  // namespace dadaz::cursor_detail
