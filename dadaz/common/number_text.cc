#include "dadaz/common/number_text.h"

#include <charconv>
#include <cmath>
#include <system_error>
#include <type_traits>

#include "dadaz/common/convert.h"

namespace dadaz {
namespace detail {
namespace {

// The digits of a scientific text "d.ddde±x" written by std::to_chars.
void FromScientific(std::string_view text, DecimalDigits& out) {
  size_t i = 0;
  if (i < text.size() && text[i] == '-') {
    out.negative = true;
    ++i;
  }
  int count = 0;
  for (; i < text.size() && text[i] != 'e'; ++i) {
    if (text[i] == '.') continue;
    out.PushDigit(text[i]);
    if (!out.digits.Empty()) ++count;
  }
  int exp10 = 0;
  if (i < text.size()) std::from_chars(text.data() + i + 1 + (text[i + 1] == '+'), text.data() + text.size(), exp10);
  // The text holds count significant digits after the leading zeros; the first written digit
  // stands for 10^exp10. Leading zeros only occur for a zero value, whose digits are empty.
  out.exponent = out.digits.Empty() ? 0 : exp10 - (count - 1);
}


}  // namespace

void AppendUnsignedDigits(DecimalDigits& out, U128 value) {
  char buf[40];
  int n = 0;
  do {
    buf[n++] = static_cast<char>('0' + static_cast<int>(value % 10));
    value /= 10;
  } while (value != 0);
  while (n > 0) out.PushDigit(buf[--n]);
}

std::optional<U128> RoundToWhole(const DecimalDigits& number, int shift) {
  const std::string_view d = number.digits.View();
  const int64_t n = static_cast<int64_t>(d.size());
  if (n == 0) return U128{0};
  const int64_t e = number.exponent + shift;
  const int64_t kept = e >= 0 ? n : n + e;  // digits left of the point
  if (kept + (e > 0 ? e : 0) > 36) return std::nullopt;
  U128 value = 0;
  for (int64_t i = 0; i < kept && i < n; ++i) value = value * 10 + static_cast<unsigned>(d[i] - '0');
  for (int64_t i = 0; i < e; ++i) value *= 10;
  if (e >= 0) return value;
  // Rounding digit and whether anything non-zero follows it.
  int roundDigit = 0;
  bool sticky = false;
  if (kept >= 0) {
    roundDigit = d[kept] - '0';
    for (int64_t i = kept + 1; i < n && !sticky; ++i) sticky = d[i] != '0';
  } else {
    return U128{0};  // below a tenth of the last kept place
  }
  if (roundDigit > 5 || (roundDigit == 5 && (sticky || (value & 1)))) ++value;
  return value;
}

template <class Float>
Float DigitsToFloat(const DecimalDigits& number) {
  if (number.digits.Empty()) return Float(0);
  // The value lies in [10^(magnitude - 1), 10^magnitude): decide the far ranges here, so that the
  // text handed to from_chars keeps a small exponent.
  const int64_t magnitude = static_cast<int64_t>(number.digits.Size()) + number.exponent;
  if (magnitude > 400) Fail(err::kOverflow);
  if (magnitude < -400) return number.negative ? -Float(0) : Float(0);
  CharBuffer text;
  if (number.negative) text.Push('-');
  text.Append(number.digits.View());
  text.Push('e');
  char exp[24];
  auto [end, ec] = std::to_chars(exp, exp + sizeof exp, number.exponent);
  (void)ec;
  text.Append(std::string_view(exp, static_cast<size_t>(end - exp)));
  const std::string_view view = text.View();
  Float value{};
  auto result = std::from_chars(view.data(), view.data() + view.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    if (magnitude > 0) Fail(err::kOverflow);
    return number.negative ? -Float(0) : Float(0);
  }
  return value;
}

Decimal DigitsToDecimal(const DecimalDigits& number) {
  const int64_t n = static_cast<int64_t>(number.digits.Size());
  if (n == 0) return Decimal();
  int64_t scale = number.exponent < 0 ? -number.exponent : 0;
  // At most 29 digits fit in 96 bits, and the scale is at most 28.
  const int64_t whole = n + number.exponent;  // digits left of the point
  if (scale > 28) scale = 28;
  if (scale > 29 - whole) scale = std::max<int64_t>(0, 29 - whole);
  for (;; --scale) {
    std::optional<U128> m = RoundToWhole(number, static_cast<int>(scale));
    if (m && *m <= Decimal::kMaxMantissa) {
      return Decimal::FromParts(*m, static_cast<int>(scale), number.negative && *m != 0);
    }
    if (scale == 0) Fail(err::kOverflow);
  }
}

int64_t ScaledFromDigits(const DecimalDigits& number) {
  std::optional<U128> m = RoundToWhole(number, 4);
  const U128 limit = number.negative ? (U128{1} << 63) : (U128{1} << 63) - 1;
  if (!m || *m > limit) Fail(err::kOverflow);
  return number.negative ? static_cast<int64_t>(-static_cast<__int128>(*m)) : static_cast<int64_t>(*m);
}

void DecimalValueDigits(const Decimal& d, DecimalDigits& out) {
  out.negative = d.Negative() && !d.IsZero();
  AppendUnsignedDigits(out, d.Mantissa());
  out.exponent = out.digits.Empty() ? 0 : -d.Scale();
}

template <class Float>
void FloatDigits(Float x, int precision, DecimalDigits& out) {
  if (!std::isfinite(x)) Fail(err::kOverflow);
  char buf[64];
  std::to_chars_result r = precision > 0
                               ? std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, precision - 1)
                               : std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  FromScientific(std::string_view(buf, static_cast<size_t>(r.ptr - buf)), out);
  if (out.digits.Empty()) out.negative = false;
}

int32_t RadixValue(uint64_t value) {
  if (value <= 0xFFFF) return static_cast<int16_t>(static_cast<uint16_t>(value));
  if (value <= 0xFFFFFFFF) return static_cast<int32_t>(static_cast<uint32_t>(value));
  Fail(err::kOverflow);
}

bool ParseNumberText(std::u16string_view text, NumberText& out) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && IsBlank(text[i])) ++i;
  size_t end = n;
  while (end > i && IsBlank(text[end - 1])) --end;
  if (i == end) return false;
  if (text[i] == u'&') {
    if (i + 2 > end) return false;
    const char16_t kind = text[i + 1];
    int base = (kind == u'H' || kind == u'h') ? 16 : (kind == u'O' || kind == u'o') ? 8 : 0;
    if (base == 0) return false;
    i += 2;
    if (i == end) return false;
    for (; i < end; ++i) {
      int digit = HexDigit(text[i]);
      if (digit < 0 || digit >= base) return false;
      AddRadixDigit(out.radixValue, base, digit);
    }
    out.radix = true;
    return true;
  }
  DecimalDigits& number = out.decimal;
  if (text[i] == u'+' || text[i] == u'-') number.negative = text[i++] == u'-';
  bool anyDigit = false;
  int64_t exponent = 0;
  for (; i < end; ++i) {
    const char16_t c = text[i];
    if (IsDigit(c)) {
      anyDigit = true;
      number.PushDigit(static_cast<char>(c));
    } else if (c == u',' && anyDigit) {
      continue;
    } else {
      break;
    }
  }
  if (i < end && text[i] == u'.') {
    for (++i; i < end && IsDigit(text[i]); ++i) {
      anyDigit = true;
      number.PushDigit(static_cast<char>(text[i]));
      --exponent;  // leading zeros of a fraction are dropped from the digits but move the point
    }
  }
  if (!anyDigit) return false;
  if (i < end && (text[i] == u'E' || text[i] == u'e' || text[i] == u'D' || text[i] == u'd')) {
    ++i;
    bool negativeExp = false;
    if (i < end && (text[i] == u'+' || text[i] == u'-')) negativeExp = text[i++] == u'-';
    if (i == end || !IsDigit(text[i])) return false;
    int64_t value = 0;
    for (; i < end && IsDigit(text[i]); ++i) {
      if (value < kExponentLimit) value = value * 10 + (text[i] - u'0');
    }
    exponent += negativeExp ? -value : value;
  }
  if (i != end) return false;
  number.exponent = number.digits.Empty() ? 0 : exponent;
  if (number.digits.Empty()) number.negative = false;
  return true;
}

