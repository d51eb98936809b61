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

}  // namespace
}  // namespace dadaz
