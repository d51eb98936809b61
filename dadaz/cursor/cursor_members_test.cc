/*
 * Checks the late-bound side of Cursor: the member table itself and calls made through it by name
 * or dispatch id. The first tests compare names, kinds, ids and parameter flags with the expected
 * interface, because late-bound callers depend on them without a compiler to notice a change. The
 * last test drives one cursor through its life, from declaring columns over loading, moving and
 * editing to closing. Its steps build on each other, so their order matters.
 */
#include <gtest/gtest.h>

#include <memory>

#include "dadaz/common/convert.h"
#include "dadaz/cursor/cursor.h"
#include "dadaz/cursor/cursor_test_util.h"
#include "dadaz/services/class_registry.h"

namespace dadaz {
namespace {

using testing::Raised;
using testing::Table;
using testing::TextRows;

TEST(CursorMembers, TheInterfaceHasItsDispatchIdsAndFlags) {
  // hidden and uiDefault default to false, so a row names them only where a member differs.
  struct Case {
    const char16_t* name;
    CallKind kind;
    int32_t dispId;
    bool hidden = false;
    bool uiDefault = false;
  } cases[] = {
      {u"EOF", CallKind::Method, 0x60030004},
      {u"BOF", CallKind::Method, 0x60030005},
      {u"IsLoadOK", CallKind::Method, 0x60030006},
      {u"LoadedRowCount", CallKind::Method, 0x60030007},
      {u"CurrentRow", CallKind::Method, 0x60030008},
      {u"AbsoluteRow", CallKind::Method, 0x60030009},
      {u"BeginRow", CallKind::Method, 0x6003000A, true},
      {u"EndRow", CallKind::Method, 0x6003000B, true},
      {u"EditMode", CallKind::Method, 0x6003000C},
      {u"Find", CallKind::Method, 0x6003000D},
      {u"ValueByDefault", CallKind::PropertyGet, 0x68030003, true},
      {u"OldValue", CallKind::PropertyGet, 0x68030002},
      {u"GetIndexByName", CallKind::Method, 0x6003000E},
      {u"Value", CallKind::PropertyGet, 0x68030001, false, true},
      {u"SQLValue", CallKind::PropertyGet, 0x68030000},
      {u"Value", CallKind::PropertyLet, 0x68030001, false, true},
      {u"ColumnName", CallKind::Method, 0x6003000F},
      {u"ColumnCount", CallKind::Method, 0x60030010},
      {u"DBMove", CallKind::Method, 0x60030014},
      {u"Pack", CallKind::Method, 0x60030016},
      {u"CreateCursor", CallKind::Method, 0x60030017},
      {u"ColumnType", CallKind::Method, 0x60030018},
      {u"ColumnSize", CallKind::Method, 0x60030019},
      {u"PreInsert", CallKind::Method, 0x6003001A},
      {u"PreUpdate", CallKind::Method, 0x6003001B},
      {u"CancelAction", CallKind::Method, 0x6003001C},
      {u"Insert", CallKind::Method, 0x6003001D},
      {u"Update", CallKind::Method, 0x6003001E},
      {u"ICursor", CallKind::PropertyGet, 0},
      {u"ICursor", CallKind::PropertyLet, 0},
      {u"Delete", CallKind::Method, 0x6003001F},
      {u"GetValueList", CallKind::Method, 0x60030020},
      {u"MoveToEditRecord", CallKind::Method, 0x60030021},
      {u"DBClose", CallKind::Method, 0x60030022},
  };
  Cursor cursor;
  const MemberTable* table = cursor.Members();
  ASSERT_NE(table, nullptr);
  // The loop below finds a member that is missing from the table; this count finds one that was
  // added to the table without a case here.
  EXPECT_EQ(table->Members().size(), std::size(cases));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::U8(c.name));
    const MemberInfo* m = table->Find(c.name, c.kind);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Kind, c.kind);
    EXPECT_EQ(m->DispId, c.dispId);
    EXPECT_EQ(m->Hidden, c.hidden);
    EXPECT_EQ(m->UiDefault, c.uiDefault);
    // The lookup by id must end at the very same entry as the lookup by name. For ids shared by a
    // getter and a setter, such as 0 for ICursor, only the kind separates the two.
    EXPECT_EQ(table->Find(c.dispId, c.kind), m);
  }
}

TEST(CursorMembers, ParametersArePassedByReferenceOrOptionallyAsDeclared) {
  Cursor cursor;
  const MemberTable* table = cursor.Members();
  // Yields a copy of the parameter list, as the lambda returns by value.
  auto params = [&](const char16_t* name) { return table->Find(name, CallKind::Method)->Params; };
  EXPECT_TRUE(params(u"IsLoadOK")[0].ByRef);
  EXPECT_TRUE(params(u"IsLoadOK")[0].Optional);
  EXPECT_TRUE(params(u"Pack")[0].ByRef);
  EXPECT_TRUE(params(u"CreateCursor")[0].ByRef);
  EXPECT_TRUE(params(u"ColumnType")[0].ByRef);
  EXPECT_TRUE(params(u"ColumnSize")[0].ByRef);
  // ColumnName takes its index by value, although ColumnType and ColumnSize take theirs by
  // reference; the difference belongs to the interface.
  EXPECT_FALSE(params(u"ColumnName")[0].ByRef);
  EXPECT_TRUE(params(u"Find")[2].Optional);
  EXPECT_FALSE(params(u"Find")[1].Optional);
  EXPECT_TRUE(params(u"DBMove")[1].Optional);
}

