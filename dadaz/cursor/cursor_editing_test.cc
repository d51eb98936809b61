/*
 * Walks through the row edits of a cursor: opening one with PreInsert or PreUpdate, writing cells,
 * and ending it with Update, Insert or CancelAction, as well as deleting rows. A pending edit
 * lives in a buffer apart from the stored rows, so the tests compare what Value shows with what
 * the store holds once the edit has ended. EndRow and CurrentRow show how the steps move the end
 * and the position, with CurrentRow counting from 1.
 */
#include <gtest/gtest.h>

#include <memory>

#include "dadaz/cursor/cursor.h"
#include "dadaz/cursor/cursor_test_util.h"

namespace dadaz {
namespace {

using testing::PackedTexts;
using testing::Raised;
using testing::Rows;
using testing::Table;
using testing::TextRows;
using Texts = std::vector<String>;

constexpr int32_t kRefused = static_cast<int32_t>(0x800440C8u);

class CursorEditing : public ::testing::Test {
 protected:
  // Texts in column A, both ends loaded, the position on row `position`.
  void Load(std::initializer_list<const char16_t*> texts, int32_t position = 0) {
    cursor.ICursor(Table(1, TextRows(texts)));
    // MM_Absolute counts from 1 while position counts from 0; a position equal to the row count
    // therefore lands on EOF.
    cursor.DBMove(MM_Absolute, position + 1);
  }

