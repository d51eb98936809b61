/*
 * Hands out the version text that a macro fixes at build time.
 */
#include "dadaz/version.h"

namespace dadaz {

const char* Version() noexcept { return DADAZ_VERSION_STRING; }

}  // namespace dadaz
