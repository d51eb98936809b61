// Registers the library's own creatable classes under their ProgIDs.
#include <memory>

#include "dadaz/cursor/cursor.h"
#include "dadaz/packet/pack.h"
#include "dadaz/services/class_registry.h"

namespace dadaz::detail {

void RegisterBuiltinClasses() {
  RegisterClass(u"DADAz.Pack", [] { return std::make_shared<Pack>(); });
  RegisterClass(u"DADAz.Cursor", [] { return std::make_shared<Cursor>(); });
}

}  // namespace dadaz::detail