TEST(CursorMembers, TheClassIsCreatableByItsProgramIdentifier) {
  // The identifier is written in lower case here and as "DADAz.Cursor" below; both must find the
  // class. TypeName reports the bare class name, not this identifier.
  const ObjectRef object = CreateObject(u"dadaz.cursor");
  ASSERT_NE(std::dynamic_pointer_cast<Cursor>(object), nullptr);
  EXPECT_EQ(TypeName(Variant(object)), u"Cursor");
}

TEST(CursorMembers, LateBoundCallsConvertArgumentsAndApplyDefaults) {
  const ObjectRef cursor = CreateObject(u"DADAz.Cursor");
  // Member names are matched without regard to case. The returned list ends at index 2 for the two
  // declared columns.
  const Variant list = CallByName(cursor, u"createcursor", CallKind::Method, {Variant(u"A CHAR(3), B NUMBER")});
  EXPECT_EQ(list.AsArray().UBound(), 2);
  // Column indexes start at 0: the text "1" is converted to 1 and names the second column, B.
  EXPECT_EQ(CallByName(cursor, u"ColumnName", CallKind::Method, {Variant(u"1")}).AsString(), u"B");
  EXPECT_EQ(CallByName(cursor, u"ColumnType", CallKind::Method, {Variant(1.0)}).AsLong(), DT_Number);
  EXPECT_EQ(CallByName(cursor, u"ColumnCount", CallKind::Method).AsInteger(), 2);
  // Columns are declared but no row is loaded, so the position is already at the end.
  EXPECT_TRUE(CallByName(cursor, u"EOF", CallKind::Method).AsBoolean());
  EXPECT_TRUE(CallByName(cursor, u"IsLoadOK", CallKind::Method).AsBoolean());

  // Dispatch id 0 is the default member: assigning the cursor object assigns ICursor.
  std::vector<Variant> args{Table(2, {{u"x", 1}, {u"y", 2}})};
  cursor->InvokeById(0, CallKind::PropertyLet, args);
  EXPECT_EQ(CallByName(cursor, u"LoadedRowCount", CallKind::Method).AsLong(), 2);
  // Reading ICursor gives Empty here even though two rows are loaded; it does not hand back the
  // assigned block.
  EXPECT_TRUE(CallByName(cursor, u"ICursor", CallKind::PropertyGet).IsEmpty());

  CallByName(cursor, u"DBMove", CallKind::Method, {Variant(MM_Next)});  // Num defaults to 1
  // CurrentRow counts from 1: the move takes the internal position from 0 to 1, which is reported
  // as 2.
  EXPECT_EQ(CallByName(cursor, u"CurrentRow", CallKind::Method).AsLong(), 2);
  EXPECT_EQ(CallByName(cursor, u"Value", CallKind::PropertyGet, {Variant(u"a")}).AsString(), u"y");
  // A key may be a column index as well as a name: 0 selects column A, the same value that "a"
  // gave.
  EXPECT_EQ(CallByName(cursor, u"ValueByDefault", CallKind::PropertyGet, {Variant(0)}).AsString(), u"y");
  EXPECT_TRUE(CallByName(cursor, u"Find", CallKind::Method, {Variant(u"A"), Variant(u"x")}).AsBoolean());
  // Number is omitted and becomes 1, so the packed block holds one row, seen in the second bound
  // of its row array.
  EXPECT_EQ(CallByName(cursor, u"Pack", CallKind::Method).AsArray()(1).AsArray().UBound(2), 1);

  CallByName(cursor, u"PreUpdate", CallKind::Method);
  // The assignment needs the PreUpdate before it, and the new value is read back below only after
  // Update.
  CallByName(cursor, u"Value", CallKind::PropertyLet, {Variant(u"A"), Variant(u"z")});
  EXPECT_EQ(CallByName(cursor, u"EditMode", CallKind::Method).AsLong(), EM_Update);
  CallByName(cursor, u"Update", CallKind::Method);
  EXPECT_EQ(CallByName(cursor, u"GetValueList", CallKind::Method, {Variant(u"A"), Variant(MM_Absolute)}).AsString(),
            u"z");
  EXPECT_EQ(CallByName(cursor, u"Delete", CallKind::Method).AsInteger(), 0);
  // DBClose returns False when it succeeds, just as DBMove does, so this is the normal result and
  // not a failure.
  EXPECT_FALSE(CallByName(cursor, u"DBClose", CallKind::Method).AsBoolean());

  // An unknown name raises 438, the number by which LateBoundCursorEvents recognises a member that
  // an object lacks.
  EXPECT_EQ(Raised([&] { CallByName(cursor, u"NoSuchMember", CallKind::Method); }).Number(), 438);
  // FindValue is not optional, so leaving it out raises 449 instead of searching for an Empty
  // value.
  EXPECT_EQ(Raised([&] { CallByName(cursor, u"Find", CallKind::Method, {Variant(u"A")}); }).Number(), 449);
}

}  // namespace
}  // namespace dadaz
