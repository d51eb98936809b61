#ifndef TOOLS_DADAZ_REMOTE_LINK_H_
#define TOOLS_DADAZ_REMOTE_LINK_H_

#include <initializer_list>
#include <string>

namespace dadaz::cli {

// Points the session of this thread at the application server at url, so that CreateServerObject
// reaches its objects. Raises kErrCommand when this build has no network transport.
void ConnectRemote(const std::string& url);

// Asks the application server at url whether it has each of the classes progIds, before a command
// starts work that needs them. Raises kErrCommand naming the missing ones; a server that cannot be
// reached raises the transport's error.
void RequireClasses(const std::string& url, std::initializer_list<const char16_t*> progIds);

}  // namespace dadaz::cli

#endif  // TOOLS_DADAZ_REMOTE_LINK_H_
