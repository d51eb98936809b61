/*
 * Checks the decimal and hexadecimal writers against tables of inputs and expected texts,
 * including zero, where the digit loops must still write one character.
 */
#include "dadaz/common/integer_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace dadaz {
namespace {

TEST(IntegerText, WritesEveryWholeNumberWithItsSign) {
  struct Case {
    int64_t number;
    const char16_t* text;
  };
  const Case cases[] = {
      {0, u"0"},
      {-1, u"-1"},
      {20, u"20"},
      {std::numeric_limits<int64_t>::max(), u"9223372036854775807"},
      {std::numeric_limits<int64_t>::min(), u"-9223372036854775808"},  // no positive twin
  };
  for (const Case& c : cases) EXPECT_EQ(detail::IntegerText(c.number), c.text) << c.number;
}

TEST(IntegerText, HexTextIsUpperCaseWithoutLeadingZeros) {
  struct Case {
    int32_t number;
    const char16_t* text;
  };
  // 255 takes two passes of four bits each and leaves six buffer places unused, while -1 has all
  // 32 bits set and fills all eight.
  const Case cases[] = {
      {0, u"0"},
      {255, u"FF"},
      {-1, u"FFFFFFFF"},  // a negative number as its 32-bit two's complement
      {static_cast<int32_t>(0x80044001u), u"80044001"},
  };
  for (const Case& c : cases) EXPECT_EQ(detail::HexText(c.number), c.text) << c.number;
}

}  // namespace
}  // namespace dadaz
