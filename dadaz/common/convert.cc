#include "dadaz/common/convert.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

#include "dadaz/common/array.h"
#include "dadaz/common/civil_date.h"
#include "dadaz/common/error_info.h"
#include "dadaz/services/object.h"

namespace dadaz {
namespace {

using U128 = unsigned __int128;

[[noreturn]] void Fail(int32_t number) { throw PlatformError(number); }

// ---- Small character buffer ----

// ASCII characters kept inline up to a typical number's length, so that reading and writing
// numbers does not allocate; longer texts spill to the heap.
class CharBuffer {
 public:
  CharBuffer() = default;
  CharBuffer(const CharBuffer&) = delete;
  CharBuffer& operator=(const CharBuffer&) = delete;

  void Push(char c) {
    if (m_Heap.empty() && m_Size < kInline) {
      m_Inline[m_Size++] = c;
      return;
    }
    if (m_Heap.empty()) m_Heap.assign(m_Inline, m_Size);
    m_Heap.push_back(c);
    ++m_Size;
  }
  void Append(std::string_view text) {
    for (char c : text) Push(c);
  }
  size_t Size() const { return m_Size; }
  bool Empty() const { return m_Size == 0; }
  std::string_view View() const {
    return m_Heap.empty() ? std::string_view(m_Inline, m_Size) : std::string_view(m_Heap);
  }

 private:
  static constexpr size_t kInline = 72;
  char m_Inline[kInline];
  size_t m_Size = 0;
  std::string m_Heap;
};

// ---- Exact decimal numbers ----

// A decimal value (-1)^negative * digits * 10^exponent, with digits an ASCII digit string without
// leading zeros (empty for zero). Text, Currency and Decimal values pass through this form so that
// rounding happens on the decimal digits, never on a binary approximation.
struct DecimalDigits {
  bool negative = false;
  CharBuffer digits;
  int64_t exponent = 0;

