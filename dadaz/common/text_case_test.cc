#include "dadaz/common/text_case.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "dadaz/testing/code_units.h"

namespace dadaz {
namespace {

TEST(TextCase, UpperAndLowerCase) {
  struct Case {
    const char16_t* text;
    const char16_t* upper;
    const char16_t* lower;
  };
  const Case cases[] = {
      {u"", u"", u""},
      {u"Name_1 [x]", u"NAME_1 [X]", u"name_1 [x]"},
      {u"stra\u00DFe", u"STRASSE", u"stra\u00DFe"},  // sharp s grows to two letters
      {u"\u00C4rger \u00E9t\u00E9", u"\u00C4RGER \u00C9T\u00C9", u"\u00E4rger \u00E9t\u00E9"},
      // Greek: the final sigma in lower case, both sigmas upper-case to one capital.
      {u"\u039F\u0394\u039F\u03A3", u"\u039F\u0394\u039F\u03A3", u"\u03BF\u03B4\u03BF\u03C2"},
      {u"\u03BF\u03B4\u03BF\u03C2", u"\u039F\u0394\u039F\u03A3", u"\u03BF\u03B4\u03BF\u03C2"},
      // Root locale, not Turkish: i upper-cases to I, and the dotted capital I lower-cases to i
      // with a combining dot above.
      {u"i", u"I", u"i"},
      {u"\u0130", u"\u0130", u"i\u0307"},
      {u"\u0131", u"I", u"\u0131"},
      // Unpaired surrogates survive in place, next to mapped letters.
      {u"a\xD800z", u"A\xD800Z", u"a\xD800z"},
      {u"\xDC00\u00E9", u"\xDC00\u00C9", u"\xDC00\u00E9"},
      // A supplementary letter (Deseret) maps as one code point.
      {u"\U00010428", u"\U00010400", u"\U00010428"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UCase(std::u16string_view(c.text)), c.upper) << testing::CodeUnits(c.text);
    EXPECT_EQ(LCase(std::u16string_view(c.text)), c.lower) << testing::CodeUnits(c.text);
  }
}

TEST(TextCase, LongTextsGrowBeyondTheFirstBuffer) {
  String text(1000, u'\u00DF');
  EXPECT_EQ(UCase(text), String(2000, u'S'));
  String ligatures(300, u'\uFB03');  // "ffi" ligature: one unit becomes three
  EXPECT_EQ(UCase(ligatures).size(), 900u);
}

TEST(TextCase, TextEqualsUsesFullCaseFolding) {
  struct Case {
    const char16_t* a;
    const char16_t* b;
    bool equal;
  };
  const Case cases[] = {
      {u"", u"", true},
      {u"UserID", u"USERID", true},
      {u"UserID", u"UserIDs", false},
      {u"abc", u"abd", false},
      {u"a[", u"a{", false},  // '[' and '{' are not a case pair
      {u"stra\u00DFe", u"STRASSE", true},
      {u"STRASSE", u"stra\u00DFe", true},
      {u"stra\u00DFe", u"STRASS", false},
      {u"\u03C3", u"\u03C2", true},  // sigma and final sigma fold alike
      {u"\u039F\u0394\u039F\u03A3", u"\u03BF\u03B4\u03BF\u03C2", true},
      {u"\u0130", u"i", false},
      {u"\u0130", u"i\u0307", true},
      {u"\u0131", u"i", false},
      // Non-ASCII letters that fold to ASCII ones, after an ASCII prefix.
      {u"ab\u212A", u"ABk", true},  // KELVIN SIGN
      {u"ab\u017F", u"abS", true},  // long s
      {u"x\xD800", u"X\xD800", true},
      {u"x\xD800", u"x\xDC00", false},
      // Supplementary case pairs share their high surrogate and differ in the low one.
      {u"\U00010400", u"\U00010428", true},
      {u"ab\U00010400", u"AB\U00010428", true},
      {u"\U00010400", u"\U00010429", false},
      {u"\xD801", u"\xD801\xDC00", false},
      {u"\u00C9T\u00C9", u"\u00E9t\u00E9", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextEquals(std::u16string_view(c.a), std::u16string_view(c.b)), c.equal)
        << testing::CodeUnits(c.a) << "| " << testing::CodeUnits(c.b);
    EXPECT_EQ(TextEquals(std::u16string_view(c.b), std::u16string_view(c.a)), c.equal)
        << testing::CodeUnits(c.b) << "| " << testing::CodeUnits(c.a);
    // FoldCase gives the same verdict, as a key.
    EXPECT_EQ(FoldCase(c.a) == FoldCase(c.b), c.equal) << testing::CodeUnits(c.a) << "| " << testing::CodeUnits(c.b);
  }
}

TEST(TextCase, FoldCase) {
  EXPECT_EQ(FoldCase(u"Param_A"), u"param_a");
  EXPECT_EQ(FoldCase(u"Stra\u00DFe"), u"strasse");
  EXPECT_EQ(FoldCase(u"\u212A\xD800"), u"k\xD800");
}

}  // namespace
}  // namespace dadaz
