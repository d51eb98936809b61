/*
 * Gives the name of a value's type as text: arrays are settled first, scalars go by their type
 * tag, and an object is named by the class name it reports itself.
 */
#include "dadaz/common/convert.h"
#include "dadaz/common/object_name.h"

namespace dadaz {

String TypeName(const Variant& value) {
  // For an array, Type() is the element type, so without this early return a byte array would be
  // named Byte.
  if (value.IsArray()) return value.Type() == VarType::Byte ? u"Byte()" : u"Variant()";
  switch (value.Type()) {
    case VarType::Empty: return u"Empty";
    case VarType::Null: return u"Null";
    case VarType::Integer: return u"Integer";
    case VarType::Long: return u"Long";
    case VarType::Single: return u"Single";
    case VarType::Double: return u"Double";
    case VarType::Currency: return u"Currency";
    case VarType::Date: return u"Date";
    case VarType::String: return u"String";
    case VarType::Error: return u"Error";
    case VarType::Boolean: return u"Boolean";
    case VarType::Byte: return u"Byte";
    case VarType::Decimal: return u"Decimal";
    case VarType::Object: {
      const Object* object = value.ObjectPointer();
      // An object value may refer to no object, so the pointer is tested before it is
      // dereferenced.
      return object ? detail::ClassNameOf(*object) : u"Nothing";
    }
    case VarType::Variant: break;  // only the element type of an array
  }
  return u"Unknown";
}

}  // namespace dadaz
