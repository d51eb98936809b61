/*
 * Drives Cursor::DBMove against test sinks and checks where the position ends, which blocks were
 * asked for and which merges were announced. The fixture advises a ScriptedSink whose Answers feed
 * the cursor and whose Requests and Changes log the traffic; LoadFive clears both logs, so the
 * assertions after it see just the move under test. The paged tests use a BlockServer over
 * Numbered rows instead, where each value equals its zero-based row index. CurrentRow is
 * one-based, so position 0 reads as 1.
 */
#include <gtest/gtest.h>

#include <climits>
#include <memory>

#include "dadaz/cursor/cursor.h"
#include "dadaz/cursor/cursor_test_util.h"
#include "dadaz/services/class_registry.h"

namespace dadaz {
namespace {

using testing::BlockServer;
using testing::ColumnList;
using testing::Raised;
using testing::Rows;
using testing::ScriptedSink;
using testing::Table;
using testing::TextRows;
using Methods = std::vector<TMoveMethod>;

Rows Numbered(int32_t n) {
  Rows rows;
  for (int32_t i = 0; i < n; ++i) rows.push_back({Variant(i)});
  return rows;
}

// Registers a counting "DADAz.Cursor" factory for the life of the object, then the real one again.
class CountingCursorClass {
 public:
  // With fail set, the factory still counts the call but returns null, which makes the creation
  // itself raise an error.
  explicit CountingCursorClass(bool fail = false) {
    RegisterClass(u"DADAz.Cursor", [this, fail]() -> ObjectRef {
      ++Created;
      if (fail) return nullptr;
      return std::make_shared<Cursor>();
    });
  }
  // The registered factory holds a pointer to this object, so it has to be replaced before the
  // object goes; a later creation would otherwise count into a dead Created.
  ~CountingCursorClass() {
    RegisterClass(u"DADAz.Cursor", [] { return std::make_shared<Cursor>(); });
  }
  int Created = 0;
};

class CursorNavigation : public ::testing::Test {
 protected:
  void SetUp() override { cursor->Advise(sink); }

  // Five rows "0" to "4" merged with method and last-block flag, then moved to position.
  void LoadFive(int32_t method, bool last, int32_t position) {
    cursor->ICursor(Table(1, TextRows({u"0", u"1", u"2", u"3", u"4"}), method, last));
    // position is zero-based while MM_Absolute takes a one-based row, so position 4 is reached as
    // row 5.
    cursor->DBMove(MM_Absolute, position + 1);
    sink->Requests.clear();
    sink->Changes.clear();
  }

