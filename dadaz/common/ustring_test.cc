#include "dadaz/common/ustring.h"

#include <gtest/gtest.h>

#include <string>

namespace dadaz {
namespace {

TEST(FromUtf8, EachInvalidSequenceBecomesOneReplacementAndNothingAfterItIsLost) {
  const struct {
    const char* Name;
    std::string In;
    String Out;
  } cases[] = {
      {"valid", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", u"a\u00E9\u20AC\U0001F600"},
      {"stray byte", "a\xFFz", u"a\uFFFDz"},
      {"bad continuation", "a\xE2(z", u"a\uFFFD(z"},
      {"cut off at the end", "ab\xE2\x82", u"ab\uFFFD"},
      {"cut off, then text", "ab\xE2x", u"ab\uFFFDx"},
      {"cut off, then a control", "\xF0\x9F\x1B", u"\uFFFD\x1B"},
      {"overlong", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(FromUtf8(c.In), c.Out) << c.Name;
}

}  // namespace
}  // namespace dadaz
