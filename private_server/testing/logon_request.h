#ifndef PRIVATE_SERVER_TESTING_LOGON_REQUEST_H_
#define PRIVATE_SERVER_TESTING_LOGON_REQUEST_H_

#include <initializer_list>
#include <utility>

#include "dadaz/common/ustring.h"
#include "dadaz/common/variant.h"
#include "dadaz/packet/pack.h"

namespace dadaz::private_server::testing {

// The request of a log-on (ServerCheck with Command "VerifyUserID"): USERID and Password, then the
// further parameters a client sends (ServerName, UserGuid, MachineName), if any. The one builder
// of this packet for the tests, the helper programs and the benchmarks.
inline Variant LogOnRequest(const String& guid, const String& user, const String& password,
                            std::initializer_list<std::pair<const char16_t*, Variant>> more = {}) {
  Pack pack;
  pack.ClearOutParam(Variant(guid));
  pack.SendOutParam(u"Command", Variant(u"VerifyUserID"));
  pack.SendOutParam(u"USERID", Variant(user));
  pack.SendOutParam(u"Password", Variant(password));
  for (const auto& [name, value] : more) pack.SendOutParam(name, value);
  return pack.OutParam();
}

}  // namespace dadaz::private_server::testing

#endif  // PRIVATE_SERVER_TESTING_LOGON_REQUEST_H_
