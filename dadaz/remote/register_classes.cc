#include "dadaz/remote/register_classes.h"

#include <memory>

#include "dadaz/remote/data_space.h"
#include "dadaz/remote/proxies.h"
#include "dadaz/services/class_registry.h"

namespace dadaz::remote {

void RegisterRemoteClasses() {
  detail::RegisterLibraryClass(u"RDS.DataSpace", [] { return std::make_shared<DataSpace>(); });
  detail::RegisterLibraryClass(u"DADAZObject.DADAZProxy", [] { return std::make_shared<ObjectProxy>(); });
  detail::RegisterLibraryClass(u"VantorERP.ClientProxy", [] { return std::make_shared<ClientProxy>(); });
}

}  // namespace dadaz::remote

// Linking dadaz::remote is enough to have the classes: the target's users are linked with
// -u dadaz_remote_registered, which pulls this file out of the static library, and its
// initializer registers them. The class registry may be used during static initialization.
extern "C" {
extern const int dadaz_remote_registered;
const int dadaz_remote_registered = (dadaz::remote::RegisterRemoteClasses(), 1);
}
