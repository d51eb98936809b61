#include "dadaz/common/convert.h"

#include "dadaz/common/error_info.h"

namespace dadaz {

String CStr(const Variant&) { throw PlatformError(err::kNotSupported); }
Currency CCur(const Variant&) { throw PlatformError(err::kNotSupported); }
double CDbl(const Variant&) { throw PlatformError(err::kNotSupported); }
float CSng(const Variant&) { throw PlatformError(err::kNotSupported); }
int32_t CLng(const Variant&) { throw PlatformError(err::kNotSupported); }
int16_t CInt(const Variant&) { throw PlatformError(err::kNotSupported); }
uint8_t CByte(const Variant&) { throw PlatformError(err::kNotSupported); }
bool CBool(const Variant&) { throw PlatformError(err::kNotSupported); }
Date CDate(const Variant&) { throw PlatformError(err::kNotSupported); }
Decimal CDec(const Variant&) { throw PlatformError(err::kNotSupported); }
double Val(const String&) { return 0; }
bool IsNumeric(const Variant&) { return false; }
String Str(const Variant&) { throw PlatformError(err::kNotSupported); }
String TypeName(const Variant&) { return u"Empty"; }
bool VariantEquals(const Variant&, const Variant&) { return false; }
String FormatDouble(double) { return u"0"; }
String FormatSingle(float) { return u"0"; }
String FormatCurrency(Currency) { return u"0"; }
String FormatDecimal(const Decimal&) { return u"0"; }

}  // namespace dadaz
