#ifndef DADAZ_COMMON_OBJECT_NAME_H_
#define DADAZ_COMMON_OBJECT_NAME_H_

#include "dadaz/common/ustring.h"

namespace dadaz {
class Object;
}

namespace dadaz::detail {

// The object's ClassName, what TypeName reports for it. Defined beside Object, so that the value
// layer needs no more of the object layer than this declaration.
String ClassNameOf(const Object& object);

}  // namespace dadaz::detail

#endif  // DADAZ_COMMON_OBJECT_NAME_H_
