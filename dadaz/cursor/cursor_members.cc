// The dispatch interface of Cursor: every late-bound call, by name or by dispatch id, runs through
// this table. Arguments arrive as automation values and are converted as the interface declares
// them; optional arguments that were not passed take their documented defaults.
#include "dadaz/common/convert.h"
#include "dadaz/cursor/cursor.h"

namespace dadaz {

namespace {
// The cast is unchecked. It holds because the table is local to this file and is handed out only
// by Cursor::Members, so o is a Cursor.
Cursor& Self(Object& o) { return static_cast<Cursor&>(o); }

// Reads optional argument i as a Long, or gives fallback when the caller left it out. DBMove
// called with MoveMethod alone finds a[1] missing and moves by 1.
int32_t LongOr(const std::vector<Variant>& a, size_t i, int32_t fallback) {
  return args::IsMissing(a, i) ? fallback : CLng(a[i]);
}

// The result of members that return nothing: each Call has to yield a Variant, and theirs is
// Empty.
Variant None() { return Variant(); }

// An entry is found by name or dispatch id together with its call kind. Value and ICursor
// therefore appear twice under one id, once for reading and once for assigning. An entry without
// Kind is a method. In Params the first flag means by reference and the second optional, so {true,
// true} on TestBit is both. The fields of an entry must stay in the order in which MemberInfo
// declares them, as designated initializers require. A new or changed entry also needs its row in
// the case list of the members test, which compares the number of entries.
const MemberTable kCursorMembers{
    {.Name = u"EOF",
     .DispId = 0x60030004,
     .Call = [](Object& o, std::vector<Variant>&) { return Variant(Self(o).IsEOF()); }},
    {.Name = u"BOF",
     .DispId = 0x60030005,
     .Call = [](Object& o, std::vector<Variant>&) { return Variant(Self(o).IsBOF()); }},
    {.Name = u"IsLoadOK",
     .DispId = 0x60030006,
     .Params = {{u"TestBit", true, true}},
     .Call = [](Object& o, std::vector<Variant>& a) {
       // Without TestBit the check covers TB_TestAll.
       return Variant(Self(o).IsLoadOK(static_cast<TTestBit>(LongOr(a, 0, TB_TestAll))));
     }},
    {.Name = u"LoadedRowCount",
     .DispId = 0x60030007,
     .Call = [](Object& o, std::vector<Variant>&) { return Variant(Self(o).LoadedRowCount()); }},
    {.Name = u"CurrentRow",
     .DispId = 0x60030008,
     .Call = [](Object& o, std::vector<Variant>&) { return Variant(Self(o).CurrentRow()); }},
    {.Name = u"AbsoluteRow",
     .DispId = 0x60030009,
     .Call = [](Object& o, std::vector<Variant>&) { return Variant(Self(o).AbsoluteRow()); }},
    {.Name = u"BeginRow",
     .DispId = 0x6003000A,
     .Call = [](Object& o, std::vector<Variant>&) { return Variant(Self(o).BeginRow()); },
     .Hidden = true},
    {.Name = u"EndRow",
     .DispId = 0x6003000B,
     .Call = [](Object& o, std::vector<Variant>&) { return Variant(Self(o).EndRow()); },
     .Hidden = true},
    {.Name = u"EditMode",
     .DispId = 0x6003000C,
     .Call = [](Object& o, std::vector<Variant>&) {
       // Enumerations leave as a plain Long, the form in which a late-bound caller compares them,
       // here with EM_Update and its siblings.
       return Variant(static_cast<int32_t>(Self(o).EditMode()));
     }},
    {.Name = u"Find",
     .DispId = 0x6003000D,
     .Params = {{u"Key"}, {u"FindValue"}, {u"FindMethod", false, true}},
     .Call = [](Object& o, std::vector<Variant>& a) {
       // FindValue is handed on as a Variant without conversion, so Find sees the type the caller
       // passed. Only Key is forced to text, and a missing FindMethod becomes FM_First.
       return Variant(Self(o).Find(CStr(a[0]), a[1], static_cast<TFindMethod>(LongOr(a, 2, FM_First))));
     }},
    {.Name = u"ValueByDefault",
     .DispId = 0x68030003,
     .Kind = CallKind::PropertyGet,
     .Params = {{u"Key"}, {u"Default", false, true}},
     .Call = [](Object& o, std::vector<Variant>& a) { return Self(o).ValueByDefault(a[0], a[1]); },
     .Hidden = true},
    {.Name = u"OldValue",
     .DispId = 0x68030002,
     .Kind = CallKind::PropertyGet,
     .Params = {{u"Key"}},
     .Call = [](Object& o, std::vector<Variant>& a) { return Self(o).OldValue(a[0]); }},
    {.Name = u"GetIndexByName",
     .DispId = 0x6003000E,
     .Params = {{u"Name"}},
     .Call = [](Object& o, std::vector<Variant>& a) { return Variant(Self(o).GetIndexByName(CStr(a[0]))); }},
    {.Name = u"Value",
     .DispId = 0x68030001,
     .Kind = CallKind::PropertyGet,
     .Params = {{u"Key"}},
     .Call = [](Object& o, std::vector<Variant>& a) { return Self(o).Value(a[0]); },
     .UiDefault = true},
    {.Name = u"SQLValue",
     .DispId = 0x68030000,
     .Kind = CallKind::PropertyGet,
     .Params = {{u"Key"}},
     .Call = [](Object& o, std::vector<Variant>& a) { return Self(o).SQLValue(a[0]); }},
    {.Name = u"Value",
     .DispId = 0x68030001,
     .Kind = CallKind::PropertyLet,
     .Params = {{u"Key"}, {u"NewValue"}},
     .Call = [](Object& o, std::vector<Variant>& a) {
       // The assigned value comes last, after the index arguments: a[0] is the key and a[1] the
       // new value. The overload with two arguments is the setter, the one with a single argument
       // the getter.
       Self(o).Value(a[0], a[1]);
       return None();
     },
     .UiDefault = true},
    {.Name = u"ColumnName",
     .DispId = 0x6003000F,
     .Params = {{u"Index"}},
     .Call = [](Object& o, std::vector<Variant>& a) { return Variant(Self(o).ColumnName(CInt(a[0]))); }},
    {.Name = u"ColumnCount",
     .DispId = 0x60030010,
     .Call = [](Object& o, std::vector<Variant>&) { return Variant(Self(o).ColumnCount()); }},
    {.Name = u"DBMove",
     .DispId = 0x60030014,
     .Params = {{u"MoveMethod"}, {u"Num", false, true}},
     .Call = [](Object& o, std::vector<Variant>& a) {
       // MoveMethod is required and Num counts rows, 1 when omitted. For MM_Absolute, Num is
       // instead a row number starting at 1, so the default leads to the first row. The returned
       // value is False even after a successful move.
       return Variant(Self(o).DBMove(static_cast<TMoveMethod>(CLng(a[0])), LongOr(a, 1, 1)));
     }},
    {.Name = u"Pack",
     .DispId = 0x60030016,
     .Params = {{u"Number", true, true}},
     .Call = [](Object& o, std::vector<Variant>& a) { return Self(o).Pack(LongOr(a, 0, 1)); }},
    {.Name = u"CreateCursor",
     .DispId = 0x60030017,
     .Params = {{u"DeclareString", true, false}},
     .Call = [](Object& o, std::vector<Variant>& a) { return Self(o).CreateCursor(CStr(a[0])); }},
    {.Name = u"ColumnType",
     .DispId = 0x60030018,
     .Params = {{u"Index", true, false}},
     .Call = [](Object& o, std::vector<Variant>& a) {
       // The column index is converted with CInt, so text or a Double such as 1.0 is accepted as
       // well as an Integer.
       return Variant(static_cast<int32_t>(Self(o).ColumnType(CInt(a[0]))));
     }},
    {.Name = u"ColumnSize",
     .DispId = 0x60030019,
     .Params = {{u"Index", true, false}},
     .Call = [](Object& o, std::vector<Variant>& a) { return Variant(Self(o).ColumnSize(CInt(a[0]))); }},
    {.Name = u"PreInsert",
     .DispId = 0x6003001A,
     .Call = [](Object& o, std::vector<Variant>&) {
       // Starts a new row from the known columns. These survive DBClose, so a closed cursor can
       // still be filled this way.
       Self(o).PreInsert();
       return None();
     }},
    {.Name = u"PreUpdate",
     .DispId = 0x6003001B,
     .Call = [](Object& o, std::vector<Variant>&) {
       // Comes before the assignments to Value; Update then makes them visible in the row.
       Self(o).PreUpdate();
       return None();
     }},
    {.Name = u"CancelAction",
     .DispId = 0x6003001C,
     .Call = [](Object& o, std::vector<Variant>&) {
       Self(o).CancelAction();
       return None();
     }},
    {.Name = u"Insert",
     .DispId = 0x6003001D,
     .Call = [](Object& o, std::vector<Variant>&) {
       Self(o).Insert();
       return None();
     }},
    {.Name = u"Update",
     .DispId = 0x6003001E,
     .Call = [](Object& o, std::vector<Variant>&) {
       Self(o).Update();
       return None();
     }},
    {.Name = u"ICursor",
     .DispId = 0,
     .Kind = CallKind::PropertyGet,
     .Call = [](Object& o, std::vector<Variant>&) { return Self(o).ICursor(); }},
    {.Name = u"ICursor",
     .DispId = 0,
     .Kind = CallKind::PropertyLet,
     .Params = {{u"NewValue"}},
     .Call = [](Object& o, std::vector<Variant>& a) {
       // Dispatch id 0 marks the default member, so assigning to the cursor object itself ends
       // here. The block is merged first and CursorChange is raised afterwards, so an error from a
       // handler leaves the new rows loaded.
       Self(o).ICursor(a[0]);
       return None();
     }},
    {.Name = u"Delete",
     .DispId = 0x6003001F,
     .Call = [](Object& o, std::vector<Variant>&) { return Variant(Self(o).Delete()); }},
    {.Name = u"GetValueList",
     .DispId = 0x60030020,
     .Params = {{u"FieldNameList"}, {u"LoadMethod"}},
     .Call = [](Object& o, std::vector<Variant>& a) {
       // Unlike in the other members with a method argument, LoadMethod has no default. With
       // MM_Next the values come from the last loaded row, which a LoadNextBlock handler uses to
       // find where the next block starts.
       return Variant(Self(o).GetValueList(CStr(a[0]), static_cast<TMoveMethod>(CLng(a[1]))));
     }},
    {.Name = u"MoveToEditRecord",
     .DispId = 0x60030021,
     .Call = [](Object& o, std::vector<Variant>&) {
       Self(o).MoveToEditRecord();
       return None();
     }},
    {.Name = u"DBClose",
     .DispId = 0x60030022,
     .Call = [](Object& o, std::vector<Variant>&) { return Variant(Self(o).DBClose()); }},
};
}  // namespace

// The one static table serves all cursors and lives as long as the program, so callers may keep
// the pointer.
const MemberTable* Cursor::Members() const { return &kCursorMembers; }

}  // namespace dadaz