void ReadNumberText(const String& text, NumberText& out) {
  if (!ParseNumberText(text, out)) Fail(err::kTypeMismatch);
}

void AppendUnsigned(String& out, U128 value, int minDigits) {
  char buf[40];
  int n = 0;
  do {
    buf[n++] = static_cast<char>('0' + static_cast<int>(value % 10));
    value /= 10;
  } while (value != 0 || n < minDigits);
  while (n > 0) out.push_back(static_cast<char16_t>(buf[--n]));
}

template float DigitsToFloat<float>(const DecimalDigits&);
template double DigitsToFloat<double>(const DecimalDigits&);
template void FloatDigits<float>(float, int, DecimalDigits&);
template void FloatDigits<double>(double, int, DecimalDigits&);

namespace {

// `digits` significant digits of x, trailing zeros removed, in plain notation for a decimal
// exponent e with -5 < e < digits and as mantissa "E" sign and at least two exponent digits beyond.
// The text is built on the stack and copied once into the result.
template <class Float>
String FormatFloating(Float x, int digits) {
  if (std::isnan(x)) return u"NaN";
  if (std::isinf(x)) return x < 0 ? u"-Infinity" : u"Infinity";
  if (x == 0) return u"0";
  // The significant digits (sig, count) and the decimal exponent of the first one.
  char sig[40];
  int count = 0;
  int exp10 = 0;
  bool negative = false;
  auto split = [&](const char* p, const char* end) {
    negative = *p == '-';
    if (negative) ++p;
    count = 0;
    for (; p < end && *p != 'e'; ++p) {
      if (*p != '.') sig[count++] = *p;
    }
    exp10 = 0;
    bool negativeExp = false;
    if (p < end) ++p;  // 'e'
    if (p < end && (*p == '-' || *p == '+')) negativeExp = *p++ == '-';
    for (; p < end; ++p) exp10 = exp10 * 10 + (*p - '0');
    if (negativeExp) exp10 = -exp10;
  };
  char buf[64];
  bool done = false;
  if constexpr (std::is_same_v<Float, double>) {
    // The shortest text that reads back as x is the quickest to get, and for a normal Double it
    // decides the 15-digit rounding. A Double is more than four times finer than a 15-digit step,
    // so a shortest text of at most 15 digits is itself the 15-digit rounding. A longer one rounds
    // to it as well unless its dropped part is exactly a half: no 15-digit midpoint can lie
    // between x and a shortest text that is not that midpoint itself, as the midpoint would then
    // have been the shorter or nearer choice. Only that tie asks to_chars for the exact rounding.
    if (std::fabs(x) >= std::numeric_limits<double>::min()) {
      split(buf, std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific).ptr);
      if (count <= digits) {
        done = true;
      } else if (!(count == digits + 1 && sig[digits] == '5')) {
        const bool up = sig[digits] >= '5';
        count = digits;
        if (up) {
          int i = count - 1;
          while (i >= 0 && sig[i] == '9') sig[i--] = '0';
          if (i >= 0) {
            ++sig[i];
          } else {
            sig[0] = '1';  // 9.99...9 rounds to 10: one digit, the exponent moves up
            count = 1;
            ++exp10;
          }
        }
        done = true;
      }
    }
  }
  if (!done) split(buf, std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, digits - 1).ptr);
  while (count > 1 && sig[count - 1] == '0') --count;

  char16_t out[48];
  size_t n = 0;
  if (negative) out[n++] = u'-';
  if (exp10 > -5 && exp10 < digits) {
    if (exp10 < 0) {
      out[n++] = u'0';
      out[n++] = u'.';
      for (int i = 0; i < -exp10 - 1; ++i) out[n++] = u'0';
      for (int i = 0; i < count; ++i) out[n++] = static_cast<char16_t>(sig[i]);
    } else {
      const int whole = exp10 + 1;
      for (int i = 0; i < whole; ++i) out[n++] = i < count ? static_cast<char16_t>(sig[i]) : u'0';
      if (count > whole) {
        out[n++] = u'.';
        for (int i = whole; i < count; ++i) out[n++] = static_cast<char16_t>(sig[i]);
      }
    }
    return String(out, n);
  }
  out[n++] = static_cast<char16_t>(sig[0]);
  if (count > 1) {
    out[n++] = u'.';
    for (int i = 1; i < count; ++i) out[n++] = static_cast<char16_t>(sig[i]);
  }
  out[n++] = u'E';
  out[n++] = exp10 < 0 ? u'-' : u'+';
  const int e = exp10 < 0 ? -exp10 : exp10;
  if (e >= 100) out[n++] = static_cast<char16_t>(u'0' + e / 100);
  out[n++] = static_cast<char16_t>(u'0' + e / 10 % 10);
  out[n++] = static_cast<char16_t>(u'0' + e % 10);
  return String(out, n);
}

}  // namespace
}  // namespace detail

