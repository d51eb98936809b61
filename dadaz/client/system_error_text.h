#ifndef DADAZ_CLIENT_SYSTEM_ERROR_TEXT_H_
#define DADAZ_CLIENT_SYSTEM_ERROR_TEXT_H_

#include <cstdint>

#include "dadaz/common/ustring.h"

namespace dadaz::detail {

// The operating system's message text of number, without its closing CR LF and wrapped in
// parentheses: "(Access is denied.)". "" for a number the system message table does not hold.
String SystemErrorText(int32_t number);

}  // namespace dadaz::detail

#endif  // DADAZ_CLIENT_SYSTEM_ERROR_TEXT_H_