  std::shared_ptr<Cursor> cursor = std::make_shared<Cursor>();
  std::shared_ptr<ScriptedSink> sink = std::make_shared<ScriptedSink>();
};

TEST_F(CursorNavigation, AnUndeclaredCursorFetchesOnlyAFirstOrLastBlock) {
  EXPECT_FALSE(cursor->DBMove(MM_Next));
  EXPECT_FALSE(cursor->DBMove(MM_Absolute, 3));
  EXPECT_TRUE(sink->Requests.empty());

  // An Empty answer to MM_Last marks the top, not the bottom, as loaded.
  EXPECT_FALSE(cursor->DBMove(MM_Last));
  EXPECT_EQ(sink->Requests, Methods{MM_Last});
  EXPECT_TRUE(cursor->IsBOF());
  EXPECT_FALSE(cursor->IsEOF());

  // Here the sink has a block to give: its two rows are merged, the merge is announced once as
  // MM_First, and the position is the first row.
  Cursor other;
  auto answering = std::make_shared<ScriptedSink>();
  answering->Answers.push_back(Table(1, TextRows({u"x", u"y"}), MM_First, false));
  other.Advise(answering);
  other.DBMove(MM_First);
  EXPECT_EQ(answering->Changes, Methods{MM_First});
  EXPECT_EQ(other.LoadedRowCount(), 2);
  EXPECT_EQ(other.CurrentRow(), 1);
}

TEST_F(CursorNavigation, MovesWithinLoadedRowsWithBothEndsLoaded) {
  // from is a zero-based position and currentRow the one-based result. Next by 3 from 4 gives 7,
  // which is cut back to the end position 5 and reads as 6. Previous by 3 from 1 gives -2, which
  // is not cut back and reads as -1.
  struct Case {
    const char* name;
    int32_t from;
    TMoveMethod method;
    int32_t num;
    int32_t currentRow;
    bool eof, bof;
  } cases[] = {
      {"next from the last row", 4, MM_Next, 1, 6, true, false},
      {"three past the last row", 4, MM_Next, 3, 6, true, false},
      {"previous stays negative", 1, MM_Previous, 3, -1, false, true},
      {"first", 3, MM_First, 1, 1, false, false},
      {"last", 0, MM_Last, 1, 5, false, false},
      {"absolute row 3", 0, MM_Absolute, 3, 3, false, false},
      {"unknown method keeps the position", 2, static_cast<TMoveMethod>(7), 1, 3, false, false},
      {"negative method keeps the position", 2, static_cast<TMoveMethod>(-1), 1, 3, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Merging an MM_First block replaces the rows, so no case inherits the position of the one
    // before it.
    LoadFive(MM_First, true, c.from);
    EXPECT_FALSE(cursor->DBMove(c.method, c.num));
    EXPECT_EQ(cursor->CurrentRow(), c.currentRow);
    EXPECT_EQ(cursor->IsEOF(), c.eof);
    EXPECT_EQ(cursor->IsBOF(), c.bof);
    EXPECT_TRUE(sink->Requests.empty());
  }
}

// The last row of no rows is position 0 - 1 = -1. That reads as row 0 and counts as BOF because
// CreateCursor leaves the top loaded, and with both ends loaded there is nothing to ask the sink
// for.
TEST_F(CursorNavigation, LastOfAnEmptyLoadedCursorLeavesThePositionBeforeTheStart) {
  cursor->CreateCursor(u"A CHAR(1)");
  cursor->DBMove(MM_Last);
  EXPECT_EQ(cursor->CurrentRow(), 0);
  EXPECT_TRUE(cursor->IsBOF());
  EXPECT_TRUE(sink->Requests.empty());
}

// No answer is queued, so each request comes back Empty and marks its own end as loaded. Absolute
// row 0 is position -1, which asks for the previous block and then returns to position 0. Next by
// 9 passes the end, asks for the next block and stops at position 5, row 6. MM_Last stays on row 1
// instead of going to the fifth row.
TEST_F(CursorNavigation, EmptyAnswersMarkTheEndThatWasAskedFor) {
  struct Case {
    const char* name;
    int32_t method;  // of the loaded block: MM_Absolute leaves both ends open
    TMoveMethod move;
    int32_t num;
    Methods requests;
    int32_t currentRow;
    bool top, bottom;
  } cases[] = {
      {"first with the top open", MM_Absolute, MM_First, 1, {MM_First}, 1, true, false},
      {"last with the bottom open", MM_Absolute, MM_Last, 1, {MM_Last}, 1, false, true},
      {"before the start", MM_Absolute, MM_Absolute, 0, {MM_Previous}, 1, true, false},
      {"past the end", MM_Absolute, MM_Next, 9, {MM_Next}, 6, false, true},
      {"unknown method inside the rows", MM_Absolute, static_cast<TMoveMethod>(7), 1, {}, 1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadFive(c.method, false, 0);
    cursor->DBMove(c.move, c.num);
    EXPECT_EQ(sink->Requests, c.requests);
    EXPECT_EQ(cursor->CurrentRow(), c.currentRow);
    EXPECT_EQ(cursor->IsLoadOK(TB_TestUpper), c.top);
    EXPECT_EQ(cursor->IsLoadOK(TB_TestLower), c.bottom);
    // An Empty answer has nothing to merge, so no change is announced.
    EXPECT_TRUE(sink->Changes.empty());
  }
}

// The need for a block is judged by the position after the move, not by the method. Method 7 moves
// nothing, yet position 0 is already past zero rows while the bottom is still open.
TEST_F(CursorNavigation, AnyMethodLeavingTheRowsPastTheEndAsksForTheNextBlock) {
  const Variant columns = ColumnList({{u"A", DT_String, 1}});
  cursor->ICursor(testing::Transport(columns, Rows{}, MM_Next, false));  // declared, no rows, 0 >= 0
  cursor->DBMove(static_cast<TMoveMethod>(7));
  EXPECT_EQ(sink->Requests, Methods{MM_Next});
}

// The answer has columns but no rows, unlike an Empty one. The block is counted in a scratch
// cursor first, and a count of zero marks the top loaded, skips the merge and puts the position
// back from -1 to 0.
TEST_F(CursorNavigation, ARowlessPreviousBlockLoadsTheTopWithoutMerging) {
  LoadFive(MM_Absolute, false, 0);
  sink->Answers.push_back(Table(1, Rows{}, MM_Previous, false));
  CountingCursorClass scratch;
  cursor->DBMove(MM_Previous);
  EXPECT_EQ(scratch.Created, 1);
  EXPECT_EQ(sink->Requests, Methods{MM_Previous});
  EXPECT_TRUE(sink->Changes.empty());
  EXPECT_TRUE(cursor->IsLoadOK(TB_TestUpper));
  EXPECT_EQ(cursor->CurrentRow(), 1);
}

TEST_F(CursorNavigation, AMoveEndsWhereTheMergeLeavesThePosition) {
  // Absolute row 8 from a first block of three: the appended block leaves the position on the
  // row that was last before it, and no further block is asked for.
  auto server = std::make_shared<BlockServer>(ColumnList({{u"N", DT_UID}}), Numbered(10), 3);
  Cursor paged;
  paged.Advise(server);
  paged.DBMove(MM_First);
  paged.DBMove(MM_Absolute, 8);
  // MM_First loads rows 0 to 2. Row 8 is position 7, past the end 3, so one more block brings the
  // count to 6 and the position rests on 2, the old last row.
  EXPECT_EQ(server->Requests, 2);
  EXPECT_EQ(paged.CurrentRow(), 3);
  EXPECT_EQ(paged.LoadedRowCount(), 6);
}

// The walk gives 13 values for 10 rows, because the moves that load the second, third and fourth
// block stay on 2, 5 and 8. The fourth block holds one row and marks the bottom loaded, so the end
// is reached without a fifth request.
TEST_F(CursorNavigation, WalkingForwardVisitsTheRowBeforeEachBlockTwice) {
  auto server = std::make_shared<BlockServer>(ColumnList({{u"N", DT_UID}}), Numbered(10), 3);
  Cursor paged;
  paged.Advise(server);
  std::vector<int32_t> seen;
  for (paged.DBMove(MM_First); !paged.IsEOF(); paged.DBMove(MM_Next)) seen.push_back(paged.Value(u"n").AsLong());
  EXPECT_EQ(seen, (std::vector<int32_t>{0, 1, 2, 2, 3, 4, 5, 5, 6, 7, 8, 8, 9}));
  EXPECT_EQ(server->Requests, 4);
  EXPECT_EQ(paged.LoadedRowCount(), 10);
  EXPECT_EQ(paged.CurrentRow(), 11);
}

// Prepending shifts the loaded rows, so the position has to move by the size of the new block:
// with 4 to 6 put in front, value 7 goes from position 0 to 3 and is seen again. MM_Last needs no
// count, which leaves three scratch cursors for four requests.
TEST_F(CursorNavigation, WalkingBackwardCountsEachBlockInAScratchCursor) {
  CountingCursorClass scratch;
  auto server = std::make_shared<BlockServer>(ColumnList({{u"N", DT_UID}}), Numbered(10), 3);
  Cursor paged;
  paged.Advise(server);
  std::vector<int32_t> seen;
  for (paged.DBMove(MM_Last); !paged.IsBOF(); paged.DBMove(MM_Previous)) seen.push_back(paged.Value(u"N").AsLong());
  EXPECT_EQ(seen, (std::vector<int32_t>{9, 8, 7, 7, 6, 5, 4, 4, 3, 2, 1, 1, 0}));
  EXPECT_EQ(server->Requests, 4);
  EXPECT_EQ(scratch.Created, 3);
  EXPECT_EQ(paged.CurrentRow(), 0);
}

// The move asks for the next block, but the answer is marked MM_First, so its single row replaces
// the five loaded ones instead of following them.
TEST_F(CursorNavigation, TheMergeFollowsTheAnswersLoadMethodNotTheRequest) {
  LoadFive(MM_First, false, 4);
  sink->Answers.push_back(Table(1, TextRows({u"new"}), MM_First, true));
  cursor->DBMove(MM_Next);
  EXPECT_EQ(sink->Requests, Methods{MM_Next});
  EXPECT_EQ(sink->Changes, Methods{MM_First});
  EXPECT_EQ(cursor->LoadedRowCount(), 1);
  EXPECT_EQ(cursor->Value(0).AsString(), u"new");
}

TEST_F(CursorNavigation, FailuresInsideAMoveAreRaisedUnderDBMove) {
  LoadFive(MM_First, false, 4);
  // The state array of this block has one element, unlike a full block state, and the merge fails
  // on a subscript. The trap of DBMove becomes the Source, while the inner ICursor trap survives
  // in the description.
  sink->Answers.push_back(Variant(Array{ColumnList({{u"A"}}), testing::RowData(1, {}), Variant(Array{true})}));
  const ErrorInfo merge = Raised([&] { cursor->DBMove(MM_Next); });
  EXPECT_EQ(merge.Number(), 9);
  EXPECT_EQ(merge.Source(), u"Cursor.DBMove");
  EXPECT_EQ(merge.Description(), u"Subscript out of range(DADAz)(Cursor.ICursor(Let))");

  // Previous subtracts its count, and a position of 0 or more minus INT_MIN exceeds the 32-bit
  // range; Absolute turns row n into position n - 1, and INT_MIN - 1 falls below it. The unary
  // plus turns both lambdas into function pointers, so that they share the one type the list
  // needs.
  for (auto move : {+[](Cursor& c) { c.DBMove(MM_Previous, INT_MIN); },
                    +[](Cursor& c) { c.DBMove(MM_Absolute, INT_MIN); }}) {
    const ErrorInfo overflow = Raised([&] { move(*cursor); });
    EXPECT_EQ(overflow.Number(), 6);
    EXPECT_EQ(overflow.Source(), u"Cursor.DBMove");
  }

  LoadFive(MM_Absolute, false, 0);
  // Moving before the first row with the top open needs a scratch cursor, so a factory that
  // returns null surfaces as creation error 429.
  CountingCursorClass broken(/*fail=*/true);
  const ErrorInfo create = Raised([&] { cursor->DBMove(MM_Previous); });
  EXPECT_EQ(create.Number(), 429);
  EXPECT_EQ(create.Source(), u"Cursor.DBMove");
}

// Closing also drops the pending edit, resets the position to 0 and opens both ends again, which
// is why neither EOF nor BOF holds although there are no rows.
TEST_F(CursorNavigation, DBCloseEmptiesRowsButKeepsTheColumns) {
  LoadFive(MM_First, true, 2);
  cursor->PreUpdate();
  EXPECT_FALSE(cursor->DBClose());
  EXPECT_EQ(cursor->LoadedRowCount(), 0);
  EXPECT_FALSE(cursor->IsEOF());
  EXPECT_FALSE(cursor->IsBOF());
  EXPECT_FALSE(cursor->IsLoadOK(TB_TestUpper));
  EXPECT_EQ(cursor->EditMode(), EM_None);
  EXPECT_EQ(cursor->CurrentRow(), 1);
  EXPECT_EQ(cursor->ColumnCount(), 1);
  EXPECT_EQ(cursor->ColumnName(0), u"A");
  // Reading a value with no rows gives Empty instead of raising a subscript error.
  EXPECT_TRUE(cursor->Value(0).IsEmpty());
  // Element 1 of the packed array holds the rows; an upper bound of 0 in its second dimension is a
  // single slot.
  EXPECT_TRUE(cursor->Pack().AsArray()(1).AsArray().UBound(2) == 0);
  cursor->DBMove(MM_Next);  // undeclared again: no request
  EXPECT_TRUE(sink->Requests.empty());
}

}  // namespace
}  // namespace dadaz
