/*
 * Runs the value conversions and the number-text functions over tables of cases and compares each
 * result with a fixed expectation. A row holds an input Variant or text and the expected result,
 * and a loop passes it to the function and streams the row's name, text or value into the failure
 * message. Failing calls go through ErrorNumber, which yields the number of the error raised. The
 * tests share no state, only the small builders that make Variants of a chosen type, so they can
 * run in any order.
 */
#include "dadaz/common/convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "dadaz/common/array.h"
#include "dadaz/services/object.h"
#include "dadaz/testing/raised.h"

namespace dadaz {
namespace {

// An object with nothing but a class name, so there is no value a conversion could take from it:
// CDbl answers with error 13 and IsNumeric with False.
class Widget : public Object {
 public:
  String ClassName() const override { return u"Widget"; }
};

using testing::ErrorNumber;

// Takes the amount in ten-thousandths, so Cur(25000) is 2.5. An integer argument reaches every
// Currency exactly, including the int64 minimum, without relying on the conversions under test.
Variant Cur(int64_t scaled) { return Variant(Currency::FromScaled(scaled)); }
// Parses text instead of taking a double, because a row such as 4.50000000000000000001 has more
// digits than a double can hold.
Variant Dec(const char* text) { return Variant(Decimal::Parse(text)); }
Variant Serial(double serial) { return Variant(Date::FromSerial(serial)); }
// The int16_t parameter selects the Integer type; a bare literal such as 7 is an int and makes a
// Long.
Variant Int(int16_t v) { return Variant(v); }

// ---- Whole numbers and Currency: rounding ----

TEST(Convert, WholeNumbersRoundHalvesToEven) {
  struct Case {
    const char* name;
    Variant value;
    int32_t expected;
  };
  // A tie goes to the even neighbour, so 2.5 gives 2 and 3.5 gives 4, while anything above the
  // half goes up. The rows with many digits catch a detour through a double:
  // 6.50000000000000000000001 would collapse to 6.5 there and give 6 instead of 7.
  const Case cases[] = {
      {"2.5", Variant(2.5), 2},
      {"3.5", Variant(3.5), 4},
      {"-2.5", Variant(-2.5), -2},
      {"-3.5", Variant(-3.5), -4},
      {"0.5", Variant(0.5), 0},
      {"2.5000000000000004 is above the half", Variant(2.5000000000000004), 3},
      {"Single 1.5", Variant(1.5f), 2},
      {"Currency 2.5", Cur(25000), 2},
      {"Currency -3.5", Cur(-35000), -4},
      {"Currency 2.5001", Cur(25001), 3},
      {"Decimal 4.5", Dec("4.5"), 4},
      {"Decimal 4.50000000000000000001", Dec("4.50000000000000000001"), 5},
      {"text 6.5", Variant(u"6.5"), 6},
      {"text digits beyond a Double", Variant(u"6.50000000000000000000001"), 7},
      {"Date 1.5", Serial(1.5), 2},
      {"True", Variant(true), -1},
  };
  // Both functions run over the same rows, so an expected value added here must fit in 16 bits.
  for (const Case& c : cases) {
    EXPECT_EQ(CLng(c.value), c.expected) << c.name;
    EXPECT_EQ(CInt(c.value), c.expected) << c.name;
  }
  // The range is tested after rounding. 254.5 becomes 254 and fits, -0.4 becomes 0 instead of
  // overflowing a Byte, and -32768.5 lies below the Integer minimum but ties to the even -32768.
  // The opposite edge, 255.5 becoming 256, is among the error rows.
  EXPECT_EQ(CByte(Variant(254.5)), 254);
  EXPECT_EQ(CByte(Variant(253.5)), 254);
  EXPECT_EQ(CByte(Variant(-0.4)), 0);
  EXPECT_EQ(CInt(Variant(-32768.5)), -32768);
  EXPECT_EQ(CLng(Variant(-2147483648.0)), std::numeric_limits<int32_t>::min());
}

TEST(Convert, CurrencyRoundsToFourPlacesOnTheDecimalValue) {
  struct Case {
    const char* name;
    Variant value;
    int64_t scaled;
  };
  // Expected values are in ten-thousandths. 0.00015 is 1.5 of them and ties to 2, 0.00005 is 0.5
  // and ties to 0, and 0.000050001 is just above the half and gives 1. The maximum and minimum
  // texts have 19 digits, more than a double keeps, so they pass only when text is read exactly.
  const Case cases[] = {
      // The Doubles nearest 1.00005 and 1.00015 lie slightly above the halves; the conversion
      // rounds the decimal value the Double stands for, as written.
      {"1.00005", Variant(1.00005), 10000},
      {"1.00015", Variant(1.00015), 10002},
      {"-1.00005", Variant(-1.00005), -10000},
      {"12.5", Variant(12.5), 125000},
      {"0.1 + 0.2", Variant(0.1 + 0.2), 3000},
      {"123456789012.3456", Variant(123456789012.3456), 1234567890123456},
      {"Single 1.1", Variant(1.1f), 11000},
      {"text 0.00005", Variant(u"0.00005"), 0},
      {"text 0.00015", Variant(u"0.00015"), 2},
      {"text 0.000050001", Variant(u"0.000050001"), 1},
      {"text -0.00025", Variant(u"-0.00025"), -2},
      {"text maximum", Variant(u"922337203685477.5807"), std::numeric_limits<int64_t>::max()},
      {"text minimum", Variant(u"-922337203685477.5808"), std::numeric_limits<int64_t>::min()},
      {"Decimal 2.71825", Dec("2.71825"), 27182},
      {"Long", Variant(7), 70000},
      {"True", Variant(true), -10000},
      {"Date", Serial(2.25), 22500},
  };
  // Comparing the scaled integers keeps the check exact; a comparison through double could hide an
  // error in the last place of a large amount.
  for (const Case& c : cases) EXPECT_EQ(CCur(c.value).Scaled(), c.scaled) << c.name;
}

// ---- Errors ----

TEST(Convert, ErrorNumbers) {
  // These two outlive the table because some of its lambdas capture them by reference.
  Variant array(Array{Variant(1)});
  Variant object(std::make_shared<Widget>());
  struct Case {
    const char* name;
    // The call is stored and not made while the table is built, since an error raised there would
    // end the test before any row is checked.
    std::function<void()> call;
    int32_t number;
  };
  // Three numbers divide the failures: 6 for a readable number that does not fit the target, 13
  // for a value or text that has no reading in the target type, and 94 for Null. So "1e400" gives
  // 6, but "1e", whose exponent has no digits, gives 13. CDate("45000") is also 13: text must have
  // a date or time form, although a numeric Variant is taken as a serial.
  const Case cases[] = {
      {"CInt(32768)", [] { (void)CInt(Variant(32768)); }, 6},
      {"CInt(-32769)", [] { (void)CInt(Variant(-32769.0)); }, 6},
      {"CInt(32767.5) rounds to 32768", [] { (void)CInt(Variant(32767.5)); }, 6},
      {"CByte(-1)", [] { (void)CByte(Variant(-1)); }, 6},
      {"CByte(256)", [] { (void)CByte(Variant(256)); }, 6},
      {"CByte(255.5) rounds to 256", [] { (void)CByte(Variant(255.5)); }, 6},
      {"CByte(\"-1\")", [] { (void)CByte(Variant(u"-1")); }, 6},
      {"CLng(2^31)", [] { (void)CLng(Variant(2147483648.0)); }, 6},
      {"CLng(\"2147483648\")", [] { (void)CLng(Variant(u"2147483648")); }, 6},
      {"CLng(NaN)", [] { (void)CLng(Variant(std::nan(""))); }, 6},
      {"CInt(\"&H10000\")", [] { (void)CInt(Variant(u"&H10000")); }, 6},
      {"CLng(\"&H100000000\")", [] { (void)CLng(Variant(u"&H100000000")); }, 6},
      {"CCur(1e15)", [] { (void)CCur(Variant(1e15)); }, 6},
      {"CCur(\"922337203685477.5808\")", [] { (void)CCur(Variant(u"922337203685477.5808")); }, 6},
      {"CCur(-1e300)", [] { (void)CCur(Variant(-1e300)); }, 6},
      {"CSng(1e39)", [] { (void)CSng(Variant(1e39)); }, 6},
      {"CDbl(\"1e400\")", [] { (void)CDbl(Variant(u"1e400")); }, 6},
      {"CDec(\"1e29\")", [] { (void)CDec(Variant(u"1e29")); }, 6},
      {"CDate(3e6)", [] { (void)CDate(Variant(3e6)); }, 6},
      {"CDbl(\"abc\")", [] { (void)CDbl(Variant(u"abc")); }, 13},
      {"CInt(\"12a\")", [] { (void)CInt(Variant(u"12a")); }, 13},
      {"CDbl(\"\")", [] { (void)CDbl(Variant(u"")); }, 13},
      {"CDbl(\"1e\")", [] { (void)CDbl(Variant(u"1e")); }, 13},
      {"CDbl(\"1.2.3\")", [] { (void)CDbl(Variant(u"1.2.3")); }, 13},
      {"CCur(\",5\")", [] { (void)CCur(Variant(u",5")); }, 13},
      {"CBool(\"yes\")", [] { (void)CBool(Variant(u"yes")); }, 13},
      {"CDate(\"2023-02-29\")", [] { (void)CDate(Variant(u"2023-02-29")); }, 13},
      {"CDate(\"12:60:00\")", [] { (void)CDate(Variant(u"12:60:00")); }, 13},
      {"CDate(\"45000\")", [] { (void)CDate(Variant(u"45000")); }, 13},
      {"CLng(array)", [&] { (void)CLng(array); }, 13},
      {"CStr(array)", [&] { (void)CStr(array); }, 13},
      {"CStr(bytes)", [] { (void)CStr(Variant::Bytes({1, 2})); }, 13},
      {"CDbl(object)", [&] { (void)CDbl(object); }, 13},
      {"CStr(Nothing)", [] { (void)CStr(Variant(ObjectRef())); }, 13},
      {"CDbl(Error)", [] { (void)CDbl(Variant::ErrorValue(5)); }, 13},
      {"CStr(Missing)", [] { (void)CStr(Variant::Missing()); }, 13},
      {"CStr(Null)", [] { (void)CStr(Variant::Null()); }, 94},
      {"CCur(Null)", [] { (void)CCur(Variant::Null()); }, 94},
      {"CDbl(Null)", [] { (void)CDbl(Variant::Null()); }, 94},
      {"CSng(Null)", [] { (void)CSng(Variant::Null()); }, 94},
      {"CLng(Null)", [] { (void)CLng(Variant::Null()); }, 94},
      {"CInt(Null)", [] { (void)CInt(Variant::Null()); }, 94},
      {"CByte(Null)", [] { (void)CByte(Variant::Null()); }, 94},
      {"CBool(Null)", [] { (void)CBool(Variant::Null()); }, 94},
      {"CDate(Null)", [] { (void)CDate(Variant::Null()); }, 94},
      {"CDec(Null)", [] { (void)CDec(Variant::Null()); }, 94},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorNumber(c.call), c.number) << c.name;
}

TEST(Convert, PlatformErrorsCarryTheLibrarySource) {
  // Caught by hand because ErrorNumber gives only the number, and the source and description are
  // checked here too.
  try {
    (void)CInt(Variant(40000));
    // Reached only when CInt accepts 40000, which is above the Integer maximum of 32767; without
    // this line a missing error would pass unnoticed.
    FAIL() << "no error";
  } catch (const ErrorInfo& e) {
    EXPECT_EQ(e.Number(), 6);
    EXPECT_EQ(e.Source(), u"DADAz");
    EXPECT_EQ(e.Description(), u"Overflow");
  }
}

TEST(Convert, EmptyConvertsToZeroEmptyTextAndFalse) {
  // A default-constructed Variant is Empty. It converts without error in each function below,
  // unlike Null, which raises 94.
  const Variant empty;
  EXPECT_EQ(CStr(empty), u"");
  EXPECT_EQ(CDbl(empty), 0.0);
  EXPECT_EQ(CSng(empty), 0.0f);
  EXPECT_EQ(CLng(empty), 0);
  EXPECT_EQ(CInt(empty), 0);
  EXPECT_EQ(CByte(empty), 0);
  EXPECT_EQ(CCur(empty).Scaled(), 0);
  EXPECT_TRUE(CDec(empty).IsZero());
  EXPECT_FALSE(CBool(empty));
  EXPECT_EQ(CDate(empty).Serial(), 0.0);
}

// ---- Booleans ----

TEST(Convert, Booleans) {
  EXPECT_EQ(CStr(Variant(true)), u"True");
  EXPECT_EQ(CStr(Variant(false)), u"False");
  // True counts as -1, which is why an unsigned Byte can take False but not True.
  EXPECT_EQ(CDbl(Variant(true)), -1.0);
  EXPECT_EQ(CByte(Variant(false)), 0);
  EXPECT_EQ(ErrorNumber([] { (void)CByte(Variant(true)); }), 6);  // -1 is no Byte

  struct Case {
    const char* name;
    Variant value;
    bool expected;
  };
  // A number is True when it differs from zero, with no rounding first: 0.1 and the smallest
  // Currency step, 0.0001, are both True. Text may be the word True or False in any letter case
  // with blanks around it, or else a number text tested against zero, so "0.000" and "&H0" are
  // False.
  const Case cases[] = {
      {"Long 0", Variant(0), false},
      {"Long -7", Variant(-7), true},
      {"Double 0.1", Variant(0.1), true},
      {"Currency 0.0001", Cur(1), true},
      {"Decimal 0.00", Dec("0.00"), false},
      {"Date 0", Serial(0), false},
      {"text TRUE", Variant(u"TRUE"), true},
      {"text ' false '", Variant(u" false "), false},
      {"text tRuE", Variant(u"tRuE"), true},
      {"text 0", Variant(u"0"), false},
      {"text 2.5", Variant(u"2.5"), true},
      {"text 0.000", Variant(u"0.000"), false},
      {"text &H0", Variant(u"&H0"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(CBool(c.value), c.expected) << c.name;
}

// ---- Number texts ----

TEST(Convert, DoubleText) {
  struct Case {
    double value;
    const char16_t* text;
  };
  // Fifteen significant digits are kept and trailing zeros dropped, so 0.1 + 0.2 gives 0.3. The
  // layout depends on the rounded value: 999999999999999 still fits in fifteen digits and stays
  // plain, 1e15 takes an exponent, and 9999999999999999 first rounds up to 1E+16. On the small
  // side 0.0001 stays plain and 0.00001 becomes 1E-05. Negative zero loses its sign.
  const Case cases[] = {
      {0.1, u"0.1"},
      {1.0 / 3.0, u"0.333333333333333"},
      {2.0 / 3.0, u"0.666666666666667"},
      {100, u"100"},
      {-3.5, u"-3.5"},
      {0, u"0"},
      {-0.0, u"0"},
      {0.1 + 0.2, u"0.3"},
      {1e20, u"1E+20"},
      {1.5e-05, u"1.5E-05"},
      {123456789012345678.0, u"1.23456789012346E+17"},
      {999999999999999.0, u"999999999999999"},
      {1e15, u"1E+15"},
      {9999999999999999.0, u"1E+16"},
      {0.0001, u"0.0001"},
      {0.00001, u"1E-05"},
      {-0.00012345, u"-0.00012345"},
      {1e100, u"1E+100"},
      {-2.5e-300, u"-2.5E-300"},
      {5e-324, u"4.94065645841247E-324"},
      {0.99999999999999994, u"1"},
      {99999999999999990000.0, u"1E+20"},
      // Shortest texts of 16 digits ending in 5: the rounding follows the exact binary value.
      {69583.28667684435, u"69583.2866768443"},
      {7215.400323407825, u"7215.40032340783"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatDouble(c.value), c.text) << c.value;
    EXPECT_EQ(CStr(Variant(c.value)), c.text) << c.value;
  }
}

TEST(Convert, DoubleTextHasTheFifteenDigitsOfTheBinaryValue) {
  // Against the C library's correctly rounded 15-digit form, over many magnitudes.
  uint64_t state = 0x9E3779B97F4A7C15u;
  for (int i = 0; i < 20000; ++i) {
    // Unsigned arithmetic wraps modulo 2^64, which is well defined, and the start value is fixed,
    // so each run tests the same sequence and a failure can be repeated.
    state = state * 6364136223846793005u + 1442695040888963407u;
    // The shift leaves 53 bits, as many as a double's significand holds, and the divisor is 2^53,
    // so the quotient is exact and lies in [0, 1).
    const double mantissa = static_cast<double>(state >> 11) / 9007199254740992.0;
    // The exponent runs from -100 to 99. The remainder is cast to int before 100 is subtracted; in
    // unsigned arithmetic a small remainder would wrap to a huge value. Odd rounds are negative.
    const double x = std::ldexp(mantissa, static_cast<int>(state % 200) - 100) * ((i & 1) ? -1 : 1);
    char buf[64];
    // One digit before the point and 14 after it make the 15 significant digits that FormatDouble
    // keeps.
    std::snprintf(buf, sizeof buf, "%.14e", x);
    const double expected = std::strtod(buf, nullptr);
    // The two texts can differ in layout, such as 0.5 against 5.00000000000000e-01, so both are
    // read back and compared as numbers. That loses nothing: different 15-digit decimals in this
    // range give different doubles, so one wrong last digit still fails.
    EXPECT_EQ(CDbl(Variant(FormatDouble(x))), expected) << buf;
  }
}

TEST(Convert, SingleCurrencyDecimalAndWholeNumberText) {
  struct Case {
    const char* name;
    Variant value;
    const char16_t* text;
  };
  // A Single keeps seven significant digits, so 1234567 is written plainly and 1e7 takes an
  // exponent. Currency and Decimal rows are written without an exponent and lose trailing zeros
  // after the point only: 12.50 becomes 12.5, but 100 stays 100. The Currency minimum needs its
  // own row because its magnitude does not fit in int64, so negating it before writing the digits
  // would overflow.
  const Case cases[] = {
      {"Single 1/3", Variant(1.0f / 3.0f), u"0.3333333"},
      {"Single 0.1", Variant(0.1f), u"0.1"},
      {"Single 1234567", Variant(1234567.0f), u"1234567"},
      {"Single 1e7", Variant(1e7f), u"1E+07"},
      {"Single 1.5e-5", Variant(1.5e-5f), u"1.5E-05"},
      {"Currency 12.5", Cur(125000), u"12.5"},
      {"Currency 3", Cur(30000), u"3"},
      {"Currency -0.0001", Cur(-1), u"-0.0001"},
      {"Currency 1.2340", Cur(12340), u"1.234"},
      {"Currency minimum", Cur(std::numeric_limits<int64_t>::min()), u"-922337203685477.5808"},
      {"Decimal 12.50", Dec("12.50"), u"12.5"},
      {"Decimal -0.0500", Dec("-0.0500"), u"-0.05"},
      {"Decimal 100", Dec("100"), u"100"},
      {"Decimal 1000.000", Dec("1000.000"), u"1000"},
      {"Decimal maximum", Variant(Decimal::FromParts(Decimal::kMaxMantissa, 0, false)),
       u"79228162514264337593543950335"},
      {"Decimal 28 places", Variant(Decimal::FromParts(1, 28, true)), u"-0.0000000000000000000000000001"},
      {"Integer", Int(-32768), u"-32768"},
      {"Long", Variant(2147483647), u"2147483647"},
      {"Byte", Variant(uint8_t{255}), u"255"},
  };
  for (const Case& c : cases) EXPECT_EQ(CStr(c.value), c.text) << c.name;
}

TEST(Convert, TextToNumber) {
  struct Case {
    const char16_t* text;
    double expected;
  };
  // Commas between digits are skipped wherever they stand, so "1,2,3" is 123, and D serves as an
  // exponent letter like E. Hexadecimal texts are signed by width: &HFFFF is a 16-bit -1, &H10000
  // no longer fits 16 bits and is 65536, and &HFFFFFFFF is a 32-bit -1.
  const Case cases[] = {
      {u"  1,234.5  ", 1234.5},
      {u"1,2,3", 123},
      {u"+5", 5},
      {u"-.5", -0.5},
      {u"5.", 5},
      {u"\t42\r\n", 42},
      {u"1e5", 100000},
      {u"1.5E-3", 0.0015},
      {u"2D2", 200},
      {u"0.1", 0.1},
      {u"&H10", 16},
      {u"&hff", 255},
      {u"&HFFFF", -1},
      {u"&H8000", -32768},
      {u"&H10000", 65536},
      {u"&HFFFFFFFF", -1},
      {u"&O17", 15},
  };
  for (const Case& c : cases) EXPECT_EQ(CDbl(Variant(c.text)), c.expected) << ToUtf8(String(c.text));
  // Long digit strings: the point and the exponent keep their places.
  const String ones = String(100, u'1') + u"e-99";
  // A hundred ones shifted by 99 places is 1.111..., so digits beyond the precision must still
  // count towards the magnitude.
  EXPECT_EQ(CDbl(Variant(ones)), 1.1111111111111111111);
  EXPECT_EQ(CCur(Variant(ones)).Scaled(), 11111);
  // The 25 ends at decimal place 502, so the value is 25 times 10^-502 times 10^505, or 25000.
  // Neither the digits nor the exponent would fit a double alone; they have to be combined before
  // the conversion.
  EXPECT_EQ(CDbl(Variant(u"0." + String(500, u'0') + u"25e505")), 25000);
  // The exponent is too large for a 64-bit integer, yet the result is zero and no error: a number
  // that is too small vanishes, while one that is too large, such as "1e400", raises 6.
  EXPECT_EQ(CDbl(Variant(u"1e-99999999999999999999")), 0);
  EXPECT_EQ(CSng(Variant(u"0.1")), 0.1f);  // read as a Single directly, not through a Double
  EXPECT_EQ(CDec(Variant(u" -12.50 ")), Decimal::Parse("-12.5"));
  EXPECT_EQ(CDec(Variant(u"1.5e3")), Decimal::Parse("1500"));
  // A Decimal has at most 28 places here, so 1e-30 rounds to zero.
  EXPECT_EQ(CDec(Variant(u"1e-30")), Decimal());
}

TEST(Convert, DecimalFromFloatingKeepsTheirSignificantDigits) {
  // The double nearest 0.1 is not exactly 0.1. The Decimal takes the 15 significant digits of a
  // Double, or the seven of a Single, and so drops the binary remainder.
  EXPECT_EQ(CDec(Variant(0.1)), Decimal::Parse("0.1"));
  EXPECT_EQ(CDec(Variant(1.0 / 3.0)), Decimal::Parse("0.333333333333333"));
  EXPECT_EQ(CDec(Variant(0.1f)), Decimal::Parse("0.1"));
  EXPECT_EQ(CDec(Cur(-25)), Decimal::Parse("-0.0025"));
  EXPECT_EQ(CDbl(Dec("0.1")), 0.1);
  EXPECT_EQ(CDbl(Dec("-79228162514264337593543950335")), -7.922816251426434e28);
  // The largest Decimal is about 7.9e28, so 1e30 overflows even though a Double holds it easily.
  EXPECT_EQ(ErrorNumber([] { (void)CDec(Variant(1e30)); }), 6);
}

// ---- Val, IsNumeric, Str ----

TEST(Convert, ValReadsTheLeadingNumber) {
  struct Case {
    const char16_t* text;
    double expected;
  };
  // Val skips blanks, tabs and line breaks even inside a number, then stops at the first character
  // that cannot continue it; with no number at all it gives 0 where CDbl raises 13. A comma ends
  // the number, so "1,234" is 1 here but 1234 in CDbl. An exponent without digits is dropped:
  // "12e+" is 12.
  const Case cases[] = {
      {u" 1 2 3", 123},
      {u"\t-1\n2.5", -12.5},
      {u"12abc", 12},
      {u"12.5 kg", 12.5},
      {u"abc", 0},
      {u"", 0},
      {u"-", 0},
      {u"1,234", 1},
      {u"1.2.3", 1.2},
      {u".5", 0.5},
      {u"1e3", 1000},
      {u"1 E - 2x", 0.01},
      {u"2d2", 200},
      {u"12e", 12},
      {u"12e+", 12},
      {u"&HFF", 255},
      {u"&HFFFF", -1},
      {u"&H10000", 65536},
      {u"&HFFFFFFFF", -1},
      {u"&O777", 511},
      {u"&H1G", 1},
      {u"&X1", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Val(c.text), c.expected) << ToUtf8(String(c.text));
  // Only the syntax is lenient; a number that is read but does not fit still raises Overflow.
  EXPECT_EQ(ErrorNumber([] { (void)Val(u"&H100000000"); }), 6);
  EXPECT_EQ(ErrorNumber([] { (void)Val(u"1e999"); }), 6);
}

TEST(Convert, IsNumeric) {
  struct Case {
    const char* name;
    Variant value;
    bool expected;
  };
  // Text that CDbl would refuse, with 6 as well as 13, gives False and no error. Empty is numeric
  // because it converts to 0, but empty text is not. A Date is not numeric although CLng accepts
  // one, and the word True is not although CBool reads it.
  const Case cases[] = {
      {"12", Variant(u"12"), true},
      {"blanks and separators", Variant(u"  1,234.5  "), true},
      {"1e5", Variant(u"1e5"), true},
      {"&H10", Variant(u"&H10"), true},
      {"-.5", Variant(u"-.5"), true},
      {"12a", Variant(u"12a"), false},
      {"empty text", Variant(u""), false},
      {"blanks only", Variant(u"   "), false},
      {"period only", Variant(u"."), false},
      {"sign only", Variant(u"-"), false},
      {"1e400 overflows", Variant(u"1e400"), false},
      {"&H100000000 overflows", Variant(u"&H100000000"), false},
      {"True text", Variant(u"True"), false},
      {"Empty", Variant(), true},
      {"Null", Variant::Null(), false},
      {"Boolean", Variant(true), true},
      {"Currency", Cur(5), true},
      {"Decimal", Dec("1.5"), true},
      {"Date", Serial(45000), false},
      {"Error", Variant::ErrorValue(5), false},
      {"array", Variant(Array{Variant(1)}), false},
      {"object", Variant(std::make_shared<Widget>()), false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsNumeric(c.value), c.expected) << c.name;
}

TEST(Convert, StrWritesTheClassicForm) {
  struct Case {
    const char* name;
    Variant value;
    const char16_t* text;
  };
  // A number that is not negative gets a blank where the minus sign would stand, and a lone zero
  // before the point is dropped: 0.5 becomes " .5", while 10.5 keeps its digits. Numeric text is
  // converted first and then written the same way. Boolean, Null and Date get no blank, and Null
  // yields a word here where CStr raises 94.
  const Case cases[] = {
      {"Long 12", Variant(12), u" 12"},
      {"Double -3.5", Variant(-3.5), u"-3.5"},
      {"zero", Variant(0), u" 0"},
      {"0.5 drops the zero", Variant(0.5), u" .5"},
      {"-0.5 drops the zero", Variant(-0.5), u"-.5"},
      {"10.5 keeps its digits", Variant(10.5), u" 10.5"},
      {"exponent form", Variant(1.5e-5), u" 1.5E-05"},
      {"Currency", Cur(125000), u" 12.5"},
      {"Decimal", Dec("-0.25"), u"-.25"},
      {"Single", Variant(0.25f), u" .25"},
      {"Boolean", Variant(true), u"True"},
      {"Null", Variant::Null(), u"Null"},
      {"Empty", Variant(), u" 0"},
      {"numeric text", Variant(u"0.75"), u" .75"},
      {"Date", Serial(45000), u"2023-03-15"},
  };
  for (const Case& c : cases) EXPECT_EQ(Str(c.value), c.text) << c.name;
  // The dropped zero belongs to Str alone; CStr of the same value keeps it.
  EXPECT_EQ(CStr(Variant(0.5)), u"0.5");
  EXPECT_EQ(ErrorNumber([] { (void)Str(Variant(u"abc")); }), 13);
}

}  // namespace
}  // namespace dadaz
