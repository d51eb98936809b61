#ifndef DADAZ_REMOTE_HOST_STRING_H_
#define DADAZ_REMOTE_HOST_STRING_H_

#include <string>

#include "dadaz/common/ustring.h"

namespace dadaz::remote {

// The port of a host string that names none (the default port of dadaz-appserver).
inline constexpr int kDefaultHostPort = 48100;

// Where a host string points. Forms (scheme compared case-insensitively):
//   grpc://host:port     plain gRPC over TCP
//   grpcs://host:port    gRPC over TLS, the server checked against the system's root
//                        certificates or the PEM file named by DADAZ_TLS_CA_FILE
//   host:port            the same as grpc://host:port
// host is a name, an IPv4 address or a bracketed IPv6 address ([::1]); ":port" may be left out
// (kDefaultHostPort); one trailing "/" is allowed. Anything else raises ErrRemoteBadHostString.
struct Endpoint {
  std::string Target;  // "host:port" as gRPC dials it
  // Whether the host string asks for TLS (grpcs://).
  bool Tls = false;
  String Text;         // the host string in its full form, as error messages name the host
};

Endpoint ParseHostString(const String& hostString);

}  // namespace dadaz::remote

#endif  // DADAZ_REMOTE_HOST_STRING_H_
