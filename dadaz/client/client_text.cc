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

String HexText(int32_t number) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  uint32_t bits = static_cast<uint32_t>(number);
  char16_t buffer[8];
  int start = 8;
  do {
    buffer[--start] = kDigits[bits & 0xF];
    bits >>= 4;
  } while (bits != 0);
  return String(buffer + start, buffer + 8);
}

bool IsSwitchOn(const Variant& value) {
  if (value.IsString()) return value.AsString() == u"True";
  if (value.IsArray() || value.IsNull() || value.IsObject() || value.IsEmpty()) return false;
  if (value.Type() == VarType::Boolean) return value.AsBoolean();
  return false;  // numbers and dates never read as the text "True"
}

}  // namespace dadaz::detail
