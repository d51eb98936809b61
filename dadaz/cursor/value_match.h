#ifndef DADAZ_CURSOR_VALUE_MATCH_H_
#define DADAZ_CURSOR_VALUE_MATCH_H_

#include "dadaz/common/convert.h"
#include "dadaz/common/variant.h"

namespace dadaz::cursor_detail {

// Calls body(equals) with a test equals(cell) that answers exactly VariantEquals(cell, wanted),
// errors included. The type of wanted is looked at once: a cell of that same type is compared by
// its value alone (a search over many cells of one column mostly meets those), any other cell
// through VariantEquals.
template <class Body>
decltype(auto) WithValueMatch(const Variant& wanted, Body&& body) {
  auto general = [&](const Variant& cell) { return VariantEquals(cell, wanted); };
  auto typed = [&](VarType type, auto same) {
    return body([&wanted, type, same](const Variant& cell) {
      if (cell.Type() == type && !cell.IsArray()) return same(cell);
      return VariantEquals(cell, wanted);
    });
  };
  if (wanted.IsArray()) return body(general);
  switch (wanted.Type()) {
    case VarType::Null:
      return body([](const Variant&) { return false; });  // Null equals nothing, not even Null
    case VarType::Empty:
      return typed(VarType::Empty, [](const Variant&) { return true; });
    case VarType::Integer:
      return typed(VarType::Integer, [w = wanted.AsInteger()](const Variant& c) { return c.AsInteger() == w; });
    case VarType::Long:
      return typed(VarType::Long, [w = wanted.AsLong()](const Variant& c) { return c.AsLong() == w; });
    case VarType::Byte:
      return typed(VarType::Byte, [w = wanted.AsByte()](const Variant& c) { return c.AsByte() == w; });
    case VarType::Boolean:
      return typed(VarType::Boolean, [w = wanted.AsBoolean()](const Variant& c) { return c.AsBoolean() == w; });
    case VarType::Currency:
      return typed(VarType::Currency,
                   [w = wanted.AsCurrency()](const Variant& c) { return c.AsCurrency() == w; });
    // Floating values compare as numbers: NaN equals nothing, -0 equals +0.
    case VarType::Single:
      return typed(VarType::Single, [w = wanted.AsSingle()](const Variant& c) { return c.AsSingle() == w; });
    case VarType::Double:
      return typed(VarType::Double, [w = wanted.AsDouble()](const Variant& c) { return c.AsDouble() == w; });
    case VarType::Date:
      return typed(VarType::Date,
                   [w = wanted.AsDate().Serial()](const Variant& c) { return c.AsDate().Serial() == w; });
    case VarType::String:
      return typed(VarType::String, [&w = wanted.AsString()](const Variant& c) { return c.AsString() == w; });
    case VarType::Decimal:
      return typed(VarType::Decimal, [w = wanted.AsDecimal()](const Variant& c) { return c.AsDecimal() == w; });
    default:
      return body(general);  // objects and Error values: VariantEquals raises its error
  }
}

}  // namespace dadaz::cursor_detail

#endif  // DADAZ_CURSOR_VALUE_MATCH_H_
