/*
 * Checks reading and writing the cells of the current row. Load hands the cursor one row as a
 * transport block. Value, ValueByDefault and SQLValue convert the stored cell by its column's
 * type, OldValue returns it as stored, and a write goes through a separate conversion table into
 * the buffer of an edit begun by PreInsert or PreUpdate, which Update moves to the store. Columns
 * named R_ are written straight to the store unless the row is being edited. A member that passes
 * an error on puts its own name in the source and appends the former source to the description.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string_view>

#include "dadaz/common/convert.h"
#include "dadaz/cursor/cursor.h"
#include "dadaz/cursor/cursor_test_util.h"

namespace dadaz {
namespace {

using testing::ColumnList;
using testing::Raised;
using testing::Row;
using testing::Rows;
using testing::Transport;

constexpr int32_t kValueError = static_cast<int32_t>(0x80040400u);

// A Currency counts ten-thousandths: 15000 is 1.5.
Variant Cur(int64_t scaled) { return Variant(Currency::FromScaled(scaled)); }

// "NAME VARCHAR(20), QTY NUMBER, RATE CURRENCYRATE, ID UID, R_NOTE VARCHAR(9)" with one row, both
// ends loaded and the position on the row.
class CursorCells : public ::testing::Test {
 protected:
  void Load(Row row) {
    const Variant columns = ColumnList({{u"NAME", DT_String, 20},
                                        {u"QTY", DT_Number},
                                        {u"RATE", DT_CurrencyRate},
                                        {u"ID", DT_UID},
                                        {u"R_NOTE", DT_String, 9}});
    // Pads a short row with Empty cells, so a test names just the leading cells it needs and
    // Load({}) gives a row of five Empty ones.
    row.resize(5);
    cursor.ICursor(Transport(columns, Rows{row}));
  }

  // The names must stay in Load's column order and match exactly. An unknown name gives 5, one
  // past the last cell of a five-cell Row.
  static size_t Index(std::u16string_view column) {
    const std::u16string_view names[] = {u"NAME", u"QTY", u"RATE", u"ID", u"R_NOTE"};
    return static_cast<size_t>(std::find(std::begin(names), std::end(names), column) - std::begin(names));
  }

  // Key and expected value (type and content) of one read.
  void ExpectRead(const Variant& key, const Variant& expected) {
    const Variant v = cursor.Value(key);
    EXPECT_EQ(v.Type(), expected.Type()) << testing::U8(TypeName(key)) << " " << testing::U8(CStr(key));
    if (v.Type() == expected.Type() && !v.IsEmpty()) {
      EXPECT_TRUE(VariantEquals(v, expected));
    }
  }

  Cursor cursor;
};

TEST_F(CursorCells, EmptyCellsReadAsTheirTypesZeroOrDefault) {
  Load({});
  ExpectRead(u"NAME", Variant(u""));
  ExpectRead(u"qty", Cur(0));
  ExpectRead(Variant(2), Variant(0.0));
  ExpectRead(u"ID", Variant());
  // A default goes through the column's conversion too: 5 becomes the text 5, and the text 2.5 a
  // Currency of 25000 ten-thousandths. A DT_UID column takes no default and stays Empty.
  EXPECT_EQ(cursor.ValueByDefault(u"NAME", Variant(5)).AsString(), u"5");
  EXPECT_EQ(cursor.ValueByDefault(u"QTY", Variant(u"2.5")).AsCurrency().Scaled(), 25000);
  EXPECT_EQ(cursor.ValueByDefault(u"RATE", Variant(int16_t{3})).AsDouble(), 3.0);
  EXPECT_TRUE(cursor.ValueByDefault(u"ID", Variant(5)).IsEmpty());
}

TEST_F(CursorCells, NullCellsReadLikeEmptyOnes) {
  Load({Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null()});
  ExpectRead(u"NAME", Variant(u""));
  ExpectRead(u"QTY", Cur(0));
  ExpectRead(u"RATE", Variant(0.0));
  ExpectRead(u"ID", Variant());
}

// Text in a numeric column gives its leading number, or 0 when it has none. A Currency keeps four
// decimals, so 1.23456 becomes 12346 ten-thousandths. DT_UID returns a Long or a text as stored.
TEST_F(CursorCells, StoredValuesAreConvertedToTheColumnType) {
  struct Case {
    Variant cell;
    const char16_t* column;
    Variant expected;
  } cases[] = {
      {Variant(7), u"NAME", Variant(u"7")},
      {Variant(-2.5), u"NAME", Variant(u"-2.5")},
      {Cur(15000), u"NAME", Variant(u"1.5")},
      {Variant(u"text"), u"NAME", Variant(u"text")},
      {Variant(u"12.345 units"), u"QTY", Cur(123450)},
      {Variant(u"abc"), u"QTY", Cur(0)},
      {Variant(1.23456), u"QTY", Cur(12346)},
      {Variant(int16_t{4}), u"QTY", Cur(40000)},
      {Variant(u"12.345 units"), u"RATE", Variant(12.345)},
      {Cur(25000), u"RATE", Variant(2.5)},
      {Variant(9), u"ID", Variant(9)},
      {Variant(u"U-1"), u"ID", Variant(u"U-1")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::U8(TypeName(c.cell)) + " in " + testing::U8(c.column));
    cursor.DBClose();
    Row row(5);
    row[Index(c.column)] = c.cell;
    Load(row);
    ExpectRead(c.column, c.expected);
  }
}

// The accepted types differ by column: an Integer is refused for NAME and ID but read as a number
// for QTY, and ID refuses a Double that QTY accepts.
TEST_F(CursorCells, RefusedCellsNameTheirTypeAndColumn) {
  struct Case {
    Variant cell;
    const char16_t* column;
    const char16_t* description;
  } cases[] = {
      {Variant(int16_t{7}), u"NAME", u"資料型態無法換(Integer->DT_String, DT_Date, DT_Time)(NAME Value(Let))"},
      {Variant(true), u"NAME", u"資料型態無法換(Boolean->DT_String, DT_Date, DT_Time)(NAME Value(Let))"},
      {Variant::Bytes({1}), u"NAME", u"資料型態無法換(Byte()->DT_String, DT_Date, DT_Time)(NAME Value(Let))"},
      {Variant(Date::FromSerial(45000)), u"QTY", u"資料型態無法換(Date->DT_Number)(QTY Value(Let))"},
      {Variant(uint8_t{1}), u"QTY", u"資料型態無法換(Byte->DT_Number)(QTY Value(Let))"},
      {Variant(Array{}), u"RATE", u"資料型態無法換(Variant()->DT_CurrencyRate)(RATE Value(Let))"},
      {Variant(1.0), u"ID", u"資料型態無法換(Double->DT_UID)(ID Value(Let))"},
      {Variant(int16_t{1}), u"ID", u"資料型態無法換(Integer->DT_UID)(ID Value(Let))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::U8(c.description));
    cursor.DBClose();
    Row row(5);
    row[Index(c.column)] = c.cell;
    Load(row);
    const ErrorInfo byDefault = Raised([&] { cursor.ValueByDefault(c.column); });
    EXPECT_EQ(byDefault.Number(), kValueError);
    EXPECT_EQ(byDefault.Source(), u"Cursor.ValueByDefault(Get)");
    EXPECT_EQ(byDefault.Description(), c.description);
    // The layers show in the text: ReadCell raises with the source NAME Value(Let), the inner trap
    // moves that into the description and names ValueByDefault, and the outer trap does the same
    // and names Value.
    const ErrorInfo value = Raised([&] { cursor.Value(c.column); });
    EXPECT_EQ(value.Source(), u"Cursor.Value(Get)");
    EXPECT_EQ(value.Description(), String(c.description) + u"(Cursor.ValueByDefault(Get))");
    EXPECT_EQ(Raised([&] { cursor.SQLValue(c.column); }).Source(), u"Cursor.SQLValue(Get)");
  }
}

// The row data ends in a spare column, so the bound is 5 and key 6 is outside. ColumnOfKey tests a
// fractional key against 0 and 5 as it is and rounds afterwards, halves to even, which sends both
// 1.5 and 2.5 to column 2. A key that names no column reads as Empty without an error.
TEST_F(CursorCells, KeysNameColumnsByNumberOrName) {
  Load({Variant(u"n"), Cur(10000), Variant(2.0), Variant(3), Variant(u"r")});
  ExpectRead(Variant(1.5), Variant(2.0));  // rounds to 2
  ExpectRead(Variant(2.5), Variant(2.0));  // halves to even
  ExpectRead(Variant(-0.4), Variant());    // the key itself lies below 0
  ExpectRead(Variant(5.4), Variant());     // beyond the spare column before rounding
  ExpectRead(Cur(5000), Variant(u"n"));    // 0.5 rounds to 0
  ExpectRead(Variant(int16_t{1}), Cur(10000));
  ExpectRead(Variant(5), Variant());  // the spare column reads unconverted: Empty
  ExpectRead(Variant(6), Variant());
  ExpectRead(Variant(-1), Variant());
  ExpectRead(Variant(true), Variant());
  ExpectRead(Variant::Null(), Variant());
  ExpectRead(Variant(), Variant());
  ExpectRead(Variant(u"NOSUCH"), Variant());
  ExpectRead(Variant(u"rate"), Variant(2.0));
}

TEST_F(CursorCells, TheRangeTestSeesTheKeyBeforeRounding) {
  // Row data without a spare column: the store's last column is the last real one.
  Array data = Array::Matrix(1, 1);
  // Columns 0 and 1 are both real here, and row 1 is the spare row. With the bound at 1, key 1.4
  // is refused; under Load's bound of 5 it would round to column 1.
  data(0, 0) = Variant(u"a");
  data(1, 0) = Variant(u"b");
  cursor.ICursor(Variant(Array{ColumnList({{u"A", DT_String, 1}, {u"B", DT_String, 1}}), Variant(data),
                               testing::BlockState(true, MM_First)}));
  ExpectRead(Variant(0.6), Variant(u"b"));
  // A floating key equal to the bound is the last column, in each floating type.
  ExpectRead(Variant(1.0), Variant(u"b"));
  ExpectRead(Variant(1.0f), Variant(u"b"));
  ExpectRead(Cur(10000), Variant(u"b"));
  // So is an integer key, Long or Integer.
  ExpectRead(Variant(1), Variant(u"b"));
  ExpectRead(Variant(int16_t{1}), Variant(u"b"));
  ExpectRead(Variant(1.4), Variant());  // would round to 1, but lies beyond the bound 1
  ExpectRead(Variant(2), Variant());
}

// Each quote is doubled, but no enclosing quotes are added; a value that is no text comes back as
// Value gives it.
TEST_F(CursorCells, SQLValueDoublesSingleQuotesOfTexts) {
  Load({Variant(u"O'Brien's"), Cur(12345)});
  EXPECT_EQ(cursor.SQLValue(u"NAME").AsString(), u"O''Brien''s");
  EXPECT_EQ(cursor.SQLValue(u"QTY").AsCurrency().Scaled(), 12345);
  cursor.PreUpdate();
  cursor.Value(u"NAME", u"plain");
  EXPECT_EQ(cursor.SQLValue(u"NAME").AsString(), u"plain");
}

// A number written to a text column keeps a leading place for its sign, so 5 is stored as a space
// and 5, while reading a stored Long 7 gives no space.
TEST_F(CursorCells, WritesGoToThePendingEditConvertedByTheWriteTable) {
  Load({});
  cursor.PreInsert();
  struct Case {
    const char16_t* column;
    Variant value;
    Variant stored;  // as OldValue cannot see it, read through Value's edit buffer view via Pack
  } cases[] = {
      {u"NAME", Variant(5), Variant(u" 5")},
      {u"NAME", Variant(-3.5), Variant(u"-3.5")},
      {u"NAME", Variant::Null(), Variant(u"")},
      {u"QTY", Variant(u"3.5"), Cur(35000)},
      {u"QTY", Variant(u"2 boxes"), Cur(20000)},
      {u"QTY", Variant(), Cur(0)},
      {u"RATE", Variant(u"1.25"), Variant(1.25)},
      {u"RATE", Cur(5000), Variant(0.5)},
      {u"ID", Variant(u"12"), Variant(12)},
      {u"ID", Variant(int16_t{4}), Variant(4)},
      {u"ID", Variant(), Variant()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::U8(c.column) + " = " + testing::U8(TypeName(c.value)));
    cursor.Value(c.column, c.value);
    // Pack shows the buffer's cell as stored. Value would convert it again on reading, which could
    // hide a wrong stored type: a Long 5 in NAME would read as text as well.
    const Variant packed = cursor.Pack(1);
    const Variant& cell = packed.AsArray()(1).AsArray()(cursor.GetIndexByName(c.column), 0);
    ASSERT_EQ(cell.Type(), c.stored.Type());
    if (!cell.IsEmpty()) {
      EXPECT_TRUE(VariantEquals(cell, c.stored));
    }
  }
}

TEST_F(CursorCells, RefusedWritesLeaveTheBufferAsItWas) {
  Load({});
  cursor.PreInsert();
  // WriteCell converts into a local value and moves it into the buffer on success alone, so a
  // failed conversion leaves these three values in place.
  cursor.Value(u"NAME", u"kept");
  cursor.Value(u"RATE", 2.0);
  cursor.Value(u"ID", 7);
  // Failures come in two kinds: a type outside the write table gives kValueError, and a text that
  // cannot be converted gives 13 or 6. 3000000000 exceeds the Long maximum of 2147483647, hence
  // the overflow.
  struct Case {
    const char16_t* column;
    Variant value;
    int32_t number;
    const char16_t* description;
  } cases[] = {
      {u"NAME", Variant(int16_t{5}), kValueError, u"資料型態無法換(Integer->DT_String, DT_Date, DT_Time)(Value(Let))"},
      {u"NAME", Variant(Date::FromSerial(1)), kValueError,
       u"資料型態無法換(Date->DT_String, DT_Date, DT_Time)(Value(Let))"},
      {u"QTY", Variant(false), kValueError, u"資料型態無法換(Boolean->DT_Number)(Value(Let))"},
      {u"RATE", Variant(u"abc"), 13, u"Type mismatch(DADAz)"},
      {u"ID", Variant::Null(), kValueError, u"資料型態無法換(Null->DT_UID)(Value(Let))"},
      {u"ID", Variant(2.0), kValueError, u"資料型態無法換(Double->DT_UID)(Value(Let))"},
      {u"ID", Variant(u"x"), 13, u"Type mismatch(DADAz)"},
      {u"ID", Variant(u"3000000000"), 6, u"Overflow(DADAz)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::U8(c.description));
    const ErrorInfo e = Raised([&] { cursor.Value(c.column, c.value); });
    EXPECT_EQ(e.Number(), c.number);
    EXPECT_EQ(e.Source(), u"Cursor.Value(Let)");
    EXPECT_EQ(e.Description(), c.description);
  }
  EXPECT_EQ(cursor.Value(u"NAME").AsString(), u"kept");
  EXPECT_EQ(cursor.Value(u"RATE").AsDouble(), 2.0);
  EXPECT_EQ(cursor.Value(u"ID").AsLong(), 7);
}

TEST_F(CursorCells, WritesOutsideAnEditAreIgnoredExceptDirectColumns) {
  Load({Variant(u"old")});
  // Without a pending edit the write is dropped silently, with no error to show it.
  cursor.Value(u"NAME", u"x");
  EXPECT_EQ(cursor.Value(u"NAME").AsString(), u"old");
  // "R_" columns take the value unconverted, straight into the row store.
  cursor.Value(u"r_note", 1);
  // OldValue returns the cell unconverted, so a Long here proves that nothing converted it to the
  // column's text type.
  EXPECT_EQ(cursor.OldValue(u"R_NOTE").AsLong(), 1);
  EXPECT_EQ(cursor.Value(u"R_NOTE").AsString(), u"1");
  // The spare column is reachable by number but has no type: it stores nothing.
  cursor.PreUpdate();
  cursor.Value(5, 1);
  EXPECT_TRUE(cursor.Value(5).IsEmpty());
  // While the row is edited, an "R_" write is an ordinary, converted write into the buffer.
  cursor.Value(u"R_NOTE", 2);
  EXPECT_EQ(cursor.Value(u"R_NOTE").AsString(), u" 2");
  EXPECT_EQ(cursor.OldValue(u"R_NOTE").AsLong(), 1);
}

TEST_F(CursorCells, OldValueShowsTheRowBeforeThePendingUpdate) {
  Load({Variant(u"a"), Cur(10000)});
  cursor.PreUpdate();
  cursor.Value(u"QTY", 2);
  EXPECT_EQ(cursor.Value(u"QTY").AsCurrency().Scaled(), 20000);
  EXPECT_EQ(cursor.OldValue(u"QTY").AsCurrency().Scaled(), 10000);
  EXPECT_TRUE(cursor.OldValue(u"NOSUCH").IsEmpty());
  cursor.Update();
  EXPECT_EQ(cursor.OldValue(u"QTY").AsCurrency().Scaled(), 20000);
}

TEST_F(CursorCells, NothingIsReadOrWrittenAtEitherEndOrWithoutRows) {
  Cursor undeclared;
  EXPECT_TRUE(undeclared.Value(0).IsEmpty());
  EXPECT_TRUE(undeclared.OldValue(0).IsEmpty());
  undeclared.Value(0, 1);

  Load({Variant(u"a")});
  cursor.DBMove(MM_Next);
  ASSERT_TRUE(cursor.IsEOF());
  // WriteCell tests for the end before it looks at the R_ prefix, so the direct write is dropped
  // too. Reading R_NOTE after moving back shows that it did not land in the last row.
  cursor.Value(u"R_NOTE", 1);
  EXPECT_TRUE(cursor.Value(u"NAME").IsEmpty());
  EXPECT_TRUE(cursor.OldValue(u"NAME").IsEmpty());
  EXPECT_TRUE(cursor.SQLValue(u"NAME").IsEmpty());
  cursor.DBMove(MM_First);
  EXPECT_TRUE(cursor.OldValue(u"R_NOTE").IsEmpty());
}

TEST_F(CursorCells, BlobColumnsHoldBytesOrText) {
  Array list{Variant(Array{Variant(u"B"), Variant(DT_Blob), Variant(0)}),
             Variant(Array{Variant(u"L"), Variant(DT_LongBlob), Variant(0)}),
             Variant(Array{Variant(u"X"), Variant(7), Variant(0)}), Variant()};
  cursor.ICursor(Transport(Variant(list), Rows{{Variant(), Variant::Bytes({1, 2}), Variant(int16_t{3})}}));
  EXPECT_EQ(cursor.Value(u"B").AsBytes(), std::vector<uint8_t>{0});
  EXPECT_EQ(cursor.Value(u"L").AsBytes(), (std::vector<uint8_t>{1, 2}));
  EXPECT_EQ(cursor.Value(u"X").AsInteger(), 3);  // a type without conversion reads unchanged
  cursor.PreUpdate();
  // Null is stored as an empty text, so the column then reads as a String where it gave bytes
  // before.
  cursor.Value(u"B", Variant::Null());
  EXPECT_EQ(cursor.Value(u"B").AsString(), u"");
  // A type without conversion neither stores nor refuses a write: WriteConverted returns false
  // with an empty refusal, and the cell keeps 3.
  cursor.Value(u"X", u"ignored");
  EXPECT_EQ(cursor.Value(u"X").AsInteger(), 3);
  EXPECT_EQ(Raised([&] { cursor.Value(u"B", 1); }).Description(),
            u"資料型態無法換(Long->DT_String, DT_Date, DT_Time)(Value(Let))");
}

TEST_F(CursorCells, AColumnWhoseTypeCannotBeReadFailsAsColumnTypeDoes) {
  // Entry 1 is Empty and entry 2 carries a type that is no number: reading or writing either by
  // number fails where ColumnType fails, and says so.
  Array list{Variant(Array{Variant(u"A"), Variant(DT_String), Variant(4)}), Variant(),
             Variant(Array{Variant(u"C"), Variant(u"text"), Variant(0)}), Variant()};
  // The load succeeds with such entries; the fault surfaces when a cell's type is needed.
  cursor.ICursor(Variant(
      Array{Variant(list), testing::RowData(3, Rows{{u"a", u"b", u"c"}}), testing::BlockState(true, MM_First)}));
  cursor.PreUpdate();
  for (int32_t column : {1, 2}) {
    SCOPED_TRACE(column);
    const ErrorInfo read = Raised([&] { cursor.Value(column); });
    EXPECT_EQ(read.Number(), 13);
    // The read passes the ValueByDefault trap inside Value, so its text has one name more than the
    // write's, which has only the Value(Let) trap around WriteCell.
    EXPECT_EQ(read.Description(), u"Type mismatch(DADAz)(Cursor.ColumnType)(Cursor.ValueByDefault(Get))");
    const ErrorInfo write = Raised([&] { cursor.Value(column, u"x"); });
    EXPECT_EQ(write.Source(), u"Cursor.Value(Let)");
    EXPECT_EQ(write.Description(), u"Type mismatch(DADAz)(Cursor.ColumnType)");
  }
}

TEST_F(CursorCells, ARowBeforePositionZeroCannotBeRead) {
  // An appended block leaves the position on the row before it: -1 when nothing was loaded.
  const Variant columns = ColumnList({{u"NAME", DT_String, 5}});
  cursor.ICursor(Transport(columns, Rows{}, MM_Next, false));
  cursor.ICursor(Transport(columns, Rows{{u"a"}}, MM_Next, false));
  // CurrentRow is the position plus 1, so 0 means position -1. IsBOF is false there, so the read
  // does not return Empty as it does at the start, but runs into ReadCell's test for a negative
  // position, which raises error 9.
  ASSERT_EQ(cursor.CurrentRow(), 0);
  ASSERT_FALSE(cursor.IsBOF());
  const ErrorInfo e = Raised([&] { cursor.Value(u"NAME"); });
  EXPECT_EQ(e.Number(), 9);
  EXPECT_EQ(e.Description(), u"Subscript out of range(DADAz)(Cursor.ValueByDefault(Get))");
}

}  // namespace
}  // namespace dadaz
