#ifndef DADAZ_CLIENT_LOCAL_COMPUTER_NAME_H_
#define DADAZ_CLIENT_LOCAL_COMPUTER_NAME_H_

#include "dadaz/common/ustring.h"
#include "dadaz/export.h"

namespace dadaz {

// The name of this computer as the host reports it, or "NO NAME" when the host cannot tell.
DADAZ_EXPORT String LocalComputerName();

}  // namespace dadaz

#endif  // DADAZ_CLIENT_LOCAL_COMPUTER_NAME_H_
