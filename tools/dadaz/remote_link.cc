#include "tools/dadaz/remote_link.h"

#include "dadaz/remote/host_string.h"
#include "dadaz/services/shared_services.h"

namespace dadaz::cli {

void ConnectRemote(const std::string& url) {
  const String hostString = FromUtf8(url);
  remote::ParseHostString(hostString);  // a malformed URL fails here, with its own error, not at the first call
  // CreateServerObject takes the remote path for a non-empty host string: the proxy chosen by the
  // registry setting (the object proxy by default) forwards every call to that host.
  SharedServices::Instance().SetSessionValue(DefaultSessionHandle, u"HostString", Variant(hostString));
}

}  // namespace dadaz::cli
