/*
 * Tests the conversions between UTF-8 and UTF-16 in both directions, and the reading of a single
 * character, each against a table of named cases. Texts are compared through CodeUnits or Bytes
 * rather than directly, and the trace adds the name of the case that failed.
 */
#include "dadaz/common/ustring.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "dadaz/testing/code_units.h"

namespace dadaz {
namespace {

// Writes each byte as two hex digits and a space, so the two bytes of U+00E9 give "C3 A9 ".
std::string Bytes(std::string_view text) {
  std::string out;
  for (char c : text) {
    char buf[8];
    // The step through unsigned char matters where char is signed: C3 would otherwise widen to
    // FFFFFFC3 and no longer fit buf.
    std::snprintf(buf, sizeof buf, "%02X ", static_cast<unsigned>(static_cast<unsigned char>(c)));
    out += buf;
  }
  return out;
}

// Each ill-formed subsequence (its maximal subpart) becomes one U+FFFD and decoding goes on with
// the next byte, so good text after a bad sequence is never lost.
TEST(Utf8, EachIllFormedSubpartBecomesOneReplacementAndDecodingGoesOn) {
  struct Case {
    const char* name;
    // A std::string rather than a pointer, so that a case can hold a NUL; such a case passes its
    // length, as the pointer constructor would stop at the NUL.
    std::string utf8;
    std::u16string utf16;
  };
  // Some literals are split because a hex escape takes in every hex digit after it: \xE2 followed
  // directly by A would be one escape. In the mixed case F1 80 80, E1 80 and C2 are three
  // sequences cut short, giving one U+FFFD each, while the later 80 and BF start nothing and are
  // replaced byte by byte.
  const Case cases[] = {
      {"empty", "", u""},
      {"ASCII with NUL", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", u"\u00E9\u20AC\U0001F600"},
      {"cut-off three-byte lead before ASCII",
       "\xE2"
       "A",
       u"\uFFFDA"},
      {"cut-off four-byte lead inside text",
       "ab\xF0"
       "cd",
       u"ab\uFFFDcd"},
      {"cut-off four-byte sequence at the end", "x\xF0\x9F\x98", u"x\uFFFD"},
      {"cut-off sequence before another lead", "\xE2\x82\xC3\xA9", u"\uFFFD\u00E9"},
      {"cut-off sequence before a control", "\xF0\x9F\x1B", u"\uFFFD\x1B"},
      {"bad continuation", "a\xE2(z", u"a\uFFFD(z"},
      {"stray continuation bytes",
       "\x80\xBF"
       "a",
       u"\uFFFD\uFFFDa"},
      {"overlong two-byte slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"overlong three-byte", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
      {"overlong four-byte", "\xF0\x80\x80\xAF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"encoded surrogate",
       "\xED\xA0\x80"
       "z",
       u"\uFFFD\uFFFD\uFFFDz"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"U+10FFFF itself", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      {"bytes that start nothing",
       "\xF5\x80\xFF"
       "q",
       u"\uFFFD\uFFFD\uFFFDq"},
      // The mixed sample of the Unicode standard's discussion of U+FFFD substitution.
      {"mixed", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", u"a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(testing::CodeUnits(FromUtf8(c.utf8)), testing::CodeUnits(c.utf16));
  }
}

// Well-formed text goes both ways unchanged; an unpaired surrogate becomes U+FFFD (EF BF BD).
TEST(Utf8, FromUtf16EncodesPairsAndReplacesUnpairedSurrogates) {
  struct Case {
    const char* name;
    std::u16string utf16;
    std::string utf8;
  };
  const Case cases[] = {
      {"empty", u"", ""},
      {"ASCII with NUL", std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
      {"BMP and a pair", u"\u00E9\u20AC\U0001F600", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"lone lead", std::u16string{u'a', char16_t(0xD83D), u'b'},
       "a\xEF\xBF\xBD"
       "b"},
      {"lone trail", std::u16string{char16_t(0xDE00)}, "\xEF\xBF\xBD"},
      {"lead at the end", std::u16string{u'x', char16_t(0xD800)}, "x\xEF\xBF\xBD"},
      {"pair in the wrong order", std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Bytes(ToUtf8(c.utf16)), Bytes(c.utf8));
    // EF is the first byte of an encoded U+FFFD. Cases containing it are not converted back, since
    // the replaced surrogate is gone: a, D83D, b would return as a, FFFD, b.
    if (c.utf8.find('\xEF') == std::string::npos) {
      EXPECT_EQ(testing::CodeUnits(FromUtf8(c.utf8)), testing::CodeUnits(c.utf16));
    }
  }
}

// Reading one character at a time agrees with FromUtf8: the same characters, and an ill-formed
// sequence reaches exactly as far (its maximal subpart).
TEST(Utf8, DecodeUtf8AtReadsAsFromUtf8Does) {
  struct Case {
    const char* name;
    std::string text;
    char32_t code;
    size_t length;
    bool valid;
  };
  // The length shows where a sequence goes wrong. F0 9F 98 is a good start until x, so it takes
  // three bytes; ED cannot be followed by A0, nor F4 by 90, so there only the first byte is taken.
  // In the ASCII case the bad byte behind the letter must not affect it.
  const Case cases[] = {
      {"ASCII", "a\xE2", U'a', 1, true},
      {"three bytes", "\xE2\x82\xAC!", U'\u20AC', 3, true},
      {"four bytes", "\xF0\x9F\x98\x80", U'\U0001F600', 4, true},
      {"cut-off four-byte sequence", "\xF0\x9F\x98x", U'\uFFFD', 3, false},
      {"stray continuation", "\x80\x80", U'\uFFFD', 1, false},
      {"encoded surrogate", "\xED\xA0\x80", U'\uFFFD', 1, false},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", U'\uFFFD', 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const detail::Utf8Char ch = detail::DecodeUtf8At(c.text, 0);
    EXPECT_EQ(static_cast<uint32_t>(ch.Code), static_cast<uint32_t>(c.code));
    EXPECT_EQ(ch.Length, c.length);
    EXPECT_EQ(ch.Valid, c.valid);
  }
}

}  // namespace
}  // namespace dadaz
