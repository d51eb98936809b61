// Registers the library's own creatable classes under their ProgIDs.
#include <memory>

#include "dadaz/client/client.h"
#include "dadaz/cursor/cursor.h"
#include "dadaz/packet/pack.h"
#include "dadaz/services/class_registry.h"

namespace dadaz::detail {

void RegisterBuiltinClasses() {
  RegisterLibraryClass(u"DADAz.Client", [] { return std::make_shared<Client>(); });
  RegisterLibraryClass(u"DADAz.Pack", [] { return std::make_shared<Pack>(); });
  RegisterLibraryClass(u"DADAz.Cursor", [] { return std::make_shared<Cursor>(); });
}

}  // namespace dadaz::detail
