#ifndef DADAZ_COMMON_NUMBER_TEXT_H_
#define DADAZ_COMMON_NUMBER_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "dadaz/common/error_info.h"
#include "dadaz/common/ustring.h"
#include "dadaz/common/variant.h"

// The exact decimal form that number conversions pass through, and the reading and writing of
// number texts. Internal to the library: the public forms are in convert.h.
namespace dadaz::detail {

using U128 = unsigned __int128;

[[noreturn]] inline void Fail(int32_t number) { throw PlatformError(number); }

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

// Appends the decimal digits of value (leading zeros dropped as PushDigit drops them).
void AppendUnsignedDigits(DecimalDigits& out, U128 value);

// value * 10^shift rounded to a whole number, halves to even; nullopt when the magnitude does not
// fit in 120 bits (far beyond every target).
std::optional<U128> RoundToWhole(const DecimalDigits& number, int shift);

// The nearest float or double; error 6 beyond its range, a signed zero below it.
template <class Float>
Float DigitsToFloat(const DecimalDigits& number);

// The Decimal with as many of the digits as fit in 96 bits and scale 28, rounded half to even;
// error 6 when the whole part does not fit.
Decimal DigitsToDecimal(const DecimalDigits& number);

// The value rounded to a whole number of type Int, halves to even; error 6 beyond Int's range.
template <class Int>
Int WholeFromDigits(const DecimalDigits& number) {
  std::optional<U128> m = RoundToWhole(number, 0);
  const U128 limit = number.negative ? static_cast<U128>(-static_cast<__int128>(std::numeric_limits<Int>::min()))
                                     : static_cast<U128>(std::numeric_limits<Int>::max());
  if (!m || *m > limit) Fail(err::kOverflow);
  return number.negative ? static_cast<Int>(-static_cast<__int128>(*m)) : static_cast<Int>(*m);
}

// The value times 10,000 rounded to a whole number, halves to even; error 6 beyond 64 bits.
int64_t ScaledFromDigits(const DecimalDigits& number);

// The exact digits of a Decimal.
void DecimalValueDigits(const Decimal& d, DecimalDigits& out);

// A binary floating value as decimal digits: `precision` significant digits, or the shortest text
// that reads back as the same value when precision is 0.
// A non-finite value raises error 6. Defined for float and double.
template <class Float>
void FloatDigits(Float x, int precision, DecimalDigits& out);

inline bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }
inline bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
inline int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// The value of an "&H" / "&O" number with the platform's literal typing: a value that fits in 16
// bits reads as a 16-bit two's complement number (&HFFFF is -1), one that fits in 32 bits as a
// 32-bit one (&HFFFFFFFF is -1); a larger value overflows (error 6).
int32_t RadixValue(uint64_t value);

// Accumulates digits of base 8 or 16; saturates once beyond 32 bits (the value then overflows).
inline void AddRadixDigit(uint64_t& value, int base, int digit) {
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
bool ParseNumberText(std::u16string_view text, NumberText& out);

// Reads a String operand of a numeric conversion; error 13 when it is not a number.
void ReadNumberText(const String& text, NumberText& out);

// Appends the decimal digits of value, with leading zeros up to minDigits.
void AppendUnsigned(String& out, U128 value, int minDigits = 1);

}  // namespace dadaz::detail

#endif  // DADAZ_COMMON_NUMBER_TEXT_H_
