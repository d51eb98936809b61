/*
 * Reads request values out of a Pack as UTF-8 text and refuses a parameter of the wrong type
 * instead of converting it.
 */
#include "private_server/request_params.h"

#include "dadaz/common/error_info.h"
#include "dadaz/common/ustring.h"
#include "private_server/errors.h"

namespace dadaz::private_server {

std::string TextParam(Pack& pack, const char16_t* name) {
  const Variant value = pack.GetInParam(name);
  if (!value.IsString()) {
    throw ErrorInfo(kErrBadRequest, u"PrivateServer", u"the parameter " + String(name) + u" must be a text");
  }
  return ToUtf8(value.AsString());
}

std::string GuidCode(Pack& pack) {
  // AnswerRights takes "" as no session and looks none up.
  const Variant guid = pack.hCode();
  return guid.IsString() ? ToUtf8(guid.AsString()) : std::string();
}

}  // namespace dadaz::private_server
