/*
 * Checks VariantEquals against a table of value pairs that must give a plain true or false, then
 * against pairs that must raise error 13 instead. The small builders give operands an exact
 * subtype, and each row's name is streamed into the failure message to identify the row.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "dadaz/common/array.h"
#include "dadaz/common/convert.h"
#include "dadaz/testing/raised.h"

namespace dadaz {
namespace {

using testing::ErrorNumber;

// The argument counts ten-thousandths, so Cur(25000) equals 2.5 in the table.
Variant Cur(int64_t scaled) { return Variant(Currency::FromScaled(scaled)); }
Variant Dec(const char* text) { return Variant(Decimal::Parse(text)); }
Variant Serial(double serial) { return Variant(Date::FromSerial(serial)); }
// The int16_t parameter picks the 16-bit subtype; a bare literal such as 3 would be passed as an
// int.
Variant Int(int16_t v) { return Variant(v); }

TEST(VariantEquals, ComparesAcrossTypes) {
  struct Case {
    const char* name;
    Variant a;
    Variant b;
    bool equal;
  };
  // Null equals nothing here, not even Null. Widening 0.1f gives about 0.1000000015, so it differs
  // from 0.1.
  const Case cases[] = {
      {"same text", Variant(u"abc"), Variant(u"abc"), true},
      {"case counts", Variant(u"abc"), Variant(u"ABC"), false},
      {"Long and Double", Variant(2), Variant(2.0), true},
      {"Integer and Currency", Int(3), Cur(30000), true},
      {"Currency and Double", Cur(25000), Variant(2.5), true},
      {"Decimal and Long", Dec("5.00"), Variant(5), true},
      {"Decimal and Double", Dec("0.1"), Variant(0.1), true},
      {"Decimal and huge Double", Dec("1"), Variant(1e300), false},
      {"True and -1", Variant(true), Variant(-1), true},
      {"False and 0", Variant(false), Int(0), true},
      {"Date and its serial", Serial(45000.5), Variant(45000.5), true},
      {"Byte and Long", Variant(uint8_t{7}), Variant(7), true},
      {"different numbers", Variant(1), Variant(1.5), false},
      {"Single and Double keep their precision", Variant(0.1f), Variant(0.1), false},
      {"Empty and Empty", Variant(), Variant(), true},
      {"Empty and 0", Variant(), Variant(0), true},
      {"Empty and empty text", Variant(), Variant(u""), true},
      {"Empty and text", Variant(), Variant(u"0"), false},
      {"Empty and 1", Variant(), Variant(1), false},
      {"number and text of digits", Variant(12), Variant(u"12"), false},
      {"Null and Null", Variant::Null(), Variant::Null(), false},
      {"Null and Empty", Variant::Null(), Variant(), false},
      {"text and Null", Variant(u""), Variant::Null(), false},
      {"Null and an array", Variant::Null(), Variant(Array()), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VariantEquals(c.a, c.b), c.equal) << c.name;
    // Equality must be symmetric, so a conversion handled for only one operand order fails here.
    EXPECT_EQ(VariantEquals(c.b, c.a), c.equal) << c.name << " (swapped)";
  }
  // An array raises against a number, yet the table expects false against Null, so Null must be
  // decided first.
  EXPECT_EQ(ErrorNumber([] { (void)VariantEquals(Variant(Array()), Variant(1)); }), 13);
  EXPECT_EQ(ErrorNumber([] { (void)VariantEquals(Variant(1), Variant::ErrorValue(5)); }), 13);
  EXPECT_EQ(ErrorNumber([] { (void)VariantEquals(Variant(ObjectRef()), Variant(ObjectRef())); }), 13);
}

}  // namespace
}  // namespace dadaz