  void PushDigit(char c) {
    if (c == '0' && digits.Empty()) return;
    digits.Push(c);
  }
};

// Written exponents saturate here while text is read: far beyond any representable value and any
// text length, so a saturated exponent still overflows or underflows exactly as the true one would.
constexpr int64_t kExponentLimit = 1'000'000'000'000;

void AppendUnsignedDigits(DecimalDigits& out, U128 value) {
  char buf[40];
  int n = 0;
  do {
    buf[n++] = static_cast<char>('0' + static_cast<int>(value % 10));
    value /= 10;
  } while (value != 0);
  while (n > 0) out.PushDigit(buf[--n]);
}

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

// value * 10^shift rounded to a whole number, halves to even; nullopt when the magnitude does not
// fit in 120 bits (far beyond every target).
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

template <class Int>
Int WholeFromDigits(const DecimalDigits& number) {
  std::optional<U128> m = RoundToWhole(number, 0);
  const U128 limit = number.negative ? static_cast<U128>(-static_cast<__int128>(std::numeric_limits<Int>::min()))
                                     : static_cast<U128>(std::numeric_limits<Int>::max());
  if (!m || *m > limit) Fail(err::kOverflow);
  return number.negative ? static_cast<Int>(-static_cast<__int128>(*m)) : static_cast<Int>(*m);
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

// A binary floating value as decimal digits: `precision` significant digits, or the shortest text
// that reads back as the same value when precision is 0.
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

// ---- Reading number texts ----

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// The value of an "&H" / "&O" number with the platform's literal typing: a value that fits in 16
// bits reads as a 16-bit two's complement number (&HFFFF is -1), one that fits in 32 bits as a
// 32-bit one (&HFFFFFFFF is -1); a larger value overflows (error 6).
int32_t RadixValue(uint64_t value) {
  if (value <= 0xFFFF) return static_cast<int16_t>(static_cast<uint16_t>(value));
  if (value <= 0xFFFFFFFF) return static_cast<int32_t>(static_cast<uint32_t>(value));
  Fail(err::kOverflow);
}

// Accumulates digits of base 8 or 16; saturates once beyond 32 bits (the value then overflows).
void AddRadixDigit(uint64_t& value, int base, int digit) {
  if (value <= 0xFFFFFFFFull) value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
}

// A parsed number text: either a decimal number or an "&H" / "&O" whole number.
struct NumberText {
  DecimalDigits decimal;
  bool radix = false;
  uint64_t radixValue = 0;
};

// Strict reading for the conversions and IsNumeric: leading and trailing blanks, an optional
// sign, digits with thousands separators (commas after the first digit of the whole part), one
// period, an optional exponent (E or D, with a sign); or "&H" hexadecimal / "&O" octal digits.
// Returns false for anything else.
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

// Reads a String operand of a numeric conversion; error 13 when it is not a number.
void ReadNumberText(const String& text, NumberText& out) {
  if (!ParseNumberText(text, out)) Fail(err::kTypeMismatch);
}

[[noreturn]] void Unconvertible(const Variant& value) {
  if (value.IsNull()) Fail(err::kInvalidNull);
  Fail(err::kTypeMismatch);
}

// The platform's rounding of a binary value to a whole number: halves to even.
double RoundHalfEven(double x) {
  const double f = std::floor(x);
  const double diff = x - f;
  if (diff > 0.5) return f + 1;
  if (diff < 0.5) return f;
  return std::fmod(f, 2.0) == 0 ? f : f + 1;
}

template <class Int>
Int WholeFromDouble(double x) {
  if (std::isnan(x)) Fail(err::kOverflow);
  const double r = RoundHalfEven(x);
  if (r < static_cast<double>(std::numeric_limits<Int>::min()) ||
      r > static_cast<double>(std::numeric_limits<Int>::max())) {
    Fail(err::kOverflow);
  }
  return static_cast<Int>(r);
}

template <class Int>
Int WholeFromInt(int64_t v) {
  if (v < std::numeric_limits<Int>::min() || v > std::numeric_limits<Int>::max()) Fail(err::kOverflow);
  return static_cast<Int>(v);
}

// Currency (scaled by 10,000) to a whole number, halves to even.
int64_t RoundScaled(int64_t scaled) {
  int64_t q = scaled / 10000;
  const int64_t r = scaled % 10000;
  const int64_t sign = scaled < 0 ? -1 : 1;
  const int64_t ar = r < 0 ? -r : r;
  if (ar > 5000 || (ar == 5000 && (q & 1))) q += sign;
  return q;
}

template <class Int>
Int ToWhole(const Variant& value) {
  if (value.IsArray()) Fail(err::kTypeMismatch);
  switch (value.Type()) {
    case VarType::Empty: return 0;
    case VarType::Integer: return WholeFromInt<Int>(value.AsInteger());
    case VarType::Long: return WholeFromInt<Int>(value.AsLong());
    case VarType::Byte: return WholeFromInt<Int>(value.AsByte());
    case VarType::Boolean: return WholeFromInt<Int>(value.AsBoolean() ? -1 : 0);
    case VarType::Single: return WholeFromDouble<Int>(value.AsSingle());
    case VarType::Double: return WholeFromDouble<Int>(value.AsDouble());
    case VarType::Date: return WholeFromDouble<Int>(value.AsDate().Serial());
    case VarType::Currency: return WholeFromInt<Int>(RoundScaled(value.AsCurrency().Scaled()));
    case VarType::Decimal: {
      DecimalDigits d;
      DecimalValueDigits(value.AsDecimal(), d);
      return WholeFromDigits<Int>(d);
    }
    case VarType::String: {
      NumberText t;
      ReadNumberText(value.AsString(), t);
      if (t.radix) return WholeFromInt<Int>(RadixValue(t.radixValue));
      return WholeFromDigits<Int>(t.decimal);
    }
    default: Unconvertible(value);
  }
}

// ---- Writing numbers ----

void AppendUnsigned(String& out, U128 value, int minDigits = 1) {
  char buf[40];
  int n = 0;
  do {
    buf[n++] = static_cast<char>('0' + static_cast<int>(value % 10));
    value /= 10;
  } while (value != 0 || n < minDigits);
  while (n > 0) out.push_back(static_cast<char16_t>(buf[--n]));
}

String FormatInteger(int64_t v) {
  String out;
  if (v < 0) out.push_back(u'-');
  AppendUnsigned(out, v < 0 ? U128(0) - static_cast<U128>(static_cast<__int128>(v)) : static_cast<U128>(v));
  return out;
}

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

// ---- Dates ----

// The serial range of the platform's dates: 100-01-01 to 9999-12-31 23:59:59.
constexpr double kMinSerial = -657434.0;
constexpr double kMaxSerial = 2958465.99999999;
constexpr long kSerialEpochDays = -25569;  // 1899-12-30 in days since 1970-01-01

double CheckedSerial(double serial) {
  if (!(serial >= kMinSerial - 0.99999999 && serial <= kMaxSerial)) Fail(err::kOverflow);
  return serial;
}

unsigned DaysInMonth(long y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kDays[m - 1];
}

void AppendTwo(String& out, unsigned v) {
  out.push_back(static_cast<char16_t>(u'0' + v / 10));
  out.push_back(static_cast<char16_t>(u'0' + v % 10));
}

String FormatDate(Date date) {
  const double serial = CheckedSerial(date.Serial());
  // The whole part counts days (towards zero for negative serials), the magnitude of the fraction
  // is the time of day, rounded to the second; 24:00:00 moves to the next day.
  double whole = std::trunc(serial);
  long day = static_cast<long>(whole);
  long seconds = std::lround(std::fabs(serial - whole) * 86400.0);
  if (seconds >= 86400) {
    seconds = 0;
    ++day;
  }
  String out;
  out.reserve(19);
  if (day != 0) {
    int64_t y;
    unsigned m, d;
    detail::CivilFromDays(day + kSerialEpochDays, y, m, d);
    AppendUnsigned(out, static_cast<U128>(y), 4);
    out.push_back(u'-');
    AppendTwo(out, m);
    out.push_back(u'-');
    AppendTwo(out, d);
  }
  if (seconds != 0 || day == 0) {
    if (!out.empty()) out.push_back(u' ');
    AppendTwo(out, static_cast<unsigned>(seconds / 3600));
    out.push_back(u':');
    AppendTwo(out, static_cast<unsigned>(seconds / 60 % 60));
    out.push_back(u':');
    AppendTwo(out, static_cast<unsigned>(seconds % 60));
  }
  return out;
}

// Reads up to maxDigits decimal digits (at least one) at text[i].
bool ReadField(std::u16string_view text, size_t& i, int maxDigits, long& value) {
  value = 0;
  int count = 0;
  while (i < text.size() && IsDigit(text[i]) && count < maxDigits) {
    value = value * 10 + (text[i++] - u'0');
    ++count;
  }
  return count > 0;
}

// "yyyy-mm-dd", "hh:mm:ss" or "yyyy-mm-dd hh:mm:ss" (month, day and the time fields with one or
// two digits, the seconds optional), with blanks around.
bool ParseDateText(std::u16string_view text, double& serial) {
  size_t i = 0;
  size_t end = text.size();
  while (i < end && IsBlank(text[i])) ++i;
  while (end > i && IsBlank(text[end - 1])) --end;
  text = text.substr(0, end);
  if (i == end) return false;
  long day = 0;
  // A date has a '-' after its first field, a time a ':'.
  size_t probe = i;
  while (probe < end && IsDigit(text[probe])) ++probe;
  if (probe < end && text[probe] == u'-') {
    long y, m, d;
    if (!ReadField(text, i, 4, y) || i >= end || text[i++] != u'-') return false;
    if (!ReadField(text, i, 2, m) || i >= end || text[i++] != u'-') return false;
    if (!ReadField(text, i, 2, d)) return false;
    if (y < 100 || m < 1 || m > 12 || d < 1 || d > static_cast<long>(DaysInMonth(y, static_cast<unsigned>(m)))) {
      return false;
    }
    day = detail::DaysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)) - kSerialEpochDays;
    if (i == end) {
      serial = static_cast<double>(day);
      return true;
    }
    if (!IsBlank(text[i])) return false;
    while (i < end && IsBlank(text[i])) ++i;
  }
  long h, mi, s = 0;
  if (!ReadField(text, i, 2, h) || i >= end || text[i++] != u':') return false;
  if (!ReadField(text, i, 2, mi)) return false;
  if (i < end) {
    if (text[i++] != u':' || !ReadField(text, i, 2, s)) return false;
  }
  if (i != end || h > 23 || mi > 59 || s > 59) return false;
  const double time = static_cast<double>(h * 3600 + mi * 60 + s) / 86400.0;
  serial = day >= 0 ? static_cast<double>(day) + time : static_cast<double>(day) - time;
  return true;
}

// ---- Floating conversions ----

template <class Float>
Float FloatFromText(const String& text) {
  NumberText t;
  ReadNumberText(text, t);
  if (t.radix) return static_cast<Float>(RadixValue(t.radixValue));
  return DigitsToFloat<Float>(t.decimal);
}

}  // namespace

