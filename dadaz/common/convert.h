#ifndef DADAZ_COMMON_CONVERT_H_
#define DADAZ_COMMON_CONVERT_H_

#include <cstdint>

#include "dadaz/common/ustring.h"
#include "dadaz/common/variant.h"

namespace dadaz {

// The platform's standard conversions of automation values, in the C locale (period as decimal
// separator, comma as thousands separator). Whole numbers round halves to even; a value out of the
// target's range raises error 6 (overflow), an unconvertible value error 13 (type mismatch), a Null
// error 94 (invalid use of Null). Arrays and objects raise error 13.
//
// Number text: Double with up to 15 significant digits, Single with up to 7, in plain notation when
// the decimal exponent lies in -5 < e < 15 (Single: 7) and as "1E+20" / "1.5E-05" beyond; Currency
// with up to four decimals and no trailing zeros; Booleans as "True" / "False"; Dates as
// "yyyy-mm-dd", "hh:mm:ss" or "yyyy-mm-dd hh:mm:ss" (the date part is left out for a serial whose
// whole part is 0, the time part for a serial without fraction). Text to number accepts leading and
// trailing blanks, a sign, thousands separators, a decimal point, an exponent and "&H" / "&O"
// prefixes, and refuses letters; text to Date accepts the form CStr writes.
String CStr(const Variant& value);
Currency CCur(const Variant& value);
double CDbl(const Variant& value);
float CSng(const Variant& value);
int32_t CLng(const Variant& value);
int16_t CInt(const Variant& value);
uint8_t CByte(const Variant& value);
bool CBool(const Variant& value);
Date CDate(const Variant& value);
Decimal CDec(const Variant& value);

// The leading number of a text: blanks anywhere are ignored, then a sign, digits with one period and
// an exponent, or an "&H" / "&O" whole number; reading stops at the first other character. A text
// without a leading number gives 0.
double Val(const String& text);
// True when CDbl would succeed: numbers, Booleans, Empty, and texts that read as numbers. Null,
// Dates, Error values, arrays and objects are not numeric.
bool IsNumeric(const Variant& value);
// The classic number-to-text form: a leading blank for a number that is not negative (" 12",
// "-3.5"); other values as CStr, Null as "Null".
String Str(const Variant& value);

// Empty, Null, Integer, Long, Single, Double, Currency, Date, String, Error, Boolean, Byte, Decimal,
// an object's ClassName, Nothing for no object, "Variant()" and "Byte()" for arrays.
String TypeName(const Variant& value);

// The automation equality test (binary comparison for strings). A Null on either side is never
// equal; Empty equals 0 and ""; numbers, Booleans and Dates compare by value across types; a number
// and a String are never equal; arrays, objects and Error values raise error 13.
bool VariantEquals(const Variant& a, const Variant& b);

// Number text without a Variant: the CStr forms of a Double, a Single and a Currency.
String FormatDouble(double value);
String FormatSingle(float value);
String FormatCurrency(Currency value);
String FormatDecimal(const Decimal& value);

}  // namespace dadaz

#endif  // DADAZ_COMMON_CONVERT_H_
