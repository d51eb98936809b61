#ifndef DADAZ_COMMON_CONVERT_H_
#define DADAZ_COMMON_CONVERT_H_

#include <cstdint>

#include "dadaz/common/ustring.h"
#include "dadaz/common/variant.h"
#include "dadaz/export.h"

namespace dadaz {

// The platform's standard conversions of automation values, in the C locale (period as decimal
// separator, comma as thousands separator). Whole numbers round halves to even; a value out of the
// target's range raises error 6 (overflow), an unconvertible value error 13 (type mismatch), a Null
// error 94 (invalid use of Null). Arrays, objects (Nothing included) and Error values raise error
// 13. Empty converts to 0, "" and False; True converts to -1.
//
// Rounding works on decimal digits: texts, Currency and Decimal values are rounded exactly, and a
// Double or Single is taken as its shortest decimal text that reads back as the same value, so
// CCur(1.00005) is 1.0000 and CCur(1.00015) is 1.0002 (halves to even at the fourth place).
// CDec of a Double keeps 15 significant digits, of a Single 7.
//
// Number text: Double with up to 15 significant digits, Single with up to 7, in plain notation when
// the decimal exponent lies in -5 < e < 15 (Single: 7) and as "1E+20" / "1.5E-05" beyond; Currency
// with up to four decimals and no trailing zeros; Booleans as "True" / "False"; Dates as
// "yyyy-mm-dd", "hh:mm:ss" or "yyyy-mm-dd hh:mm:ss" (the date part is left out for a serial whose
// whole part is 0, the time part for a serial without fraction, except that serial 0 is
// "00:00:00"); the whole part counts the days, towards zero for a negative serial, the magnitude of
// the fraction is the time, rounded to the second. Dates outside 100-01-01 to 9999-12-31 raise
// error 6. A non-finite Double or Single writes "Infinity", "-Infinity" or "NaN".
//
// Text to number accepts leading and trailing blanks, a sign, thousands separators (commas after
// the first digit of the whole part), a decimal point, an exponent ("E" or "D", with an optional
// sign) and "&H" / "&O" prefixes, and refuses letters. An "&H" / "&O" number is typed as the
// platform types such a literal: a value up to &HFFFF is a 16-bit two's complement number (&HFFFF
// is -1), one up to &HFFFFFFFF a 32-bit one; a larger one raises error 6. Text to Date accepts the
// forms CStr writes (month, day and time fields with one or two digits, the seconds optional).
DADAZ_EXPORT String CStr(const Variant& value);
DADAZ_EXPORT Currency CCur(const Variant& value);
DADAZ_EXPORT double CDbl(const Variant& value);
DADAZ_EXPORT float CSng(const Variant& value);
DADAZ_EXPORT int32_t CLng(const Variant& value);
DADAZ_EXPORT int16_t CInt(const Variant& value);
DADAZ_EXPORT uint8_t CByte(const Variant& value);
DADAZ_EXPORT bool CBool(const Variant& value);
DADAZ_EXPORT Date CDate(const Variant& value);
DADAZ_EXPORT Decimal CDec(const Variant& value);

// The leading number of a text: blanks, tabs and line feeds anywhere are ignored, then a sign,
// digits with one period and an exponent ("E" or "D"), or an "&H" / "&O" whole number typed as in
// the conversions (Val("&HFFFF") is -1); reading stops at the first other character, so "1,234"
// gives 1. A text without a leading number gives 0. A hexadecimal or octal number beyond 32 bits,
// or a number beyond the Double range, raises error 6.
DADAZ_EXPORT double Val(const String& text);
// True when CDbl would succeed: numbers, Booleans, Empty, and texts that read as numbers. Null,
// Dates, Error values, arrays and objects are not numeric.
DADAZ_EXPORT bool IsNumeric(const Variant& value);
// The classic number-to-text form: the CStr text of a number with a leading blank when it is not
// negative (" 12", "-3.5"), and without the zero before the point of a fraction (" .5", "-.5").
// Empty counts as 0 (" 0"), a numeric text is read as a Double first; Booleans and Dates give their
// CStr text, Null gives "Null". Other texts, Error values, arrays and objects raise error 13.
DADAZ_EXPORT String Str(const Variant& value);

// Empty, Null, Integer, Long, Single, Double, Currency, Date, String, Error, Boolean, Byte, Decimal,
// an object's ClassName, Nothing for no object, "Variant()" and "Byte()" for arrays.
DADAZ_EXPORT String TypeName(const Variant& value);

// The automation equality test (binary comparison for strings). A Null on either side is never
// equal, whatever the other side holds; Empty equals 0 and ""; numbers, Booleans and Dates compare by value across types; a number
// and a String are never equal; arrays, objects and Error values raise error 13.
DADAZ_EXPORT bool VariantEquals(const Variant& a, const Variant& b);

// Number text without a Variant: the CStr forms of a Double, a Single and a Currency.
DADAZ_EXPORT String FormatDouble(double value);
DADAZ_EXPORT String FormatSingle(float value);
DADAZ_EXPORT String FormatCurrency(Currency value);
DADAZ_EXPORT String FormatDecimal(const Decimal& value);

}  // namespace dadaz

#endif  // DADAZ_COMMON_CONVERT_H_