// ---- Formatting ----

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

// ---- Conversions ----

String CStr(const Variant& value) {
  if (value.IsArray()) Fail(err::kTypeMismatch);
  switch (value.Type()) {
    case VarType::Empty: return String();
    case VarType::String: return value.AsString();
    case VarType::Integer: return FormatInteger(value.AsInteger());
    case VarType::Long: return FormatInteger(value.AsLong());
    case VarType::Byte: return FormatInteger(value.AsByte());
    case VarType::Single: return FormatSingle(value.AsSingle());
    case VarType::Double: return FormatDouble(value.AsDouble());
    case VarType::Currency: return FormatCurrency(value.AsCurrency());
    case VarType::Decimal: return FormatDecimal(value.AsDecimal());
    case VarType::Date: return FormatDate(value.AsDate());
    case VarType::Boolean: return value.AsBoolean() ? u"True" : u"False";
    default: Unconvertible(value);
  }
}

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
    default: Unconvertible(value);
  }
}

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
    default: {
      const double x = CDbl(value);
      const float f = static_cast<float>(x);
      if (std::isinf(f) && std::isfinite(x)) Fail(err::kOverflow);
      return f;
    }
  }
}

int32_t CLng(const Variant& value) { return ToWhole<int32_t>(value); }
int16_t CInt(const Variant& value) { return ToWhole<int16_t>(value); }
uint8_t CByte(const Variant& value) { return ToWhole<uint8_t>(value); }

