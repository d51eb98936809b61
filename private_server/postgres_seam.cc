// The PostgreSQL back end's entry point in a build without it. The PostgreSQL back end defines
// OpenPostgresStore itself and replaces this file.
#include "dadaz/common/error_info.h"
#include "private_server/errors.h"
#include "private_server/store.h"

namespace dadaz::private_server {

std::unique_ptr<Store> OpenPostgresStore(const std::string& uri, StoreUse) {
  throw ErrorInfo(kErrStorage, u"PrivateServer.Database",
                  FromUtf8("PostgreSQL support is not built in (" + LocationForMessages(uri) + ")"));
}

}  // namespace dadaz::private_server
