#ifndef DADAZ_REMOTE_ROUTING_KEY_H_
#define DADAZ_REMOTE_ROUTING_KEY_H_

#include <string>

#include "dadaz/common/ustring.h"

namespace dadaz::remote {

// The header that carries the routing key of every call.
inline constexpr char kSessionHeader[] = "dadaz-session";

// The routing key of the calls made now from this thread: RoutingKeyOf the GUID text of the
// session, that is sessionGuid when it is a usable value, else the "UserGuid" of this thread's
// shared session, else one random GUID text of this process, made on first use. A usable value is
// 1 to 128 printable ASCII characters (a GUID text is 38). The key is the same for every call of
// a session, so a balancer that hashes on it sends an object's calls to the host that holds the
// object; it reveals nothing of the GUID, which a log of the balancer must not hold.
std::string SessionRoutingKey(const String& sessionGuid = String());

// The routing key of a session GUID text: 32 lowercase hexadecimal digits, the first 128 bits of
// SHA-256 over "dadaz-route", a zero byte and the text. One-way: the key does not give the GUID.
std::string RoutingKeyOf(const std::string& guidText);

}  // namespace dadaz::remote

#endif  // DADAZ_REMOTE_ROUTING_KEY_H_
