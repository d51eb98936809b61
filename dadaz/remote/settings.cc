/*
 * Reads two millisecond settings from the environment. Each is parsed on the first call and kept
 * in a static, so later changes to the variable go unnoticed.
 */
#include "dadaz/remote/settings.h"

#include <cstdint>
#include <cstdlib>

namespace dadaz::remote {

int32_t IdleMs() {
  static const int32_t value = [] {
    const char* text = std::getenv("DADAZ_REMOTE_IDLE_MS");
    if (text == nullptr || *text == '\0') return kDefaultIdleMs;
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    // Trailing text voids the whole value: "500ms" gives kDefaultIdleMs, not 500.
    if (end == text || *end != '\0' || n < 0 || n > INT32_MAX) return kDefaultIdleMs;
    return static_cast<int32_t>(n);
  }();
  return value;
}

int32_t DefaultTimeoutMs() {
  static const int32_t value = [] {
    const char* text = std::getenv("DADAZ_REMOTE_TIMEOUT_MS");
    if (text == nullptr) return 0;
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    // An empty variable ends here too, since no digit moves end.
    if (end == text || *end != '\0' || n < 0 || n > INT32_MAX) return 0;
    return static_cast<int32_t>(n);
  }();
  return value;
}

}  // namespace dadaz::remote
