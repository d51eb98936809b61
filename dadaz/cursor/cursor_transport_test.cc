/*
 * Checks how a cursor takes in and gives out blocks of rows. A block is an array of three
 * elements: the column list, the row data indexed (column, row), and a state holding two flags and
 * a move method. Tests hand blocks to ICursor, which replaces, appends to or prepends to the
 * stored rows by that method, then read the result back through Pack and the position and end
 * queries. An advised sink records change notices and the requests a move makes.
 */
#include <gtest/gtest.h>

#include <memory>

#include "dadaz/cursor/cursor.h"
#include "dadaz/cursor/cursor_test_util.h"

namespace dadaz {
namespace {

using testing::BlockState;
using testing::PackedTexts;
using testing::Raised;
using testing::Rows;
using testing::ScriptedSink;
using testing::Table;
using testing::TextRows;
using Texts = std::vector<String>;

const Array& Data(const Variant& packed) { return packed.AsArray()(1).AsArray(); }
const Array& State(const Variant& packed) { return packed.AsArray()(2).AsArray(); }

// One row per text, in one column.
Rows RowsOf(const Texts& texts) {
  Rows rows;
  for (const String& t : texts) rows.push_back({Variant(t)});
  return rows;
}

class CursorTransport : public ::testing::Test {
 protected:
  void SetUp() override { cursor->Advise(sink); }

  // Two columns, three rows, both ends loaded, position 0.
  void LoadThree() { cursor->ICursor(Table(2, Rows{{u"a0", u"b0"}, {u"a1", u"b1"}, {u"a2", u"b2"}})); }

