#ifndef DADAZ_SERVICES_GUID_TEXT_H_
#define DADAZ_SERVICES_GUID_TEXT_H_

#include <array>
#include <cstdint>

#include "dadaz/common/ustring.h"
#include "dadaz/export.h"

namespace dadaz::detail {

// The GUID text of a session: the 16 bytes read as four little-endian 32-bit words W0..W3 and
// written "{W1-W0-W2-W3}" in upper-case hexadecimal without leading zeros. The second word comes
// first. The text is not the registry form of a GUID; it only has to be unique. Exported for the
// remote part, which makes the same text for a process without a session; not an installed header.
DADAZ_EXPORT String GuidText(const std::array<uint8_t, 16>& guid);

}  // namespace dadaz::detail

#endif  // DADAZ_SERVICES_GUID_TEXT_H_
