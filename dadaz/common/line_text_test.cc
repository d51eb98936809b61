/*
 * Tests the line escaping in its plain and quoted forms, the cut at a character limit, and the
 * predicate that decides what gets escaped. The first two tests run tables of named rows, so a
 * failure prints the name of its row; the others probe limits and range ends directly.
 */
#include "dadaz/common/line_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace dadaz {
namespace {

struct LineCase {
  const char* Name;
  std::string In;
  std::string Out;
};

TEST(EscapeLine, PlainFormEscapesControlsAndBidiMarksAndKeepsTheRest) {
  // The NUL row gives its length because a plain literal would end at the NUL. In the cut-off rows
  // E2 announces a three-byte character that the next byte does not continue, so E2 is copied
  // alone and reading resumes at 1B or C2.
  const LineCase cases[] = {
      {"plain", "plain text", "plain text"},
      {"line ends", "a\r\nb", "a  b"},
      {"nul", std::string("nul\0", 4) + "x", "nul\\x00x"},
      {"escape and DEL", "\x1B[31mred\x7F", "\\x1B[31mred\\x7F"},
      {"C1 and nbsp", "c1 \xC2\x9B and \xC2\xA0 nbsp", "c1 \\u009B and \xC2\xA0 nbsp"},
      {"C1 first and last", "\xC2\x80|\xC2\x9F", "\\u0080|\\u009F"},
      {"past both ends of C1", "\x7E\xC2\xA0", "\x7E\xC2\xA0"},
      {"wide text", "漢字 \xF0\x9F\x98\x80", "漢字 \xF0\x9F\x98\x80"},
      {"right-to-left override", "invoice\xE2\x80\xAEtxt.exe", "invoice\\u202Etxt.exe"},
      {"every bidi mark", "\xD8\x9C\xE2\x80\x8E\xE2\x80\x8F\xE2\x80\xAA\xE2\x81\xA6\xE2\x81\xA9",
       "\\u061C\\u200E\\u200F\\u202A\\u2066\\u2069"},
      {"next to the bidi marks", "\xE2\x80\x8D\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA",
       "\xE2\x80\x8D\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA"},
      {"invalid UTF-8 kept", "a\xFF\xC2", "a\xFF\xC2"},
      {"control after a cut-off sequence", "a\xE2\x1B", "a\xE2\\x1B"},
      {"C1 after a cut-off sequence", "\xE2\xC2\x9B", "\xE2\\u009B"},
  };
  for (const LineCase& c : cases) EXPECT_EQ(EscapeLine(c.In), c.Out) << c.Name;
}

TEST(EscapeLine, QuotedFormEscapesEveryUnsafeCharacterAndTheQuotes) {
  const LineCase cases[] = {
      {"plain", "alice", "\"alice\""},
      {"controls", "evil\nuser\x1B", "\"evil\\u000Auser\\u001B\""},
      {"quotes and backslashes", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"C1 first and last", "\xC2\x80\xC2\x9F", "\"\\u0080\\u009F\""},
      {"bidi", "x\xE2\x80\xAE", "\"x\\u202E\""},
      {"invalid UTF-8", "a\xFF", "\"a\xEF\xBF\xBD\""},
      {"control after a cut-off sequence", "\xE2\n", "\"\xEF\xBF\xBD\\u000A\""},
  };
  for (const LineCase& c : cases) EXPECT_EQ(EscapeLine(c.In, {.Quoted = true}), c.Out) << c.Name;
}

TEST(EscapeLine, ShowsAtMostMaxCharsThenMarksTheCut) {
  // Three of six characters are read, so the dots follow the closing quote; in the next check the
  // limit equals the length, nothing is left over and no dots appear.
  EXPECT_EQ(EscapeLine("abcdef", {.Quoted = true, .MaxChars = 3}), "\"abc\"...");
  EXPECT_EQ(EscapeLine("abc", {.Quoted = true, .MaxChars = 3}), "\"abc\"");
  // Characters are counted whole: a four-byte character is never cut in two.
  EXPECT_EQ(EscapeLine("\xF0\x9F\x98\x80\xF0\x9F\x98\x80", {.MaxChars = 1}), "\xF0\x9F\x98\x80...");
}

TEST(IsUnsafeInLine, HoldsForControlsAndBidiMarksOnly) {
  for (char32_t c : {0x00u, 0x1Fu, 0x7Fu, 0x80u, 0x9Fu, 0x061Cu, 0x200Eu, 0x202Eu, 0x2069u}) {
    EXPECT_TRUE(IsUnsafeInLine(c)) << std::hex << static_cast<unsigned>(c);
  }
  // These lie just outside the escaped ranges, such as U+2065 before U+2066, plus U+FFFD, which
  // the quoted form itself writes for invalid input.
  for (char32_t c : {0x20u, 0x7Eu, 0xA0u, 0x200Du, 0x2029u, 0x202Fu, 0x2065u, 0x206Au, 0xFFFDu}) {
    EXPECT_FALSE(IsUnsafeInLine(c)) << std::hex << static_cast<unsigned>(c);
  }
}

}  // namespace
}  // namespace dadaz
