#include "dadaz/client/client_text.h"

#include "dadaz/common/convert.h"

namespace dadaz::detail {

String TextOf(const Variant& value) {
  if (value.IsEmpty() || value.IsNull()) return String();
  return CStr(value);
}

String StringOf(const Variant& value) {
  if (value.IsString()) return value.AsString();
  return CStr(value);
}

bool IsSwitchOn(const Variant& value) {
  if (value.IsString()) return value.AsString() == u"True";
  // Type() of an array can name its element type, so arrays leave before the Boolean test.
  if (value.IsArray() || value.IsNull() || value.IsObject() || value.IsEmpty()) return false;
  if (value.Type() == VarType::Boolean) return value.AsBoolean();
  return false;  // numbers and dates never read as the text "True"
}

}  // namespace dadaz::detail
