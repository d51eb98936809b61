#include <cmath>

#include "dadaz/common/convert.h"
#include "dadaz/common/error_info.h"

namespace dadaz {

bool VariantEquals(const Variant& a, const Variant& b) {
  if (a.IsNull() || b.IsNull()) return false;
  auto comparable = [](const Variant& v) {
    return !v.IsArray() && v.Type() != VarType::Object && v.Type() != VarType::Error;
  };
  if (!comparable(a) || !comparable(b)) throw PlatformError(err::kTypeMismatch);
  const bool aText = a.IsString();
  const bool bText = b.IsString();
  if (aText && bText) return a.AsString() == b.AsString();
  if (aText || bText) {
    // Empty stands for "" against a String; a number never equals a String.
    const Variant& other = aText ? b : a;
    const Variant& text = aText ? a : b;
    return other.IsEmpty() && text.AsString().empty();
  }
  // Both are Empty or numeric (Boolean as -1 / 0, Date by serial).
  auto floating = [](const Variant& v) {
    return v.Type() == VarType::Single || v.Type() == VarType::Double || v.Type() == VarType::Date;
  };
  const bool aDecimal = a.Type() == VarType::Decimal;
  const bool bDecimal = b.Type() == VarType::Decimal;
  if (aDecimal || bDecimal) {
    // Compare exactly as Decimals; a Double outside the Decimal range equals no Decimal.
    const Variant& other = aDecimal ? b : a;
    if (floating(other)) {
      const double x = CDbl(other);
      if (!std::isfinite(x) || std::fabs(x) >= 7.9e28) return false;
    }
    return CDec(a) == CDec(b);
  }
  if (floating(a) || floating(b)) return CDbl(a) == CDbl(b);
  // Whole numbers and Currency compare exactly on the scaled value.
  return CCur(a) == CCur(b);
}

}  // namespace dadaz
