/*
 * Tells whether two values are still the same without reading through texts or array cells: the
 * kinds must match, then strings, arrays and objects are compared by address and the rest by
 * value. Equal texts in two separate stores therefore count as changed.
 */
#include "dadaz/common/unchanged.h"

#include <cstring>

namespace dadaz::detail {
namespace {

// Bitwise equality: a NaN still matches itself, and -0 does not match +0.
template <class Float>
bool SameBits(Float x, Float y) {
  return std::memcmp(&x, &y, sizeof x) == 0;
}

}  // namespace

bool Unchanged(const Variant& a, const Variant& b) {
  // Both tests are needed: a single byte and a byte array share the type Byte. Past this line one
  // type's accessor fits both values.
  if (a.Type() != b.Type() || a.IsArray() != b.IsArray()) return false;
  if (a.IsArray()) {
    return a.Type() == VarType::Byte ? &a.AsBytes() == &b.AsBytes() : a.ArrayPointer() == b.ArrayPointer();
  }
  switch (a.Type()) {
    case VarType::Empty:
    case VarType::Null: return true;
    case VarType::Integer: return a.AsInteger() == b.AsInteger();
    case VarType::Long: return a.AsLong() == b.AsLong();
    case VarType::Error: return a.AsError() == b.AsError();
    case VarType::Boolean: return a.AsBoolean() == b.AsBoolean();
    case VarType::Byte: return a.AsByte() == b.AsByte();
    case VarType::Currency: return a.AsCurrency() == b.AsCurrency();
    case VarType::Single: return SameBits(a.AsSingle(), b.AsSingle());
    case VarType::Double: return SameBits(a.AsDouble(), b.AsDouble());
    case VarType::Date: return SameBits(a.AsDate().Serial(), b.AsDate().Serial());
    case VarType::String: return &a.AsString() == &b.AsString();
    case VarType::Decimal: {
      const Decimal x = a.AsDecimal(), y = b.AsDecimal();
      // The representation counts, not the number: mantissa 10 with scale 1 and mantissa 100 with
      // scale 2 differ here.
      return x.Mantissa() == y.Mantissa() && x.Scale() == y.Scale() && x.Negative() == y.Negative();
    }
    case VarType::Object: return a.ObjectPointer() == b.ObjectPointer();
    case VarType::Variant: break;  // only the element type of an array
  }
  return false;
}


}  // namespace dadaz::detail
