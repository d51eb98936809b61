/*
 * Checks how a cursor gets its columns, from a declaration text or from a received column list,
 * and how the members that describe them answer. Each test sets up cursors of its own, feeds them
 * one way or the other and reads back names, types, sizes and indexes. Errors are caught with
 * Raised, so that the source of the outer member and the chain of inner sources in the description
 * can both be compared. Refusals are also checked for what they leave unchanged.
 */
#include <gtest/gtest.h>

#include "dadaz/cursor/cursor.h"
#include "dadaz/cursor/cursor_test_util.h"

namespace dadaz {
namespace {

using testing::Raised;
using testing::Rows;
using testing::Table;

TEST(CursorDeclaration, DeclaresTypedColumnsAndAnEmptyStoreWithBothEndsLoaded) {
  Cursor cursor;
  const Variant list = cursor.CreateCursor(u"A CHAR(10), B NUMBER");
  EXPECT_EQ(cursor.ColumnCount(), 2);
  EXPECT_EQ(cursor.ColumnName(0), u"A");
  EXPECT_EQ(cursor.ColumnName(1), u"B");
  EXPECT_EQ(cursor.ColumnType(0), DT_String);
  EXPECT_EQ(cursor.ColumnType(1), DT_Number);
  EXPECT_EQ(cursor.ColumnSize(0), 10);
  EXPECT_EQ(cursor.ColumnSize(1), 0);

  const Array& entries = list.AsArray();
  // Two columns give upper bound 2: entries 0 and 1 are the columns, entry 2 the closing marker.
  ASSERT_EQ(entries.UBound(), 2);
  EXPECT_EQ(entries(0).AsArray()(0).AsString(), u"A");
  EXPECT_EQ(entries(0).AsArray()(1).AsLong(), DT_String);
  EXPECT_EQ(entries(0).AsArray()(2).AsLong(), 10);
  const Array& marker = entries(2).AsArray();
  EXPECT_TRUE(marker(0).IsEmpty());
  EXPECT_EQ(marker(1).AsInteger(), 0);
  EXPECT_EQ(marker(2).AsInteger(), 0);

  EXPECT_TRUE(cursor.IsEOF());
  EXPECT_TRUE(cursor.IsBOF());
  EXPECT_EQ(cursor.LoadedRowCount(), 0);
  EXPECT_TRUE(cursor.IsLoadOK());
}

TEST(CursorDeclaration, KeywordsAndSizes) {
  struct Case {
    const char16_t* declaration;
    const char16_t* name;
    TDataType type;
    int16_t size;
  } cases[] = {
      {u"a varchar(5)", u"A", DT_String, 5},
      {u"A NUMBER(12)", u"A", DT_Number, 12},
      {u"A UID", u"A", DT_UID, 0},
      {u"Rate currencyrate", u"RATE", DT_CurrencyRate, 0},
      {u"A CHAR(2.5)", u"A", DT_String, 2},  // halves round to even
      {u"A CHAR(3.5)", u"A", DT_String, 4},
      {u"  A CHAR(7)  ", u"A", DT_String, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::U8(c.declaration));
    Cursor cursor;
    cursor.CreateCursor(c.declaration);
    // The expected names are in upper case because ColumnName folds them on reading; the
    // declaration keeps them as written.
    EXPECT_EQ(cursor.ColumnName(0), c.name);
    EXPECT_EQ(cursor.ColumnType(0), c.type);
    EXPECT_EQ(cursor.ColumnSize(0), c.size);
  }
}

TEST(CursorDeclaration, RefusedDeclarationsNameTheColumnDeclaration) {
  struct Case {
    const char16_t* declaration;
    const char16_t* description;
  } cases[] = {
      {u"A CHAR", u"Data Type CHAR,VARCHAR 必須有長度 A CHAR(CreateCursor)"},
      {u"B NUMBER, A CHAR(0) ", u"Data Type CHAR,VARCHAR 必須有長度 A CHAR(0)(CreateCursor)"},
      {u"A CHAR(10", u"DeclareString Error inA CHAR(10(CreateCursor)"},
      {u"A CHAR(1O)", u"DeclareString Error inA CHAR(1O)(CreateCursor)"},
      {u"A CHAR(10)X", u"DeclareString Error inA CHAR(10)X(CreateCursor)"},
      {u"A CHAR()", u"DeclareString Error inA CHAR()(CreateCursor)"},
      {u"A DATE", u"Cursor Data No Define(CreateCursor)"},
      {u"A", u"Cursor Data No Define(CreateCursor)"},
      {u"A char(10), B TEXT", u"Cursor Data No Define(CreateCursor)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::U8(c.declaration));
    Cursor cursor;
    const ErrorInfo e = Raised([&] { cursor.CreateCursor(c.declaration); });
    EXPECT_EQ(e.Number(), static_cast<int32_t>(0x800440C8u));
    // The same number as a signed 32-bit value: 2147762376 - 4294967296 = -2147204920.
    EXPECT_EQ(e.Number(), -2147204920);
    EXPECT_EQ(e.Source(), u"Cursor.CreateCursor");
    EXPECT_EQ(e.Description(), c.description);
  }
}

TEST(CursorDeclaration, RefusedDeclarationLeavesColumnsRowsAndPositionUntouched) {
  Cursor cursor;
  cursor.ICursor(Table(2, Rows{{u"a", u"1"}, {u"b", u"2"}, {u"c", u"3"}}));
  cursor.DBMove(MM_Next);
  // X is read without error and Y then fails for want of a size, so this shows that a late failure
  // changes nothing either.
  Raised([&] { cursor.CreateCursor(u"X NUMBER, Y CHAR"); });
  EXPECT_EQ(cursor.ColumnCount(), 2);
  EXPECT_EQ(cursor.ColumnName(1), u"B");
  EXPECT_EQ(cursor.LoadedRowCount(), 3);
  EXPECT_EQ(cursor.CurrentRow(), 2);
  EXPECT_EQ(cursor.Value(Variant(0)).AsString(), u"b");
}

TEST(CursorDeclaration, RedeclaringEmptiesRowsAndEndsAPendingEdit) {
  Cursor cursor;
  cursor.ICursor(Table(1, Rows{{u"a"}}));
  // The open edit has to go with the old rows, since its buffer was sized for the old columns.
  cursor.PreUpdate();
  cursor.CreateCursor(u"X NUMBER");
  EXPECT_EQ(cursor.EditMode(), EM_None);
  EXPECT_EQ(cursor.LoadedRowCount(), 0);
  EXPECT_EQ(cursor.ColumnName(0), u"X");
  EXPECT_TRUE(cursor.IsEOF());
}

TEST(CursorDeclaration, AnEmptyDeclarationLeavesAnEmptyEntryThatFailsWhenDescribed) {
  Cursor cursor;
  const Variant list = cursor.CreateCursor(u"A CHAR(10), , B UID");
  EXPECT_EQ(cursor.ColumnCount(), 3);
  EXPECT_TRUE(list.AsArray()(1).IsEmpty());
  EXPECT_EQ(cursor.ColumnName(2), u"B");
  EXPECT_EQ(cursor.GetIndexByName(u"a"), 0);
  // The plus sign turns each lambda into a plain function pointer, which gives the list one
  // element type.
  for (auto member : {+[](Cursor& c) { c.ColumnName(1); }, +[](Cursor& c) { c.ColumnType(1); },
                      +[](Cursor& c) { c.ColumnSize(1); }}) {
    const ErrorInfo e = Raised([&] { member(cursor); });
    EXPECT_EQ(e.Number(), 13);
    EXPECT_EQ(e.Description(), u"Type mismatch(DADAz)");
  }
  EXPECT_EQ(Raised([&] { cursor.ColumnName(1); }).Source(), u"Cursor.ColumnName");
  // A search by name passes the empty entry only after a match before it.
  const ErrorInfo e = Raised([&] { cursor.GetIndexByName(u"B"); });
  EXPECT_EQ(e.Source(), u"Cursor.GetIndexByName");
  // Cursor.ColumnName, whose trap raised first, is added to the description, and the outer
  // GetIndexByName becomes the source.
  EXPECT_EQ(e.Description(), u"Type mismatch(DADAz)(Cursor.ColumnName)");
}

TEST(CursorDeclaration, IndexesOutsideTheColumnsAreNoErrors) {
  Cursor cursor;
  EXPECT_EQ(cursor.GetIndexByName(u"A"), -1);
  EXPECT_EQ(cursor.ColumnCount(), 0);
  cursor.CreateCursor(u"A CHAR(1), B NUMBER");
  EXPECT_EQ(cursor.ColumnName(-1), u"");
  EXPECT_EQ(cursor.ColumnName(2), u"");
  // Index 2 holds the closing marker with type 0, but the bounds check answers -1 before reading
  // it.
  EXPECT_EQ(cursor.ColumnType(2), -1);
  EXPECT_EQ(cursor.ColumnType(-1), -1);
  EXPECT_EQ(cursor.ColumnSize(2), 0);
  EXPECT_EQ(cursor.GetIndexByName(u"C"), -1);
}

TEST(CursorColumns, ReceivedColumnListsMayHoldBareNamesAndForeignCase) {
  // Three columns and the closing entry: a bare name, a full descriptor, and one whose name is a
  // number.
  Array list{Variant(u"Note"), Variant(Array{Variant(u"straße"), Variant(0), Variant(8)}),
             Variant(Array{Variant(7), Variant(1), Variant(0)}), Variant()};
  Cursor cursor;
  cursor.ICursor(Variant(Array{Variant(list), Variant(Array::Matrix(3, 0)), testing::BlockState(true, MM_First)}));
  EXPECT_EQ(cursor.ColumnCount(), 3);
  EXPECT_EQ(cursor.ColumnName(0), u"NOTE");
  // A bare name has no type to read and reports -1, while asking for its size is a type mismatch.
  EXPECT_EQ(cursor.ColumnType(0), -1);
  EXPECT_EQ(Raised([&] { cursor.ColumnSize(0); }).Number(), 13);
  EXPECT_EQ(cursor.ColumnName(1), u"STRASSE");
  EXPECT_EQ(cursor.GetIndexByName(u"Strasse"), 1);
  // Both spellings match because the sharp s, small or capital, compares equal to SS.
  EXPECT_EQ(cursor.GetIndexByName(u"STRAẞE"), 1);
  // The number 7 is not accepted as a name, so the column is shown and found as "No Name".
  EXPECT_EQ(cursor.ColumnName(2), u"No Name");
  EXPECT_EQ(cursor.GetIndexByName(u"no name"), 2);
  EXPECT_EQ(cursor.GetIndexByName(u"note"), 0);
}

}  // namespace
}  // namespace dadaz