Currency CCur(const Variant& value) {
  if (value.IsArray()) Fail(err::kTypeMismatch);
  auto fromFloating = [](auto x, bool isDouble) {
    if (!std::isfinite(x)) Fail(err::kOverflow);
    // Fast path for a Double that is the nearest Double to a four-place value. Below 2^33 a Double
    // is too fine for two four-place values to share it, so that value is also what the decimal
    // rounding below gives.
    if (isDouble && std::fabs(x) < 8.0e9) {
      const double s = static_cast<double>(x) * 10000.0;
      if (s == std::floor(s) && s / 10000.0 == static_cast<double>(x)) {
        return Currency::FromScaled(static_cast<int64_t>(s));
      }
    }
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
    default: Unconvertible(value);
  }
}

Decimal CDec(const Variant& value) {
  if (value.IsArray()) Fail(err::kTypeMismatch);
  auto fromWhole = [](int64_t v) {
    return Decimal::FromParts(v < 0 ? U128(0) - static_cast<U128>(static_cast<__int128>(v)) : static_cast<U128>(v), 0,
                              v < 0);
  };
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
      return Decimal::FromParts(s < 0 ? U128(0) - static_cast<U128>(static_cast<__int128>(s)) : static_cast<U128>(s),
                                4, s < 0);
    }
    case VarType::String: {
      NumberText t;
      ReadNumberText(value.AsString(), t);
      if (t.radix) return fromWhole(RadixValue(t.radixValue));
      return DigitsToDecimal(t.decimal);
    }
    default: Unconvertible(value);
  }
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
      return t.radix ? RadixValue(t.radixValue) != 0 : !t.decimal.digits.Empty();
    }
    default: Unconvertible(value);
  }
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
    case VarType::Decimal: return Date::FromSerial(CheckedSerial(CDbl(value)));
    default: Unconvertible(value);
  }
}

