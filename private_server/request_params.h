#ifndef PRIVATE_SERVER_REQUEST_PARAMS_H_
#define PRIVATE_SERVER_REQUEST_PARAMS_H_

#include <string>

#include "dadaz/packet/pack.h"

namespace dadaz::private_server {

// The request parameter name as UTF-8 text. A missing parameter raises the Pack's
// ErrParamNotFound; a value that is not a String (a number, an array, Null) raises kErrBadRequest,
// so a malformed request is never read as some other user or key.
std::string TextParam(Pack& pack, const char16_t* name);

// The request's GUID code (element 1 of the packet) as text; "" when it is not a String.
std::string GuidCode(Pack& pack);

}  // namespace dadaz::private_server

#endif  // PRIVATE_SERVER_REQUEST_PARAMS_H_
