#include "dadaz/services/reg_get_value_long.h"

#include <optional>
#include <vector>

#include "dadaz/common/error_info.h"
#include "dadaz/services/host.h"

namespace dadaz {

int32_t RegGetValueLong(int32_t RootKey, const String& SubKey, const String& ValueName, int32_t Default) {
  return Trap(u"RegisterAPI.RegGetValueLong", [&]() -> int32_t {
    // Root 0 is no key: with a sub-key it cannot be opened (the default), without one there is
    // nothing to query and the result keeps its starting value 0.
    if (RootKey == 0) return SubKey.empty() ? 0 : Default;
    const std::optional<std::vector<uint8_t>> data =
        CurrentHost().ReadRegistryValue(static_cast<uint32_t>(RootKey), SubKey, ValueName);
    if (!data || data->size() > 4) return Default;
    uint32_t value = 0;
    for (size_t i = 0; i < data->size(); ++i) value |= static_cast<uint32_t>((*data)[i]) << (8 * i);
    return static_cast<int32_t>(value);
  });
}

}  // namespace dadaz
