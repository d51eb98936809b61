#ifndef DADAZ_REMOTE_ROUTING_KEY_H_
#define DADAZ_REMOTE_ROUTING_KEY_H_

#include <string>

#include "dadaz/common/ustring.h"

namespace dadaz::remote {

// The header that carries the routing key of every call.
inline constexpr char kSessionHeader[] = "dadaz-session";

// The routing key of the calls made now from this thread: the GUID text of the session, that is
// sessionGuid when it is a usable header value, else the "UserGuid" of this thread's shared
// session, else one random GUID text of this process, made on first use. A usable value is 1 to
// 128 printable ASCII characters (a GUID text is 38). The key names no user and grants nothing:
// a balancer hashes on it so that an object's calls reach the host that holds the object.
std::string SessionRoutingKey(const String& sessionGuid = String());

}  // namespace dadaz::remote

#endif  // DADAZ_REMOTE_ROUTING_KEY_H_
