#ifndef DADAZ_COMMON_INTEGER_TEXT_H_
#define DADAZ_COMMON_INTEGER_TEXT_H_

#include <cstdint>

#include "dadaz/common/ustring.h"
#include "dadaz/export.h"

// Whole numbers as text, for messages and the CStr form of Integer, Long and Byte values.
namespace dadaz::detail {

// Decimal, with a minus sign when negative and no leading zeros: "-1", "20",
// "-9223372036854775808".
DADAZ_EXPORT String IntegerText(int64_t number);

// Upper-case hexadecimal without leading zeros; a negative number as its 32-bit two's
// complement ("80044001").
String HexText(int32_t number);

}  // namespace dadaz::detail

#endif  // DADAZ_COMMON_INTEGER_TEXT_H_
