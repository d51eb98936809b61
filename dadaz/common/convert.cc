/*
 * Converts the value a Variant holds to a text, a number, a Boolean or a Date by a switch over its
 * type, without state kept between calls. Arrays are turned away before the switch, and types a
 * conversion has no rule for leave it and, in the C-named conversions, end in Unconvertible.
 * Number texts are first read into a NumberText, which carries either a radix value or decimal
 * digits, and the digits are then rounded straight to the target. CSng and CDate send their
 * remaining types through CDbl, and Str builds on CStr and CDbl.
 */
#include "dadaz/common/convert.h"

#include <cmath>
#include <limits>
#include <string_view>

#include "dadaz/common/date_text.h"
#include "dadaz/common/error_info.h"
#include "dadaz/common/integer_text.h"
#include "dadaz/common/number_text.h"

namespace dadaz {
namespace {

using namespace detail;  // the number and date texts

// Closes the conversion switches: Null has its own error, the other types left over are a
// mismatch. Being noreturn, it lets a function with a result end in this call without a return
// statement.
[[noreturn]] void Unconvertible(const Variant& value) {
  if (value.IsNull()) Fail(err::kInvalidNull);
  Fail(err::kTypeMismatch);
}

// The platform's rounding of a binary value to a whole number: halves to even.
double RoundHalfEven(double x) {
  // floor goes towards minus infinity, so diff is from 0 up to 1 for negative values too: -2.7
  // gives f = -3 and diff = 0.3, hence -3.
  const double f = std::floor(x);
  const double diff = x - f;
  if (diff > 0.5) return f + 1;
  if (diff < 0.5) return f;
  // A tie takes the even neighbour: 2.5 gives 2 and 3.5 gives 4. For -2.5, f is -3 and fmod
  // returns -1, which is not 0, so the result is -2.
  return std::fmod(f, 2.0) == 0 ? f : f + 1;
}

// Rounds before it checks the range, so the limits apply to the rounded number: as an int16_t,
// 32767.4 gives 32767, while 32767.5 becomes 32768 and overflows.
template <class Int>
Int WholeFromDouble(double x) {
  // Comparisons with NaN are false, so it would slip through the range test and reach the cast,
  // which is undefined for it. Infinities need no test here: they stay infinite through the
  // rounding and fail the range test.
  if (std::isnan(x)) Fail(err::kOverflow);
  const double r = RoundHalfEven(x);
  // The limits of the 8, 16 and 32-bit targets used here are exact as doubles. A 64-bit maximum
  // would round up to 2^63 and let a value just out of range pass.
  if (r < static_cast<double>(std::numeric_limits<Int>::min()) ||
      r > static_cast<double>(std::numeric_limits<Int>::max())) {
    Fail(err::kOverflow);
  }
  return static_cast<Int>(r);
}

// Takes numbers that are already whole; the int64_t parameter holds the sources without loss, so
// only the target's limits matter.
template <class Int>
Int WholeFromInt(int64_t v) {
  if (v < std::numeric_limits<Int>::min() || v > std::numeric_limits<Int>::max()) Fail(err::kOverflow);
  return static_cast<Int>(v);
}

// Currency (scaled by 10,000) to a whole number, halves to even.
int64_t RoundScaled(int64_t scaled) {
  // Division truncates towards zero and the remainder has the sign of scaled. The sign is taken
  // from scaled because q may be 0: -6000 gives q = 0 and r = -6000, and must become -1.
  int64_t q = scaled / 10000;
  const int64_t r = scaled % 10000;
  const int64_t sign = scaled < 0 ? -1 : 1;
  const int64_t ar = r < 0 ? -r : r;
  // A remainder of exactly 5000 is a half and moves only an odd q: 25000 (2.5) stays 2, 35000
  // (3.5) becomes 4, -15000 (-1.5) becomes -2.
  if (ar > 5000 || (ar == 5000 && (q & 1))) q += sign;
  return q;
}

// The common body of CLng, CInt and CByte. Each source is brought to a whole number first and then
// held against the limits of Int, so the three differ only in range.
template <class Int>
Int ToWhole(const Variant& value) {
  if (value.IsArray()) Fail(err::kTypeMismatch);
  switch (value.Type()) {
    case VarType::Empty: return 0;
    case VarType::Integer: return WholeFromInt<Int>(value.AsInteger());
    case VarType::Long: return WholeFromInt<Int>(value.AsLong());
    case VarType::Byte: return WholeFromInt<Int>(value.AsByte());
    // True is -1, which an unsigned target cannot hold: CByte(True) raises the overflow error.
    case VarType::Boolean: return WholeFromInt<Int>(value.AsBoolean() ? -1 : 0);
    case VarType::Single: return WholeFromDouble<Int>(value.AsSingle());
    case VarType::Double: return WholeFromDouble<Int>(value.AsDouble());
    case VarType::Date: return WholeFromDouble<Int>(value.AsDate().Serial());
    case VarType::Currency: return WholeFromInt<Int>(RoundScaled(value.AsCurrency().Scaled()));
    // The digits are rounded directly, since a detour through a double could lose digits and turn
    // a value next to a half into a tie.
    case VarType::Decimal: {
      DecimalDigits d;
      DecimalValueDigits(value.AsDecimal(), d);
      return WholeFromDigits<Int>(d);
    }
    case VarType::String: {
      NumberText t;
      ReadNumberText(value.AsString(), t);
      // A radix number takes its sign from its width before the range test, so CByte("&HFFFF")
      // sees -1 and overflows.
      if (t.radix) return WholeFromInt<Int>(RadixValue(t.radixValue));
      return WholeFromDigits<Int>(t.decimal);
    }
    // Listed by name instead of under a default label, so that a compiler can warn when a VarType
    // has no case.
    case VarType::Null:
    case VarType::Object:
    case VarType::Error:
    case VarType::Variant: break;
  }
  Unconvertible(value);
}

// Goes from the digits straight to Float. Reading a Single as a double first would round twice and
// could land on a neighbouring value.
template <class Float>
Float FloatFromText(const String& text) {
  NumberText t;
  ReadNumberText(text, t);
  if (t.radix) return static_cast<Float>(RadixValue(t.radixValue));
  return DigitsToFloat<Float>(t.decimal);
}

}  // namespace

// ---- Conversions ----

String CStr(const Variant& value) {
  if (value.IsArray()) Fail(err::kTypeMismatch);
  switch (value.Type()) {
    case VarType::Empty: return String();
    case VarType::String: return value.AsString();
    case VarType::Integer: return IntegerText(value.AsInteger());
    case VarType::Long: return IntegerText(value.AsLong());
    case VarType::Byte: return IntegerText(value.AsByte());
    case VarType::Single: return FormatSingle(value.AsSingle());
    case VarType::Double: return FormatDouble(value.AsDouble());
    case VarType::Currency: return FormatCurrency(value.AsCurrency());
    case VarType::Decimal: return FormatDecimal(value.AsDecimal());
    case VarType::Date: return FormatDate(value.AsDate());
    case VarType::Boolean: return value.AsBoolean() ? u"True" : u"False";
    case VarType::Null:
    case VarType::Object:
    case VarType::Error:
    case VarType::Variant: break;
  }
  Unconvertible(value);
}

// CSng, CDate and Str use this as their intermediate step, so a change to a result or an error
// here shows in them as well.
double CDbl(const Variant& value) {
  if (value.IsArray()) Fail(err::kTypeMismatch);
  switch (value.Type()) {
    case VarType::Empty: return 0;
    case VarType::Integer: return value.AsInteger();
    case VarType::Long: return value.AsLong();
    case VarType::Byte: return value.AsByte();
    case VarType::Boolean: return value.AsBoolean() ? -1 : 0;
    case VarType::Single: return value.AsSingle();
    case VarType::Double: return value.AsDouble();
    case VarType::Date: return value.AsDate().Serial();
    case VarType::Currency: return static_cast<double>(value.AsCurrency().Scaled()) / 10000.0;
    case VarType::Decimal: {
      DecimalDigits d;
      DecimalValueDigits(value.AsDecimal(), d);
      return DigitsToFloat<double>(d);
    }
    case VarType::String: return FloatFromText<double>(value.AsString());
    case VarType::Null:
    case VarType::Object:
    case VarType::Error:
    case VarType::Variant: break;
  }
  Unconvertible(value);
}

// Single, Decimal and String have their own way to a float, with at most one rounding; the other
// types take the double below, where CDbl also raises the errors for Null, objects and Error
// values.
float CSng(const Variant& value) {
  if (value.IsArray()) Fail(err::kTypeMismatch);
  switch (value.Type()) {
    case VarType::Single: return value.AsSingle();
    case VarType::Decimal: {
      DecimalDigits d;
      DecimalValueDigits(value.AsDecimal(), d);
      return DigitsToFloat<float>(d);
    }
    case VarType::String: return FloatFromText<float>(value.AsString());
    case VarType::Empty:
    case VarType::Null:
    case VarType::Integer:
    case VarType::Long:
    case VarType::Double:
    case VarType::Currency:
    case VarType::Date:
    case VarType::Object:
    case VarType::Error:
    case VarType::Boolean:
    case VarType::Variant:
    case VarType::Byte: break;  // by way of the Double
  }
  const double x = CDbl(value);
  const float f = static_cast<float>(x);
  // Only a finite number that became infinite is an overflow, such as 1E+39. An infinity or NaN
  // already held by a Double passes through unchanged.
  if (std::isinf(f) && std::isfinite(x)) Fail(err::kOverflow);
  return f;
}

int32_t CLng(const Variant& value) { return ToWhole<int32_t>(value); }
int16_t CInt(const Variant& value) { return ToWhole<int16_t>(value); }
uint8_t CByte(const Variant& value) { return ToWhole<uint8_t>(value); }

// Results are counted in ten-thousandths in an int64_t: whole sources are multiplied by 10000, the
// others are rounded to four places.
Currency CCur(const Variant& value) {
  if (value.IsArray()) Fail(err::kTypeMismatch);
  // Generic so that FloatDigits sees a Single as a float. A Single must skip the fast path:
  // 1234567.875 has the shortest Single text 1234567.9, yet times 10000 it is whole and would be
  // returned as 1234567.875.
  auto fromFloating = [](auto x, bool isDouble) {
    // Must come first: NaN would fail both magnitude comparisons below and go on to FloatDigits.
    if (!std::isfinite(x)) Fail(err::kOverflow);
    // Fast path for a Double that is the nearest Double to a four-place value. Below 2^33 a Double
    // is too fine for two four-place values to share it, so that value is also what the decimal
    // rounding below gives.
    if (isDouble && std::fabs(x) < 8.0e9) {
      const double s = static_cast<double>(x) * 10000.0;
      // The product may itself have been rounded to a whole number, so dividing back must give x
      // again. 1.5 gives 15000 and passes; 1.00005 does not give a whole product and takes the
      // decimal route.
      if (s == std::floor(s) && s / 10000.0 == static_cast<double>(x)) {
        return Currency::FromScaled(static_cast<int64_t>(s));
      }
    }
    // A coarse limit that keeps huge values away from the digit work. The Currency maximum is
    // lower, about 9.2e14 (2^63 / 10000), so values in between are left to ScaledFromDigits.
    if (std::fabs(x) >= 1e16) Fail(err::kOverflow);
    // The shortest decimal text of the value, rounded to four places: 1.00005 stays a half.
    DecimalDigits d;
    FloatDigits(x, 0, d);
    return Currency::FromScaled(ScaledFromDigits(d));
  };
  switch (value.Type()) {
    case VarType::Empty: return Currency();
    case VarType::Currency: return value.AsCurrency();
    case VarType::Integer: return Currency::FromScaled(int64_t{value.AsInteger()} * 10000);
    // Widened before multiplying, because 2147483647 * 10000 does not fit 32 bits.
    case VarType::Long: return Currency::FromScaled(int64_t{value.AsLong()} * 10000);
    case VarType::Byte: return Currency::FromScaled(int64_t{value.AsByte()} * 10000);
    case VarType::Boolean: return Currency::FromScaled(value.AsBoolean() ? -10000 : 0);
    case VarType::Single: return fromFloating(value.AsSingle(), false);
    case VarType::Double: return fromFloating(value.AsDouble(), true);
    case VarType::Date: return fromFloating(value.AsDate().Serial(), true);
    case VarType::Decimal: {
      DecimalDigits d;
      DecimalValueDigits(value.AsDecimal(), d);
      return Currency::FromScaled(ScaledFromDigits(d));
    }
    case VarType::String: {
      NumberText t;
      ReadNumberText(value.AsString(), t);
      if (t.radix) return Currency::FromScaled(int64_t{RadixValue(t.radixValue)} * 10000);
      return Currency::FromScaled(ScaledFromDigits(t.decimal));
    }
    case VarType::Null:
    case VarType::Object:
    case VarType::Error:
    case VarType::Variant: break;
  }
  Unconvertible(value);
}

Decimal CDec(const Variant& value) {
  if (value.IsArray()) Fail(err::kTypeMismatch);
  // FromParts takes a magnitude and a separate sign. The magnitude is formed by unsigned
  // subtraction, as negating the lowest int64_t would overflow: -1 wraps to all ones, and 0 minus
  // that is 1.
  auto fromWhole = [](int64_t v) {
    return Decimal::FromParts(v < 0 ? U128(0) - static_cast<U128>(static_cast<__int128>(v)) : static_cast<U128>(v), 0,
                              v < 0);
  };
  // The digit limit drops binary noise: a Double of 0.30000000000000004 becomes 0.3 with 15
  // digits.
  auto fromFloating = [](auto x, int digits) {
    DecimalDigits d;
    FloatDigits(x, digits, d);
    return DigitsToDecimal(d);
  };
  switch (value.Type()) {
    case VarType::Empty: return Decimal();
    case VarType::Decimal: return value.AsDecimal();
    case VarType::Integer: return fromWhole(value.AsInteger());
    case VarType::Long: return fromWhole(value.AsLong());
    case VarType::Byte: return fromWhole(value.AsByte());
    case VarType::Boolean: return fromWhole(value.AsBoolean() ? -1 : 0);
    case VarType::Single: return fromFloating(value.AsSingle(), 7);
    case VarType::Double: return fromFloating(value.AsDouble(), 15);
    case VarType::Date: return fromFloating(value.AsDate().Serial(), 15);
    case VarType::Currency: {
      const int64_t s = value.AsCurrency().Scaled();
      // The scaled count becomes the magnitude with 4 decimal places, so nothing is rounded: 1.5
      // is 15000 with scale 4.
      return Decimal::FromParts(s < 0 ? U128(0) - static_cast<U128>(static_cast<__int128>(s)) : static_cast<U128>(s),
                                4, s < 0);
    }
    case VarType::String: {
      NumberText t;
      ReadNumberText(value.AsString(), t);
      if (t.radix) return fromWhole(RadixValue(t.radixValue));
      return DigitsToDecimal(t.decimal);
    }
    case VarType::Null:
    case VarType::Object:
    case VarType::Error:
    case VarType::Variant: break;
  }
  Unconvertible(value);
}

bool CBool(const Variant& value) {
  if (value.IsArray()) Fail(err::kTypeMismatch);
  switch (value.Type()) {
    case VarType::Empty: return false;
    case VarType::Boolean: return value.AsBoolean();
    case VarType::Integer: return value.AsInteger() != 0;
    case VarType::Long: return value.AsLong() != 0;
    case VarType::Byte: return value.AsByte() != 0;
    case VarType::Single: return value.AsSingle() != 0;
    case VarType::Double: return value.AsDouble() != 0;
    case VarType::Date: return value.AsDate().Serial() != 0;
    case VarType::Currency: return value.AsCurrency().Scaled() != 0;
    case VarType::Decimal: return !value.AsDecimal().IsZero();
    case VarType::String: {
      std::u16string_view text = value.AsString();
      while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
      while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
      // The word must be passed in lower case, since only the text is folded, and only its letters
      // A to Z. The lengths must match, so "trues" is not taken for "true".
      auto is = [&](std::u16string_view word) {
        if (text.size() != word.size()) return false;
        for (size_t i = 0; i < word.size(); ++i) {
          char16_t c = text[i];
          if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
          if (c != word[i]) return false;
        }
        return true;
      };
      if (is(u"true")) return true;
      if (is(u"false")) return false;
      NumberText t;
      ReadNumberText(value.AsString(), t);
      // An empty digit run stands for zero, so "0.00" is False.
      return t.radix ? RadixValue(t.radixValue) != 0 : !t.decimal.digits.Empty();
    }
    case VarType::Null:
    case VarType::Object:
    case VarType::Error:
    case VarType::Variant: break;
  }
  Unconvertible(value);
}

Date CDate(const Variant& value) {
  if (value.IsArray()) Fail(err::kTypeMismatch);
  switch (value.Type()) {
    case VarType::Date: return value.AsDate();
    case VarType::String: {
      double serial = 0;
      if (!ParseDateText(value.AsString(), serial)) Fail(err::kTypeMismatch);
      return Date::FromSerial(serial);
    }
    case VarType::Empty:
    case VarType::Integer:
    case VarType::Long:
    case VarType::Byte:
    case VarType::Boolean:
    case VarType::Single:
    case VarType::Double:
    case VarType::Currency:
    // Numbers serve as serials, so Empty gives serial 0 and True gives -1; CheckedSerial sees the
    // value before a Date is built.
    case VarType::Decimal: return Date::FromSerial(CheckedSerial(CDbl(value)));
    case VarType::Null:
    case VarType::Object:
    case VarType::Error:
    case VarType::Variant: break;
  }
  Unconvertible(value);
}

// ---- Val, IsNumeric, Str ----

double Val(const String& text) {
  // Blanks, tabs and line feeds are skipped wherever they stand.
  size_t i = 0;
  const size_t n = text.size();
  // Called after each step of i, so the tests on text[i] do not meet a blank: "1 2" reads as 12.
  auto skip = [&] {
    while (i < n && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n')) ++i;
  };
  skip();
  // The prefix is looked for only before a sign. "-&H10" therefore goes to the decimal part, finds
  // no digit and gives 0.
  if (i < n && text[i] == u'&') {
    ++i;
    skip();
    int base = 0;
    if (i < n && (text[i] == u'H' || text[i] == u'h')) base = 16;
    if (i < n && (text[i] == u'O' || text[i] == u'o')) base = 8;
    if (base == 0) return 0;
    ++i;
    uint64_t value = 0;
    for (skip(); i < n; ++i, skip()) {
      int digit = HexDigit(text[i]);
      // The base also bounds the digit, so an octal number stops at 8: "&O18" gives 1.
      if (digit < 0 || digit >= base) break;
      AddRadixDigit(value, base, digit);
    }
    return RadixValue(value);
  }
  DecimalDigits number;
  if (i < n && (text[i] == u'+' || text[i] == u'-')) {
    number.negative = text[i++] == u'-';
    skip();
  }
  // The digits are stored without the period, and the exponent drops by one for each digit behind
  // it: "12.34" is 1234 with exponent -2.
  int64_t exponent = 0;
  bool period = false;
  bool anyDigit = false;
  for (; i < n; ++i, skip()) {
    const char16_t c = text[i];
    if (IsDigit(c)) {
      anyDigit = true;
      number.PushDigit(static_cast<char>(c));
      if (period) --exponent;
    } else if (c == u'.' && !period) {
      period = true;
    } else {
      break;
    }
  }
  if (!anyDigit) return 0;
  if (i < n && (text[i] == u'E' || text[i] == u'e' || text[i] == u'D' || text[i] == u'd')) {
    size_t save = i;
    ++i;
    skip();
    bool negativeExp = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
      negativeExp = text[i++] == u'-';
      skip();
    }
    if (i < n && IsDigit(text[i])) {
      int64_t value = 0;
      for (; i < n && IsDigit(text[i]); ++i, skip()) {
        // Further digits are still consumed but no longer added once the limit is reached, so a
        // very long exponent cannot overflow value.
        if (value < kExponentLimit) value = value * 10 + (text[i] - u'0');
      }
      // Added to the count from the fraction: "1.5E3" has digits 15 and exponent -1 + 3 = 2, which
      // is 1500.
      exponent += negativeExp ? -value : value;
    } else {
      i = save;  // "12e" reads as 12
    }
  }
  // Zero is settled before the exponent counts, so "0E999" gives 0.
  if (number.digits.Empty()) return 0;
  number.exponent = exponent;
  return DigitsToFloat<double>(number);
}

bool IsNumeric(const Variant& value) {
  if (value.IsArray()) return false;
  switch (value.Type()) {
    case VarType::Empty:
    case VarType::Integer:
    case VarType::Long:
    case VarType::Byte:
    case VarType::Boolean:
    case VarType::Single:
    case VarType::Double:
    case VarType::Currency:
    case VarType::Decimal: return true;
    case VarType::String: {
      NumberText t;
      if (!ParseNumberText(value.AsString(), t)) return false;
      // Wider radix numbers make RadixValue raise an error, so the width is tested here and the
      // answer is False.
      if (t.radix) return t.radixValue <= 0xFFFFFFFFull;
      // Numeric only when the value fits a Double.
      if (t.decimal.digits.Empty()) return true;
      // The number of digits before the decimal point: "123.4" has 4 digits and exponent -1, so 3.
      // Up to 308 the value is below 1E308 and fits.
      const int64_t magnitude = static_cast<int64_t>(t.decimal.digits.Size()) + t.decimal.exponent;
      if (magnitude <= 308) return true;
      // From 311 on the value is at least 1E310, past the largest Double of about 1.8E308. Only
      // 309 and 310 remain for the trial conversion, whose error is turned into False.
      if (magnitude > 310) return false;
      try {
        (void)DigitsToFloat<double>(t.decimal);
        return true;
      } catch (const ErrorInfo&) {
        return false;
      }
    }
    case VarType::Null:
    case VarType::Date:
    case VarType::Object:
    case VarType::Error:
    case VarType::Variant: break;
  }
  return false;
}

String Str(const Variant& value) {
  if (value.IsArray()) Fail(err::kTypeMismatch);
  String text;
  switch (value.Type()) {
    // Answered here because CStr would raise the error for Null.
    case VarType::Null: return u"Null";
    case VarType::Boolean:
    case VarType::Date: return CStr(value);
    case VarType::Empty: return u" 0";  // Empty counts as the number 0
    // Reading and writing again normalises the text: "007.50" gives " 7.5" and "&HFF" gives "
    // 255".
    case VarType::String: text = FormatDouble(CDbl(value)); break;
    case VarType::Integer:
    case VarType::Long:
    case VarType::Single:
    case VarType::Double:
    case VarType::Currency:
    case VarType::Object:
    case VarType::Error:
    case VarType::Variant:
    case VarType::Decimal:
    case VarType::Byte: text = CStr(value); break;  // numbers; Error values and objects raise 13
  }
  // A leading blank stands for the plus sign, and a fraction drops the zero before its point.
  const std::u16string_view view(text);
  // The sign is split off first so that the zero test sees the first digit: "-0.5" leaves "0.5",
  // then ".5", and ends as "-.5". The views point into text, which must stay unchanged until out
  // is filled.
  const bool negative = !view.empty() && view[0] == u'-';
  std::u16string_view digits = negative ? view.substr(1) : view;
  // The point is required as well, so a plain "0" keeps its digit and gives " 0".
  if (digits.size() > 1 && digits[0] == u'0' && digits[1] == u'.') digits.remove_prefix(1);
  String out;
  out.reserve(digits.size() + 1);
  out.push_back(negative ? u'-' : u' ');
  out.append(digits);
  return out;
}

}  // namespace dadaz
