#ifndef TOOLS_DADAZ_REMOTE_LINK_H_
#define TOOLS_DADAZ_REMOTE_LINK_H_

#include <string>

namespace dadaz::cli {

// Points the session of this thread at the application server at url, so that CreateServerObject
// reaches its objects. Raises kErrCommand when this build has no network transport.
void ConnectRemote(const std::string& url);

}  // namespace dadaz::cli

#endif  // TOOLS_DADAZ_REMOTE_LINK_H_