  std::shared_ptr<Cursor> cursor = std::make_shared<Cursor>();
  std::shared_ptr<ScriptedSink> sink = std::make_shared<ScriptedSink>();
};

// A positive number takes at most that many rows from the current position; zero or less takes the
// whole store from its first row, so {2, 0} still gives a0 to a2. With INT32_MAX from position 1
// the sum does not fit an int32_t, yet the two rows left are expected.
TEST_F(CursorTransport, PackTakesRowsFromTheCurrentOneWithASpareRow) {
  LoadThree();
  struct Case {
    int32_t position;
    int32_t number;
    Texts rows;
  } cases[] = {
      {0, 1, {u"a0"}},
      {0, 2, {u"a0", u"a1"}},
      {0, 0, {u"a0", u"a1", u"a2"}},
      {0, -1, {u"a0", u"a1", u"a2"}},
      {1, 10, {u"a1", u"a2"}},
      {2, 0, {u"a0", u"a1", u"a2"}},
      {1, INT32_MAX, {u"a1", u"a2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    cursor->DBMove(MM_Absolute, c.position + 1);
    const Variant packed = cursor->Pack(c.number);
    const Array& data = Data(packed);
    EXPECT_EQ(data.UBound(1), 2);  // the spare column travels along
    // Three rows fill indexes 0 to 2 and the spare row takes index 3, so the upper bound equals
    // the row count.
    ASSERT_EQ(data.UBound(2), static_cast<int32_t>(c.rows.size()));
    for (size_t j = 0; j < c.rows.size(); ++j) EXPECT_EQ(data(0, static_cast<int32_t>(j)).AsString(), c.rows[j]);
    for (int32_t col = 0; col <= 2; ++col) EXPECT_TRUE(data(col, data.UBound(2)).IsEmpty());
    const Array& state = State(packed);
    EXPECT_TRUE(state(0).AsBoolean());
    EXPECT_TRUE(state(1).AsBoolean());
    EXPECT_EQ(state(2).AsLong(), MM_First);
  }
}

TEST_F(CursorTransport, PackWithoutARowToStartFromCarriesTheColumnsOnly) {
  EXPECT_TRUE(cursor->Pack().IsEmpty());  // no columns at all
  LoadThree();
  cursor->DBMove(MM_Last);
  cursor->DBMove(MM_Next);
  ASSERT_TRUE(cursor->IsEOF());
  // A braced list is evaluated left to right: the first Pack runs at EOF on the loaded cursor, and
  // only then does CreateCursor replace it with one that has two columns and no rows.
  for (const Variant& packed : {cursor->Pack(), (cursor->CreateCursor(u"A CHAR(1), B NUMBER"), cursor->Pack(0))}) {
    const Array& data = Data(packed);
    EXPECT_EQ(data.UBound(1), 2);
    EXPECT_EQ(data.UBound(2), 0);
    EXPECT_EQ(packed.AsArray()(0).AsArray().UBound(), 2);
  }
}

TEST_F(CursorTransport, PackCarriesAPendingEditInPlaceOfTheStoredRow) {
  LoadThree();
  cursor->DBMove(MM_Next);
  cursor->PreUpdate();
  cursor->Value(u"A", u"edited");
  // Moving away shows that the edit belongs to its row, not to the position: no Update has run,
  // yet the pack holds the buffer's text for row 2.
  cursor->DBMove(MM_First);
  EXPECT_EQ(PackedTexts(*cursor, 0), (Texts{u"a0", u"edited", u"a2"}));
}

TEST_F(CursorTransport, APackedCursorMergesIntoAnEqualCursor) {
  LoadThree();
  cursor->DBMove(MM_Last);
  auto copy = std::make_shared<Cursor>();
  auto copySink = std::make_shared<ScriptedSink>();
  copy->Advise(copySink);
  copy->ICursor(cursor->Pack(0));
  EXPECT_EQ(copySink->Changes, std::vector<TMoveMethod>{MM_First});
  EXPECT_EQ(copy->ColumnCount(), 2);
  EXPECT_EQ(copy->ColumnName(1), u"B");
  EXPECT_EQ(copy->LoadedRowCount(), 3);
  EXPECT_EQ(copy->CurrentRow(), 1);
  EXPECT_FALSE(copy->IsEOF());
  EXPECT_FALSE(copy->IsBOF());
  EXPECT_TRUE(copy->IsLoadOK());
  EXPECT_EQ(PackedTexts(*copy, 1), (Texts{u"b0", u"b1", u"b2"}));
}

// MM_Last and MM_Previous blocks arrive bottom row first, so the position ends on row 3; the other
// methods leave it on row 1. MM_First has the top by itself and the flag adds the bottom, MM_Last
// the reverse. A final MM_Next or MM_Absolute block settles the bottom alone, a final MM_Previous
// block the top alone.
TEST_F(CursorTransport, ReplacingLoadsByMethod) {
  struct Case {
    const char* name;
    int32_t method;
    bool last;
    Texts stored;
    int32_t currentRow;
    bool top, bottom;
  } cases[] = {
      {"first", MM_First, false, {u"r0", u"r1", u"r2"}, 1, true, false},
      {"next into a new cursor", MM_Next, true, {u"r0", u"r1", u"r2"}, 1, false, true},
      {"previous into a new cursor", MM_Previous, true, {u"r2", u"r1", u"r0"}, 3, true, false},
      {"last, more rows above", MM_Last, false, {u"r2", u"r1", u"r0"}, 3, false, true},
      {"last, the whole result", MM_Last, true, {u"r2", u"r1", u"r0"}, 3, true, true},
      {"absolute", MM_Absolute, true, {u"r0", u"r1", u"r2"}, 1, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // MM_Next and MM_Previous replace only in a cursor that has had no load; in a reused one they
    // would extend the rows of the case before.
    Cursor fresh;
    fresh.ICursor(Table(1, TextRows({u"r0", u"r1", u"r2"}), c.method, c.last));
    EXPECT_EQ(fresh.CurrentRow(), c.currentRow);
    EXPECT_EQ(fresh.IsLoadOK(TB_TestUpper), c.top);
    EXPECT_EQ(fresh.IsLoadOK(TB_TestLower), c.bottom);
    EXPECT_EQ(fresh.EndRow(), 3);
    fresh.ICursor(Table(1, TextRows({}), MM_Last, true));  // a later replacing load empties the store
    EXPECT_EQ(fresh.LoadedRowCount(), 0);
    EXPECT_EQ(fresh.CurrentRow(), 1);
  }
  Cursor fresh;
  fresh.ICursor(Table(1, TextRows({u"r0", u"r1", u"r2"}), MM_Last, true));
  EXPECT_EQ(PackedTexts(fresh, 0), (Texts{u"r2", u"r1", u"r0"}));
}

TEST_F(CursorTransport, ANextBlockIsAppendedAndThePositionStaysOnTheFormerLastRow) {
  LoadThree();
  // LoadThree left the position on row 1. The append sets it to row 3, the last row before the
  // block, so that a step forward reaches a3.
  cursor->ICursor(Table(2, Rows{{u"a3", u"b3"}, {u"a4", u"b4"}}, MM_Next, false));
  EXPECT_EQ(cursor->LoadedRowCount(), 5);
  EXPECT_EQ(cursor->CurrentRow(), 3);
  EXPECT_FALSE(cursor->IsLoadOK(TB_TestLower));
  EXPECT_TRUE(cursor->IsLoadOK(TB_TestUpper));
  EXPECT_EQ(PackedTexts(*cursor, 1), (Texts{u"b0", u"b1", u"b2", u"b3", u"b4"}));
  EXPECT_EQ(sink->Changes, (std::vector<TMoveMethod>{MM_First, MM_Next}));
}

TEST_F(CursorTransport, APreviousBlockIsPrependedBackwardsAndThePositionMovesWithItsRow) {
  LoadThree();
  // Starting from row 3 tells the rule apart from a mere shift: two new rows would push a2 to row
  // 5, but the position goes to a0, the former first row, at 2 + 1 = 3.
  cursor->DBMove(MM_Last);
  cursor->ICursor(Table(2, Rows{{u"p1", u"q1"}, {u"p0", u"q0"}}, MM_Previous, false));
  EXPECT_EQ(cursor->EndRow(), 5);
  EXPECT_EQ(cursor->CurrentRow(), 3);  // the row that was first before
  EXPECT_EQ(cursor->Value(0).AsString(), u"a0");
  EXPECT_FALSE(cursor->IsLoadOK(TB_TestUpper));
  EXPECT_EQ(PackedTexts(*cursor, 0), (Texts{u"p0", u"p1", u"a0", u"a1", u"a2"}));
  EXPECT_EQ(PackedTexts(*cursor, 1), (Texts{u"q0", u"q1", u"b0", u"b1", u"b2"}));

  // A block without rows only settles the top.
  cursor->ICursor(Table(2, Rows{}, MM_Previous, true));
  EXPECT_EQ(cursor->EndRow(), 5);
  // An empty block leaves the position alone; going to the former first row, as after a block with
  // rows, would give row 1.
  EXPECT_EQ(cursor->CurrentRow(), 3);
  EXPECT_TRUE(cursor->IsLoadOK(TB_TestUpper));
}

TEST_F(CursorTransport, ManyAppendedAndPrependedBlocksKeepEveryRowInOrder) {
  cursor->ICursor(Table(1, TextRows({u"m"}), MM_First, false));
  Texts expected{u"m"};
  // Alternating the ends makes the store grow at both sides in turn. After 200 rounds it holds 401
  // rows: p199 down to p0, m, then n0 up to n199.
  for (int i = 0; i < 200; ++i) {
    const String after = u"n" + FromUtf8(std::to_string(i));
    const String before = u"p" + FromUtf8(std::to_string(i));
    cursor->ICursor(Table(1, Rows{{Variant(after)}}, MM_Next, false));
    cursor->ICursor(Table(1, Rows{{Variant(before)}}, MM_Previous, false));
    expected.push_back(after);
    expected.insert(expected.begin(), before);
  }
  cursor->DBMove(MM_First);  // the top is not loaded: asks, gets Empty, stays
  EXPECT_EQ(PackedTexts(*cursor, 0), expected);
}

TEST_F(CursorTransport, APreviousBlockLargerThanTheLoadedRowsKeepsEveryRowInOrder) {
  // The store holds fewer slots than the block puts before its first: the room in front must grow
  // past the whole store, once from none and again from the room an earlier block left.
  struct Case {
    const char* name;
    int loaded;
    std::vector<int> blocks;  // rows of each previous block, in the order they come
  };
  const Case cases[] = {
      {"one row, then a block of 7", 1, {7}},
      {"two rows, then blocks of 5 and 40", 2, {5, 40}},
      {"three rows, then blocks of 1 and 300", 3, {1, 300}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cursor = std::make_shared<Cursor>();
    Texts expected;
    for (int i = 0; i < c.loaded; ++i) expected.push_back(u"m" + FromUtf8(std::to_string(i)));
    cursor->Advise(sink);
    cursor->ICursor(Table(1, RowsOf(expected), MM_First, false));
    int block = 0;
    for (const int rows : c.blocks) {
      // A previous block comes nearest row first.
      Texts texts;
      for (int r = 0; r < rows; ++r) texts.push_back(u"p" + FromUtf8(std::to_string(block) + "." + std::to_string(r)));
      cursor->ICursor(Table(1, RowsOf(texts), MM_Previous, false));
      // Reversed, the block reads top down: a first block of 5 enters as p0.4 to p0.0 above the
      // old first row. The second case ends with 2 + 5 + 40 = 47 rows.
      expected.insert(expected.begin(), texts.rbegin(), texts.rend());
      ++block;
    }
    EXPECT_EQ(cursor->LoadedRowCount(), static_cast<int32_t>(expected.size()));
    cursor->DBMove(MM_First);  // the top is not loaded: asks, gets Empty, stays
    EXPECT_EQ(PackedTexts(*cursor, 0), expected);
  }
}

// Method 9 matches no load: the row is dropped and the true flag does not settle the top, but the
// columns are in place and the notice carries 9 as it came.
TEST_F(CursorTransport, AnUnknownLoadMethodOnlyReplacesTheColumnsAndDeclares) {
  cursor->ICursor(Table(3, Rows{{u"x", u"y", u"z"}}, 9, true));
  EXPECT_EQ(sink->Changes, std::vector<TMoveMethod>{static_cast<TMoveMethod>(9)});
  EXPECT_EQ(cursor->ColumnCount(), 3);
  EXPECT_EQ(cursor->LoadedRowCount(), 0);
  EXPECT_FALSE(cursor->IsLoadOK(TB_TestUpper));
  cursor->DBMove(MM_Next);  // declared now: a move asks for a block past the end
  EXPECT_EQ(sink->Requests, std::vector<TMoveMethod>{MM_Next});
}

TEST_F(CursorTransport, ValuesWithoutElementsAreIgnored) {
  LoadThree();
  sink->Changes.clear();
  for (const Variant& v : {Variant(), Variant(Array{}), Variant(0), Variant(u"text"), Variant::Null()}) {
    cursor->ICursor(v);
  }
  EXPECT_TRUE(sink->Changes.empty());
  EXPECT_EQ(cursor->LoadedRowCount(), 3);
  EXPECT_TRUE(cursor->ICursor().IsEmpty());
}

// Error 9 is Subscript out of range and 13 Type mismatch. A failed load is not rolled back:
// heading X then stands over the rows a0 to a2. The cases share one cursor, so the checks after
// the loop cover the whole run.
TEST_F(CursorTransport, MalformedValuesFailAfterTheStepsBeforeTheFault) {
  LoadThree();
  sink->Changes.clear();
  const Variant columns = testing::ColumnList({{u"X", DT_String, 1}});
  struct Case {
    const char* name;
    Variant value;
    int32_t number;
  } cases[] = {
      {"two-element block state", Variant(Array{columns, testing::RowData(1, {}), Variant(Array{true, true})}), 9},
      {"block state not an array", Variant(Array{columns, testing::RowData(1, {}), Variant(3)}), 13},
      {"first-block flag not a Boolean", Variant(Array{columns, testing::RowData(1, {}), BlockState(true, 0, u"x")}),
       13},
      {"one-dimensional row data", Variant(Array{columns, Variant(Array{1, 2}), BlockState(true, 0)}), 9},
      {"row data without its spare row", Variant(Array{columns, Variant(Array::Matrix(1, -1)), BlockState(true, 0)}),
       9},
      {"two elements only", Variant(Array{columns, testing::RowData(1, {})}), 9},
      {"a number", Variant(5), 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ErrorInfo e = Raised([&] { cursor->ICursor(c.value); });
    EXPECT_EQ(e.Number(), c.number);
    EXPECT_EQ(e.Source(), u"Cursor.ICursor(Let)");
  }
  EXPECT_TRUE(sink->Changes.empty());
  // The column list was replaced before the faults; the rows were not.
  EXPECT_EQ(cursor->ColumnName(0), u"X");
  EXPECT_EQ(cursor->LoadedRowCount(), 3);
}

TEST_F(CursorTransport, APreviousBlockTooNarrowForItsColumnsMovesNoRow) {
  LoadThree();
  // Two columns, but row data for one only.
  const Variant narrow(
      Array{testing::ColumnList({{u"A"}, {u"B"}}), testing::RowData(0, Rows{{u"p"}}), BlockState(false, MM_Previous)});
  EXPECT_EQ(Raised([&] { cursor->ICursor(narrow); }).Number(), 9);
  // Making room in front before noticing the fault would leave empty rows above a0 and move the
  // position; these checks would show it.
  EXPECT_EQ(cursor->EndRow(), 3);
  EXPECT_EQ(cursor->CurrentRow(), 1);
  EXPECT_EQ(PackedTexts(*cursor, 0), (Texts{u"a0", u"a1", u"a2"}));
}

TEST_F(CursorTransport, AMergeLeavesAPendingEditPending) {
  LoadThree();
  cursor->PreUpdate();
  cursor->Value(u"A", u"edited");
  cursor->ICursor(Table(2, Rows{{u"a3", u"b3"}}, MM_Next, true));
  EXPECT_EQ(cursor->EditMode(), EM_Update);
  // The append moved the position to row 3, so MoveToEditRecord brings it back to the edited row 1
  // before Update.
  cursor->MoveToEditRecord();
  cursor->Update();
  EXPECT_EQ(PackedTexts(*cursor, 0), (Texts{u"edited", u"a1", u"a2", u"a3"}));
}

}  // namespace
}  // namespace dadaz
