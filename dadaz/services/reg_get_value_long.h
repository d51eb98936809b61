#ifndef DADAZ_SERVICES_REG_GET_VALUE_LONG_H_
#define DADAZ_SERVICES_REG_GET_VALUE_LONG_H_

#include <cstdint>

#include "dadaz/common/ustring.h"
#include "dadaz/export.h"

namespace dadaz {

// Reads a 32-bit registry value through the host (Host::ReadRegistryValue), opening the key for
// reading only. RootKey is a registry root such as kHkeyCurrentUser (0x80000001, negative as a
// Long); SubKey "" reads ValueName under the root itself.
//
// Data of up to 4 bytes is read as a little-endian signed integer whatever its stored type
// (shorter data fills only the low bytes, the rest stays 0); longer data, a missing key and a
// missing value give Default. A root of 0 with an empty SubKey gives 0.
// A failure of the host is raised again with the source "RegisterAPI.RegGetValueLong".
DADAZ_EXPORT int32_t RegGetValueLong(int32_t RootKey, const String& SubKey, const String& ValueName,
                        int32_t Default = 0);

}  // namespace dadaz

#endif  // DADAZ_SERVICES_REG_GET_VALUE_LONG_H_