// ---- Val, IsNumeric, Str ----

double Val(const String& text) {
  // Blanks, tabs and line feeds are skipped wherever they stand.
  size_t i = 0;
  const size_t n = text.size();
  auto skip = [&] {
    while (i < n && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n')) ++i;
  };
  skip();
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
        if (value < kExponentLimit) value = value * 10 + (text[i] - u'0');
      }
      exponent += negativeExp ? -value : value;
    } else {
      i = save;  // "12e" reads as 12
    }
  }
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
      if (t.radix) return t.radixValue <= 0xFFFFFFFFull;
      // Numeric only when the value fits a Double.
      if (t.decimal.digits.Empty()) return true;
      const int64_t magnitude = static_cast<int64_t>(t.decimal.digits.Size()) + t.decimal.exponent;
      if (magnitude <= 308) return true;
      if (magnitude > 310) return false;
      try {
        (void)DigitsToFloat<double>(t.decimal);
        return true;
      } catch (const ErrorInfo&) {
        return false;
      }
    }
    default: return false;
  }
}

String Str(const Variant& value) {
  if (value.IsArray()) Fail(err::kTypeMismatch);
  String text;
  switch (value.Type()) {
    case VarType::Null: return u"Null";
    case VarType::Boolean:
    case VarType::Date: return CStr(value);
    case VarType::Empty: return u" 0";  // Empty counts as the number 0
    case VarType::String: text = FormatDouble(CDbl(value)); break;
    default: text = CStr(value); break;  // numbers; Error values and objects raise 13
  }
  // A leading blank stands for the plus sign, and a fraction drops the zero before its point.
  const std::u16string_view view(text);
  const bool negative = !view.empty() && view[0] == u'-';
  std::u16string_view digits = negative ? view.substr(1) : view;
  if (digits.size() > 1 && digits[0] == u'0' && digits[1] == u'.') digits.remove_prefix(1);
  String out;
  out.reserve(digits.size() + 1);
  out.push_back(negative ? u'-' : u' ');
  out.append(digits);
  return out;
}

// ---- TypeName, VariantEquals ----

String TypeName(const Variant& value) {
  if (value.IsArray()) return value.Type() == VarType::Byte ? u"Byte()" : u"Variant()";
  switch (value.Type()) {
    case VarType::Empty: return u"Empty";
    case VarType::Null: return u"Null";
    case VarType::Integer: return u"Integer";
    case VarType::Long: return u"Long";
    case VarType::Single: return u"Single";
    case VarType::Double: return u"Double";
    case VarType::Currency: return u"Currency";
    case VarType::Date: return u"Date";
    case VarType::String: return u"String";
    case VarType::Error: return u"Error";
    case VarType::Boolean: return u"Boolean";
    case VarType::Byte: return u"Byte";
    case VarType::Decimal: return u"Decimal";
    case VarType::Object: {
      const Object* object = value.ObjectPointer();
      return object ? object->ClassName() : u"Nothing";
    }
    default: return u"Unknown";
  }
}

bool VariantEquals(const Variant& a, const Variant& b) {
  if (a.IsNull() || b.IsNull()) return false;
  auto comparable = [](const Variant& v) {
    return !v.IsArray() && v.Type() != VarType::Object && v.Type() != VarType::Error;
  };
  if (!comparable(a) || !comparable(b)) Fail(err::kTypeMismatch);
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