  Cursor cursor;
};

TEST_F(CursorEditing, AnInsertAppendsARowThatUpdateFills) {
  // The position starts on the second row to show that a new row goes to the end, not behind the
  // current one.
  Load({u"a", u"b", u"c"}, 1);
  cursor.PreInsert();
  EXPECT_EQ(cursor.EndRow(), 4);
  EXPECT_EQ(cursor.CurrentRow(), 4);
  EXPECT_EQ(cursor.EditMode(), EM_Insert);
  cursor.Value(u"A", u"new");
  EXPECT_EQ(cursor.Value(u"a").AsString(), u"new");
  // Value reads the edit buffer and OldValue the stored cell, which stays Empty until the edit is
  // written.
  EXPECT_TRUE(cursor.OldValue(u"A").IsEmpty());
  cursor.Insert();
  EXPECT_EQ(cursor.EditMode(), EM_None);
  EXPECT_EQ(cursor.OldValue(u"A").AsString(), u"new");
  cursor.DBMove(MM_First);
  EXPECT_EQ(PackedTexts(cursor, 0), (Texts{u"a", u"b", u"c", u"new"}));
}

TEST_F(CursorEditing, InsertingAfterDBCloseStartsAOneRowStoreThatCancelCloses) {
  cursor.CreateCursor(u"A CHAR(5), B NUMBER");
  cursor.DBClose();
  cursor.PreInsert();
  EXPECT_EQ(cursor.LoadedRowCount(), 1);
  EXPECT_TRUE(cursor.IsLoadOK());
  EXPECT_FALSE(cursor.IsEOF());
  cursor.Value(u"B", 4);
  EXPECT_EQ(cursor.Value(u"B").AsCurrency().Scaled(), 40000);
  // This insert created the store, so cancelling closes it again and keeps only the columns; after
  // PreInsert on an existing store it would drop one row.
  cursor.CancelAction();
  EXPECT_FALSE(cursor.IsEOF());
  EXPECT_FALSE(cursor.IsBOF());
  EXPECT_EQ(cursor.LoadedRowCount(), 0);
  EXPECT_EQ(cursor.ColumnCount(), 2);

  cursor.PreInsert();
  cursor.Value(u"A", u"kept");
  cursor.Update();
  EXPECT_EQ(PackedTexts(cursor, 0), (Texts{u"kept"}));
}

TEST_F(CursorEditing, RefusedEditsNameTheirMember) {
  struct Case {
    const char* name;
    void (*setup)(Cursor&);
    void (*member)(Cursor&);
    int32_t number;
    const char16_t* source;
    const char16_t* description;
  } cases[] = {
      {"insert without columns", [](Cursor&) {}, [](Cursor& c) { c.PreInsert(); }, 0x4400, u"Cursor.PreInsert",
       u"無指定 Column 資料不可 Insert Data(PreInsert)"},
      {"update at EOF",
       [](Cursor& c) {
         c.ICursor(Table(1, TextRows({u"a"})));
         c.DBMove(MM_Next);
       },
       [](Cursor& c) { c.PreUpdate(); }, kRefused, u"Cursor.PreUpdate", u"資料在 EOF或 BOF 不可修改(PreUpdate) (PreUpdate)"},
      {"update at BOF",
       [](Cursor& c) {
         c.ICursor(Table(1, TextRows({u"a"})));
         c.DBMove(MM_Previous);
       },
       [](Cursor& c) { c.PreUpdate(); }, kRefused, u"Cursor.PreUpdate", u"資料在 EOF或 BOF 不可修改(PreUpdate) (PreUpdate)"},
      {"update while editing",
       [](Cursor& c) {
         c.ICursor(Table(1, TextRows({u"a"})));
         c.PreUpdate();
       },
       [](Cursor& c) { c.PreUpdate(); }, kRefused, u"Cursor.PreUpdate", u" 資料己在修改模式下 (PreUpdate)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Cursor subject;
    c.setup(subject);
    const TEditMode before = subject.EditMode();
    const ErrorInfo e = Raised([&] { c.member(subject); });
    EXPECT_EQ(e.Number(), c.number);
    EXPECT_EQ(e.Source(), c.source);
    // The text for EOF and BOF already ends in the member's name, which the trap then appends once
    // more, hence the doubled "(PreUpdate)".
    EXPECT_EQ(e.Description(), c.description);
    EXPECT_EQ(subject.EditMode(), before);
  }
}

TEST_F(CursorEditing, UpdateOnAnUndeclaredCursorDoesNothing) {
  cursor.PreUpdate();
  cursor.Update();
  cursor.CancelAction();
  EXPECT_EQ(cursor.EditMode(), EM_None);
  EXPECT_EQ(cursor.LoadedRowCount(), 0);
}

TEST_F(CursorEditing, UpdateWritesTheRowAtTheCurrentPosition) {
  Load({u"a", u"b", u"c"}, 0);
  cursor.PreUpdate();
  cursor.Value(u"A", u"x");
  cursor.DBMove(MM_Next);
  EXPECT_EQ(cursor.Value(u"A").AsString(), u"b");  // only the edited row is shadowed
  cursor.Value(u"A", u"y");                        // still changes the pending edit
  // The buffer goes to row index 1, where the position now is; index 0 was the edited row and
  // keeps "a".
  cursor.Update();
  EXPECT_EQ(PackedTexts(cursor, 0), (Texts{u"a", u"y", u"c"}));

  cursor.PreUpdate();
  cursor.Value(u"A", u"z");
  cursor.DBMove(MM_Next);
  // Without this step the buffer would be written over "c" in the third row.
  cursor.MoveToEditRecord();
  EXPECT_EQ(cursor.CurrentRow(), 2);
  cursor.Update();
  EXPECT_EQ(PackedTexts(cursor, 0), (Texts{u"a", u"z", u"c"}));
}

TEST_F(CursorEditing, CancelDropsAnInsertedRowOrForgetsAnUpdate) {
  Load({u"a"}, 0);
  cursor.PreUpdate();
  cursor.Value(u"A", u"x");
  cursor.CancelAction();
  EXPECT_EQ(cursor.EditMode(), EM_None);
  EXPECT_EQ(cursor.Value(u"A").AsString(), u"a");
  EXPECT_EQ(cursor.CurrentRow(), 1);

  cursor.PreInsert();
  EXPECT_EQ(cursor.EndRow(), 2);
  cursor.CancelAction();
  EXPECT_EQ(cursor.EndRow(), 1);
  EXPECT_EQ(cursor.CurrentRow(), 1);
  EXPECT_EQ(PackedTexts(cursor, 0), (Texts{u"a"}));

  cursor.CancelAction();  // nothing pending: nothing changes
  EXPECT_EQ(cursor.CurrentRow(), 1);
}

TEST_F(CursorEditing, AnotherInsertReplacesThePendingEdit) {
  Load({u"a"}, 0);
  cursor.PreUpdate();
  cursor.Value(u"A", u"lost");
  // PreInsert does not look for an open edit: it starts a new buffer, and "lost" never reaches the
  // first row.
  cursor.PreInsert();
  EXPECT_EQ(cursor.EditMode(), EM_Insert);
  cursor.Value(u"A", u"b");
  cursor.Update();
  EXPECT_EQ(PackedTexts(cursor, 0), (Texts{u"a", u"b"}));
}

TEST_F(CursorEditing, DeleteMovesTheLaterRowsUp) {
  struct Case {
    int32_t position;
    Texts rows;
    int32_t currentRow;
  } cases[] = {
      {2, {u"0", u"1", u"3", u"4"}, 3},
      {4, {u"0", u"1", u"2", u"3"}, 4},
      {5, {u"0", u"1", u"2", u"3"}, 4},  // at EOF the last row is dropped
      {0, {u"1", u"2", u"3", u"4"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    Load({u"0", u"1", u"2", u"3", u"4"}, c.position);
    EXPECT_EQ(cursor.Delete(), 0);
    EXPECT_EQ(cursor.EndRow(), 4);
    // Deleting index 2 of 5 rows leaves the position there, reported as 3; deleting index 4 leaves
    // 4 rows, so the position falls back to index 3, reported as 4.
    EXPECT_EQ(cursor.CurrentRow(), c.currentRow);
    cursor.DBMove(MM_First);
    EXPECT_EQ(PackedTexts(cursor, 0), c.rows);
  }
}

TEST_F(CursorEditing, DeleteWithoutRowsDrivesTheRowCountNegative) {
  cursor.CreateCursor(u"A CHAR(1)");
  EXPECT_EQ(cursor.Delete(), 0);
  // The end drops from 0 to -1 and the position to -2, reported as -1; the second Delete then
  // finds a negative position and raises error 9.
  EXPECT_EQ(cursor.EndRow(), -1);
  EXPECT_EQ(cursor.CurrentRow(), -1);
  EXPECT_EQ(cursor.LoadedRowCount(), 0);
  EXPECT_TRUE(cursor.IsBOF());
  EXPECT_FALSE(cursor.IsEOF());
  const ErrorInfo e = Raised([&] { cursor.Delete(); });
  EXPECT_EQ(e.Number(), 9);
  EXPECT_EQ(e.Source(), u"Cursor.Delete");
}

TEST_F(CursorEditing, DeleteWorksBeyondSixteenBitRowCounts) {
  Rows rows;
  for (int i = 0; i < 40000; ++i) rows.push_back({Variant(i)});
  cursor.ICursor(Table(1, rows, MM_First, true, DT_UID));
  cursor.DBMove(MM_Absolute, 35001);
  cursor.Delete();
  // Rows hold their own index: deleting index 35000 moves 35001 into its place, past the 16-bit
  // limit of 32767.
  EXPECT_EQ(cursor.Value(0).AsLong(), 35001);
  EXPECT_EQ(cursor.EndRow(), 39999);
}

TEST_F(CursorEditing, InsertRaisesTheErrorOfUpdateOnceMore) {
  // An appended block leaves no spare slot, so the end position holds no row to write into.
  cursor.ICursor(Table(1, TextRows({u"a"}), MM_First, false));
  cursor.ICursor(Table(1, TextRows({u"b"}), MM_Next, true));
  cursor.PreUpdate();
  // Two moves from index 0 reach index 2, while the store ends at index 1, so writing the buffer
  // there raises error 9.
  cursor.DBMove(MM_Next, 2);
  ASSERT_TRUE(cursor.IsEOF());
  const ErrorInfo e = Raised([&] { cursor.Insert(); });
  EXPECT_EQ(e.Number(), 9);
  EXPECT_EQ(e.Source(), u"Cursor.Insert");
  EXPECT_EQ(e.Description(), u"Subscript out of range(DADAz)(Cursor.Update)");
}

}  // namespace
}  // namespace dadaz
