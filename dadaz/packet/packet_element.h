#ifndef DADAZ_PACKET_PACKET_ELEMENT_H_
#define DADAZ_PACKET_PACKET_ELEMENT_H_

#include <cstdint>

#include "dadaz/common/variant.h"

namespace dadaz {

// Element i of a one-dimensional array held in a Variant (an array of Variant or of Byte), as the
// platform's indexing reads it: a value that is no array raises error 13, an index outside the
// bounds or an array of two dimensions error 9.
Variant PacketElement(const Variant& array, int32_t i);

// The upper bound of the first dimension of such an array; error 13 for a value that is no array.
int32_t PacketUBound(const Variant& array);

}  // namespace dadaz

#endif  // DADAZ_PACKET_PACKET_ELEMENT_H_