using detail::AppendUnsigned;
using detail::FormatFloating;
using detail::U128;

String FormatDouble(double value) { return FormatFloating(value, 15); }
String FormatSingle(float value) { return FormatFloating(value, 7); }

String FormatCurrency(Currency value) {
  const int64_t s = value.Scaled();
  const U128 magnitude = s < 0 ? U128(0) - static_cast<U128>(static_cast<__int128>(s)) : static_cast<U128>(s);
  String out;
  if (s < 0) out.push_back(u'-');
  AppendUnsigned(out, magnitude / 10000);
  unsigned frac = static_cast<unsigned>(magnitude % 10000);
  if (frac != 0) {
    int places = 4;
    while (frac % 10 == 0) {
      frac /= 10;
      --places;
    }
    out.push_back(u'.');
    AppendUnsigned(out, frac, places);
  }
  return out;
}

String FormatDecimal(const Decimal& value) {
  U128 m = value.Mantissa();
  int scale = value.Scale();
  while (scale > 0 && m % 10 == 0) {
    m /= 10;
    --scale;
  }
  String digits;
  AppendUnsigned(digits, m, scale + 1);
  String out;
  if (value.Negative() && m != 0) out.push_back(u'-');
  const size_t whole = digits.size() - static_cast<size_t>(scale);
  out.append(digits, 0, whole);
  if (scale > 0) {
    out.push_back(u'.');
    out.append(digits, whole, String::npos);
  }
  return out;
}

}  // namespace dadaz
