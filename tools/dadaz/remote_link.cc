#include "tools/dadaz/remote_link.h"

#include <chrono>
#include <memory>

#include "dadaz/remote/connection.h"
#include "dadaz/remote/host_string.h"
#include "dadaz/remote/remote_object.h"
#include "dadaz/services/shared_services.h"
#include "tools/dadaz/cli_error.h"

namespace dadaz::cli {

void ConnectRemote(const std::string& url) {
  const String hostString = FromUtf8(url);
  remote::ParseHostString(hostString);  // a malformed URL fails here, with its own error, not at the first call
  // CreateServerObject takes the remote path for a non-empty host string: the proxy chosen by the
  // registry setting (the object proxy by default) forwards every call to that host.
  SharedServices::Instance().SetSessionValue(DefaultSessionHandle, u"HostString", Variant(hostString));
}

void RequireClasses(const std::string& url, std::initializer_list<const char16_t*> progIds) {
  const std::shared_ptr<remote::Connection> connection = remote::Connection::Open(FromUtf8(url));
  remote::CallSettings settings;
  settings.TimeoutMs = 10'000;
  std::string missing;
  for (const char16_t* progId : progIds) {
    if (!remote::RemoteObject::HostHasClass(*connection, progId, settings)) {
      missing += (missing.empty() ? "" : ", ") + ToUtf8(String(progId));
    }
  }
  if (!missing.empty()) {
    Fail("the application server at " + url + " lacks the classes " + missing +
         " (load their plugins with dadaz-appserver --plugin, or run dadaz appserver)");
  }
}

}  // namespace dadaz::cli
