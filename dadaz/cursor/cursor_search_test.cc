/*
 * Checks the two readers of loaded rows. Find moves the position to a matching row and sees a
 * pending edit; GetValueList returns a comma-separated list from one stored row, leaves the
 * position alone and ignores the edit. One table-driven test compares the matcher that Find uses
 * with VariantEquals, since the two must agree on results and on errors.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "dadaz/common/convert.h"
#include "dadaz/cursor/cursor.h"
#include "dadaz/cursor/cursor_test_util.h"
#include "dadaz/cursor/value_match.h"

namespace dadaz {
namespace {

using testing::ColumnList;
using testing::Raised;
using testing::Rows;
using testing::Transport;

// The CODE cells differ just by letter case or by type: "A1" stands at positions 0 and 2 around
// "a1", and the text "5" is followed by the Double 5.
class CursorFind : public ::testing::Test {
 protected:
  void SetUp() override {
    cursor.ICursor(Transport(ColumnList({{u"ID", DT_UID}, {u"CODE", DT_String, 4}}),
                             Rows{{Variant(0), Variant(u"A1")},
                                  {Variant(1), Variant(u"a1")},
                                  {Variant(2), Variant(u"A1")},
                                  {Variant(3), Variant(u"5")},
                                  {Variant(4), Variant(5.0)}}));
  }
  Cursor cursor;
};

// Find keeps the low four bits of the method: 16 becomes 0 and searches from the first row, while
// -1 becomes 15 and, like 7, falls through to a backward search from the last row. Next and
// Previous start one row away from the current one, so from position 2 Next misses the "A1" it
// stands on and the position stays.
TEST_F(CursorFind, SearchesInTheDirectionOfTheMethodAndCaseCounts) {
  struct Case {
    int32_t from;
    int32_t method;
    bool found;
    int32_t currentRow;
  } cases[] = {
      {0, FM_First, true, 1},  {0, FM_Next, true, 3},     {2, FM_Next, false, 3},
      {0, FM_Last, true, 3},   {2, FM_Previous, true, 1}, {0, FM_Previous, false, 1},
      {4, 16, true, 1},        {0, -1, true, 3},           {4, 7, true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::U8(u"from " + FromUtf8(std::to_string(c.from)) + u" method " +
                             FromUtf8(std::to_string(c.method))));
    cursor.DBMove(MM_Absolute, c.from + 1);
    EXPECT_EQ(cursor.Find(u"code", u"A1", static_cast<TFindMethod>(c.method)), c.found);
    EXPECT_EQ(cursor.CurrentRow(), c.currentRow);
  }
}

TEST_F(CursorFind, ComparesWithTheAutomationEquality) {
  EXPECT_TRUE(cursor.Find(u"CODE", 5));  // the Double 5, not the text "5"
  EXPECT_EQ(cursor.CurrentRow(), 5);
  EXPECT_TRUE(cursor.Find(u"CODE", u"5"));
  EXPECT_EQ(cursor.CurrentRow(), 4);
  // A scaled value of 20000 is the Currency 2.0000, which equals the Long 2 at position 2, row 3.
  EXPECT_TRUE(cursor.Find(u"ID", Currency::FromScaled(20000)));
  EXPECT_EQ(cursor.CurrentRow(), 3);
  // Null matches no cell and the trailing blank counts, so both searches fail and leave the
  // position on row 3.
  EXPECT_FALSE(cursor.Find(u"CODE", Variant::Null()));
  EXPECT_FALSE(cursor.Find(u"CODE", u"a1 "));
  EXPECT_EQ(cursor.CurrentRow(), 3);
}

// The same-typed comparison of Find gives the general comparison's answer for every pair of a
// table of mixed values: the same result, or the same error.
TEST(CursorFindMatch, SameTypedComparisonAnswersAsTheGeneralOne) {
  class Thing : public Object {
   public:
    String ClassName() const override { return u"Thing"; }
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The table mixes types that can hold equal values, such as 1, "1", True and Decimal 1.0, with
  // the awkward ones: NaN, negative zero, Null, error values, objects and arrays.
  const std::vector<Variant> values = {
      Variant(), Variant::Null(), Variant(int16_t{1}), Variant(int16_t{0}), Variant(1), Variant(0), Variant(-1),
      Variant(uint8_t{1}), Variant(uint8_t{255}), Variant(true), Variant(false), Variant(Currency::FromScaled(10000)),
      Variant(Currency::FromScaled(5000)), Variant(1.0f), Variant(0.5f), Variant(std::nanf("")), Variant(1.0),
      Variant(0.0), Variant(-0.0), Variant(0.5), Variant(nan), Variant(1e30), Variant(Date::FromSerial(1.0)),
      Variant(Date::FromSerial(0.5)), Variant(u""), Variant(u"1"), Variant(u"a"), Variant(u"A"),
      Variant(Decimal::Parse("1.0")), Variant(Decimal::Parse("1")), Variant(Decimal::Parse("0.5")),
      Variant(Decimal::Parse("-0")), Variant::ErrorValue(5), Variant(ObjectRef()), Variant(std::make_shared<Thing>()),
      Variant(Array{Variant(1)}), Variant::Bytes({1})};
  // The answer as a number: 0 or 1, or the error number it raises.
  auto answer = [](auto&& compare) {
    try {
      return compare() ? 1 : 0;
    } catch (const ErrorInfo& e) {
      // An error numbered 0 would read as "not equal", so it is reported as -1.
      return e.Number() == 0 ? -1 : e.Number();
    }
  };
  for (size_t w = 0; w < values.size(); ++w) {
    for (size_t c = 0; c < values.size(); ++c) {
      SCOPED_TRACE("wanted " + std::to_string(w) + " (" + ToUtf8(TypeName(values[w])) + "), cell " +
                   std::to_string(c) + " (" + ToUtf8(TypeName(values[c])) + ")");
      const int fast = answer([&] {
        // WithValueMatch chooses a comparison for the wanted value and hands it to the callback,
        // which lets Find choose once for a whole scan.
        return cursor_detail::WithValueMatch(values[w], [&](auto equals) { return equals(values[c]); });
      });
      // The cell is the left operand and the wanted value the right one.
      EXPECT_EQ(fast, answer([&] { return VariantEquals(values[c], values[w]); }));
    }
  }
}

// The edit belongs to position 3 and stays pending when the cursor moves away. The stored "5"
// there is hidden by "new", and the Double 5 in the next row does not equal the text, so the first
// search finds nothing.
TEST_F(CursorFind, APendingEditIsSearchedInPlaceOfItsRow) {
  cursor.DBMove(MM_Absolute, 4);
  cursor.PreUpdate();
  cursor.Value(u"CODE", u"new");
  cursor.DBMove(MM_First);
  EXPECT_FALSE(cursor.Find(u"CODE", u"5"));
  EXPECT_TRUE(cursor.Find(u"CODE", u"new"));
  EXPECT_EQ(cursor.CurrentRow(), 4);
}

TEST_F(CursorFind, CursorsAtAnEndOrWithoutRowsAreNotSearched) {
  cursor.DBMove(MM_Last);
  cursor.DBMove(MM_Next);
  ASSERT_TRUE(cursor.IsEOF());
  EXPECT_FALSE(cursor.Find(u"CODE", u"A1"));
  // The end test comes before the column lookup, so even an unknown name gives false here instead
  // of an error.
  EXPECT_FALSE(cursor.Find(u"NOSUCH", u"A1"));
  cursor.DBMove(MM_First);
  cursor.DBMove(MM_Previous);
  ASSERT_TRUE(cursor.IsBOF());
  EXPECT_FALSE(cursor.Find(u"NOSUCH", u"A1", FM_First));
  Cursor undeclared;
  EXPECT_FALSE(undeclared.Find(u"NOSUCH", 1));

  // A rowless block declares two columns over a store of one: no row to compare, so the column
  // beyond the store is never read.
  Cursor narrow;
  // Both ends stay open, so the search gets past the end test. With end row 0 the forward searches
  // start at 0 and 1 and the backward ones at -1, which leaves no row to compare.
  narrow.ICursor(Variant(Array{ColumnList({{u"A"}, {u"B"}}), testing::RowData(0, Rows{}),
                               testing::BlockState(false, MM_Next)}));
  ASSERT_FALSE(narrow.IsEOF() || narrow.IsBOF());
  for (int32_t method : {FM_First, FM_Next, FM_Previous, FM_Last}) {
    SCOPED_TRACE(method);
    EXPECT_FALSE(narrow.Find(u"B", u"x", static_cast<TFindMethod>(method)));
  }
}

// Find looks the key up as it is given; a table prefix or a type suffix, which GetValueList
// strips, makes it unknown.
TEST_F(CursorFind, AKeyThatNamesNoColumnFails) {
  for (const char16_t* key : {u"NOSUCH", u"T.CODE", u"CODE:N"}) {
    const ErrorInfo e = Raised([&] { cursor.Find(key, 1); });
    EXPECT_EQ(e.Number(), static_cast<int32_t>(0x80040400u));
    EXPECT_EQ(e.Source(), u"Cursor.Find");
    EXPECT_EQ(e.Description(), String(key) + u" 欄位不存於 Cursor 中 (Find)");
  }
}

class CursorValueList : public ::testing::Test {
 protected:
  void Load(Rows rows) {
    cursor.ICursor(Transport(ColumnList({{u"NAME", DT_String, 4}, {u"CODE", DT_String, 4}}), rows));
  }
  Cursor cursor;
};

// MM_Next reads the last loaded row, MM_Previous the first and MM_Absolute the current one; other
// methods give an empty string. From "T.NAME:S" the suffix and then the prefix are removed before
// the lookup. An unknown name keeps its place as an empty value, so the commas still match the
// list.
TEST_F(CursorValueList, ReadsTheEdgeRowInTheDirectionOfTheMethod) {
  Load(Rows{{u"X", 1}, {u"Y", 2}, {u"Z", Currency::FromScaled(15000)}});
  cursor.DBMove(MM_Absolute, 2);
  struct Case {
    const char16_t* list;
    TMoveMethod method;
    const char16_t* result;
  } cases[] = {
      {u"name", MM_Next, u"Z"},
      {u"T.NAME:S,NAME", MM_Previous, u"X,X"},
      {u"NAME,NOSUCH,NAME", MM_Next, u"Z,,Z"},
      {u"CODE,name", MM_Absolute, u"2,Y"},
      {u"CODE", MM_Next, u"1.5"},
      {u"NAME", MM_First, u""},
      {u"NAME", MM_Last, u""},
      {u"NAME", static_cast<TMoveMethod>(9), u""},
      {u"", MM_Next, u""},
      {u",", MM_Next, u","},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::U8(c.list));
    EXPECT_EQ(cursor.GetValueList(c.list, c.method), c.result);
  }
}

TEST_F(CursorValueList, RowsThatDoNotExistGiveEmptyValues) {
  Load(Rows{});
  // The last row would be 0 - 1 = -1, so neither value is read and the comma between the two names
  // remains.
  EXPECT_EQ(cursor.GetValueList(u"NAME,CODE", MM_Next), u",");
  EXPECT_EQ(cursor.GetValueList(u"NAME", MM_Previous), u"");  // the spare slot of the store
  cursor.DBMove(MM_Last);                                     // position -1
  EXPECT_EQ(cursor.GetValueList(u"NAME", MM_Absolute), u"");
  Load(Rows{{u"X"}});
  cursor.DBMove(MM_Absolute, 9);                              // EOF at position 1: the spare slot
  EXPECT_EQ(cursor.GetValueList(u"NAME", MM_Absolute), u"");
}

// GetValueList reads the stored cell directly and not through the edit buffer, so it still gives
// "X".
TEST_F(CursorValueList, APendingEditIsNotSeen) {
  Load(Rows{{u"X"}});
  cursor.PreUpdate();
  cursor.Value(u"NAME", u"new");
  EXPECT_EQ(cursor.GetValueList(u"NAME", MM_Absolute), u"X");
}

TEST_F(CursorValueList, FailsForNullCellsMissingStoresAndOverlongLists) {
  Load(Rows{{Variant::Null()}});
  // The Null cell is found, but converting it to text raises error 94.
  const ErrorInfo null = Raised([&] { cursor.GetValueList(u"NAME", MM_Next); });
  EXPECT_EQ(null.Number(), 94);
  EXPECT_EQ(null.Source(), u"Cursor.GetValueList");

  // Closing keeps the columns but drops the row store, so NAME still resolves and reading its cell
  // raises a subscript error. NOSUCH resolves to no column and does not touch the store.
  cursor.DBClose();
  for (TMoveMethod method : {MM_Next, MM_Previous, MM_Absolute}) {
    EXPECT_EQ(Raised([&] { cursor.GetValueList(u"NAME", method); }).Number(), 9);
  }
  EXPECT_EQ(cursor.GetValueList(u"NOSUCH", MM_Next), u"");

  // 32768 commas separate more names than a 16-bit count can hold, whose limit is 32767. The names
  // are counted before the method is looked at, so MM_First fails too instead of giving an empty
  // string.
  const String overlong(32768, u',');
  const ErrorInfo split = Raised([&] { cursor.GetValueList(overlong, MM_First); });
  EXPECT_EQ(split.Number(), 6);
  EXPECT_EQ(split.Description(), u"Overflow(DADAz)(CommonModule.SplitStringNum)");
}

}  // namespace
}  // namespace dadaz
