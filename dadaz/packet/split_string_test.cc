/*
 * Checks how a text is cut into fields by position, how its fields are counted, and where both
 * operations overflow 16-bit positions. Reading and counting share one rule: n delimiters make n +
 * 1 fields, and empty ones count too.
 */
#include "dadaz/packet/split_string.h"

#include <gtest/gtest.h>

#include "dadaz/common/error_info.h"
#include "dadaz/testing/raised.h"

namespace dadaz {
namespace {

TEST(SplitString, FieldsByPosition) {
  struct Case {
    const char16_t* text;
    int16_t index;
    const char16_t* field;
  };
  // "a,,b" is searched as ",a,,b,", with delimiters at 0, 2, 3 and 5. Field 2 lies between 2 and
  // 3, so it is empty; field 4 would start after 5, finds no closing delimiter and also gives "".
  const Case cases[] = {
      {u"", 1, u""},        {u"a,,b", 1, u"a"},   {u"a,,b", 2, u""},   {u"a,,b", 3, u"b"},
      {u"a,,b", 4, u""},    {u",a", 1, u""},      {u",a", 2, u"a"},    {u"a,", 1, u"a"},
      {u"a,", 2, u""},      {u"a,b", 0, u""},     {u"a,b", -1, u""},   {u"one", 1, u"one"},
      {u"aXb", 1, u"aXb"},  {u"一,二", 2, u"二"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "field " << c.index);
    EXPECT_EQ(SplitString(c.text, c.index, u","), c.field);
  }
  EXPECT_EQ(SplitString(u"aXb", 1, u"x"), u"aXb");  // exact comparison
  EXPECT_EQ(SplitString(u"axb", 2, u"x"), u"b");
}

TEST(SplitString, FieldCounts) {
  EXPECT_EQ(SplitStringNum(u"", u","), 1);
  EXPECT_EQ(SplitStringNum(u"a,,b", u","), 3);
  EXPECT_EQ(SplitStringNum(u",", u","), 2);
  EXPECT_EQ(SplitStringNum(u"aXb", u"x"), 1);
  // 32766 delimiters make 32767 fields, the largest count an int16_t holds.
  EXPECT_EQ(SplitStringNum(String(32766, u','), u","), 32767);
}

TEST(SplitString, TextsBeyondSixteenBitPositionsOverflow) {
  const ErrorInfo longText = testing::Raised([&] { SplitStringNum(String(32768, u'a'), u","); });
  EXPECT_EQ(longText.Number(), 6);
  EXPECT_EQ(longText.Source(), u"CommonModule.SplitStringNum");
  EXPECT_EQ(longText.Description(), u"Overflow(DADAz)");
  // 32768 fields do not fit the count.
  EXPECT_EQ(testing::Raised([&] { SplitStringNum(String(32767, u','), u","); }).Number(), 6);
  // A field that ends before position 32767 of the framed text is still found.
  String text = u"a," + String(40000, u'b');
  EXPECT_EQ(SplitString(text, 1, u","), u"a");
  // The closing delimiter of field 2 sits at index 40003 of the framed text, past the limit.
  const ErrorInfo farField = testing::Raised([&] { SplitString(text, 2, u","); });
  EXPECT_EQ(farField.Number(), 6);
  EXPECT_EQ(farField.Source(), u"CommonModule.SplitString");
}

}  // namespace
}  // namespace dadaz
