/*
 * Reads an array held in a Variant whether it is stored as Variant elements or as plain bytes, so
 * callers need not tell the two apart.
 */
#include "dadaz/packet/packet_element.h"

#include "dadaz/common/array.h"

namespace dadaz {

Variant PacketElement(const Variant& array, int32_t i) {
  if (!array.IsArray()) throw PlatformError(err::kTypeMismatch);
  if (const Array* elements = array.ArrayPointer()) return (*elements)(i);
  const std::vector<uint8_t>& bytes = array.AsBytes();
  if (i < 0 || static_cast<size_t>(i) >= bytes.size()) throw PlatformError(err::kSubscript);
  return Variant(bytes[static_cast<size_t>(i)]);
}

int32_t PacketUBound(const Variant& array) {
  if (!array.IsArray()) throw PlatformError(err::kTypeMismatch);
  if (const Array* elements = array.ArrayPointer()) return elements->UBound();
  // No bytes give 0 - 1 = -1, so a loop up to this bound does not run.
  return static_cast<int32_t>(array.AsBytes().size()) - 1;
}

}  // namespace dadaz
