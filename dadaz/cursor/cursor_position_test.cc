/*
 * Checks the position queries of Cursor by loading five rows, moving, and reading the result back.
 * The end tests combine the zero-based position with the load state of that end, so a cursor past
 * its rows is at EOF only once the bottom is loaded. The load method and last-block flag of the
 * merged block set that state.
 */
#include <gtest/gtest.h>

#include <climits>

#include "dadaz/cursor/cursor.h"
#include "dadaz/cursor/cursor_test_util.h"

namespace dadaz {
namespace {

using testing::Raised;
using testing::Rows;
using testing::Table;

Rows FiveRows() { return Rows{{u"0"}, {u"1"}, {u"2"}, {u"3"}, {u"4"}}; }

// A new cursor has position 0 and no rows, but neither end counts as loaded, so both end tests
// fail. CurrentRow adds 1 regardless of rows, whereas BeginRow keeps 0 as 0.
TEST(CursorPosition, NewCursorIsNeitherAtAnEndNorLoaded) {
  Cursor cursor;
  EXPECT_FALSE(cursor.IsEOF());
  EXPECT_FALSE(cursor.IsBOF());
  EXPECT_FALSE(cursor.IsLoadOK());
  EXPECT_FALSE(cursor.IsLoadOK(TB_TestUpper));
  EXPECT_FALSE(cursor.IsLoadOK(TB_TestLower));
  EXPECT_EQ(cursor.LoadedRowCount(), 0);
  EXPECT_EQ(cursor.CurrentRow(), 1);
  EXPECT_EQ(cursor.AbsoluteRow(), 1);
  EXPECT_EQ(cursor.BeginRow(), 0);
  EXPECT_EQ(cursor.EndRow(), 0);
  EXPECT_EQ(cursor.EditMode(), EM_None);
}

// The end row is 5. Moving 5 gives position 5, which meets it and reads as row 6; moving 4 stays
// inside as row 5; moving back 2 gives -2, which reads as -1.
TEST(CursorPosition, EndTestsFollowTheLoadedEnds) {
  struct Case {
    const char* name;
    int32_t method;
    bool last;
    int32_t move;  // rows to move forward (negative: backward) from position 0
    bool eof, bof;
    int32_t currentRow;
  } cases[] = {
      {"both ends loaded, past the end", MM_First, true, 5, true, false, 6},
      {"both ends loaded, before the start", MM_First, true, -2, false, true, -1},
      {"inside the rows", MM_First, true, 4, false, false, 5},
      {"bottom not loaded: never EOF", MM_Absolute, false, 0, false, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Cursor cursor;
    cursor.ICursor(Table(1, FiveRows(), c.method, c.last));
    if (c.move > 0) cursor.DBMove(MM_Next, c.move);
    if (c.move < 0) cursor.DBMove(MM_Previous, -c.move);
    EXPECT_EQ(cursor.IsEOF(), c.eof);
    EXPECT_EQ(cursor.IsBOF(), c.bof);
    EXPECT_EQ(cursor.CurrentRow(), c.currentRow);
    EXPECT_EQ(cursor.AbsoluteRow(), c.currentRow);
    EXPECT_EQ(cursor.EndRow(), 5);
    EXPECT_EQ(cursor.LoadedRowCount(), 5);
  }
}

TEST(CursorPosition, IsLoadOKReadsAnyOtherTestBitAsBothEnds) {
  Cursor cursor;
  cursor.ICursor(Table(1, FiveRows(), MM_First, false));  // top loaded, bottom not
  EXPECT_TRUE(cursor.IsLoadOK(TB_TestUpper));
  EXPECT_FALSE(cursor.IsLoadOK(TB_TestLower));
  EXPECT_FALSE(cursor.IsLoadOK(TB_TestAll));
  EXPECT_FALSE(cursor.IsLoadOK(static_cast<TTestBit>(7)));
  // The last-block flag loads the bottom as well, so the values outside the enumeration now report
  // true.
  cursor.ICursor(Table(1, FiveRows(), MM_First, true));
  EXPECT_TRUE(cursor.IsLoadOK(static_cast<TTestBit>(7)));
  EXPECT_TRUE(cursor.IsLoadOK(static_cast<TTestBit>(-1)));
}

// CreateCursor marks both ends loaded, and position 0 with end row 0 satisfies both tests at once.
TEST(CursorPosition, AnEmptyDeclaredCursorIsAtBothEnds) {
  Cursor cursor;
  cursor.CreateCursor(u"A CHAR(1)");
  EXPECT_TRUE(cursor.IsEOF());
  EXPECT_TRUE(cursor.IsBOF());
}

TEST(CursorPosition, MovesBeyondTheLongRangeOverflow) {
  Cursor cursor;
  cursor.ICursor(Table(1, FiveRows(), MM_First, false));
  // Far past the end with no sink to answer: the bottom becomes loaded and the position the end.
  cursor.DBMove(MM_Absolute, INT_MAX);
  EXPECT_EQ(cursor.CurrentRow(), 6);
  EXPECT_TRUE(cursor.IsEOF());

  // The position is 5, and 5 + INT_MAX overflows in the addition itself, before the result could
  // be cut back to the end as in the move above.
  const ErrorInfo moved = Raised([&] { cursor.DBMove(MM_Next, INT_MAX); });
  EXPECT_EQ(moved.Number(), 6);
  EXPECT_EQ(moved.Source(), u"Cursor.DBMove");
  EXPECT_EQ(moved.Description(), u"Overflow(DADAz)");
}

}  // namespace
}  // namespace dadaz
