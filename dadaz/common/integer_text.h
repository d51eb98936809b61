#ifndef DADAZ_COMMON_INTEGER_TEXT_H_
#define DADAZ_COMMON_INTEGER_TEXT_H_

#include <cstdint>

#include "dadaz/common/ustring.h"
#include "dadaz/export.h"

namespace dadaz::detail {

// A whole number in decimal, with a minus sign when negative and no leading zeros: "-1", "20",
// "-9223372036854775808". The CStr form of an Integer, Long or Byte.
DADAZ_EXPORT String IntegerText(int64_t number);

}  // namespace dadaz::detail

#endif  // DADAZ_COMMON_INTEGER_TEXT_H_
