#include "tools/dadaz/remote_link.h"

#include "tools/dadaz/cli_error.h"

namespace dadaz::cli {

void ConnectRemote(const std::string& url) {
  Fail("--host " + url + ": the network transport to an application server is not available yet in this build");
}

}  // namespace dadaz::cli
