// The dispatch interface of Pack: every late-bound call, by name or by dispatch id, runs through
// this table.
#include "dadaz/common/convert.h"
#include "dadaz/packet/pack.h"

namespace dadaz {

namespace {
// The cast is unchecked. It holds because this table is handed out by Pack::Members alone, so the
// object behind a call is a Pack.
Pack& Self(Object& o) { return static_cast<Pack&>(o); }

// Reads position 1, where GetInParam declares DataType, so it fits that parameter list and no
// other.
String DataTypeArg(const std::vector<Variant>& a) {
  return args::IsMissing(a, 1) ? String(u"Auto") : CStr(a[1]);
}

// InParam stands here twice under one id, told apart by Kind. The lambdas index their arguments by
// position in Params, so the two must change together.
const MemberTable kPackMembers{
    {.Name = u"hCode",
     .DispId = 0x68030003,
     .Kind = CallKind::PropertyGet,
     .Call = [](Object& o, std::vector<Variant>&) { return Self(o).hCode(); }},
    {.Name = u"ClearOutParam",
     .DispId = 0x60030004,
     .Params = {{u"GuidCode", true, true}},
     .Call = [](Object& o, std::vector<Variant>& a) { return Variant(Self(o).ClearOutParam(a[0])); },
     .HelpString = u"建立一個參數值(由Client 建立)"},
    {.Name = u"OutParam",
     .DispId = 0x68030002,
     .Kind = CallKind::PropertyGet,
     .Call = [](Object& o, std::vector<Variant>&) { return Self(o).OutParam(); },
     .HelpString = u"設定或取得Client or App Server 所傳的參數值"},
    {.Name = u"InParam",
     .DispId = 0x68030001,
     .Kind = CallKind::PropertyGet,
     .Call = [](Object& o, std::vector<Variant>&) { return Self(o).InParam(); }},
    {.Name = u"InParam",
     .DispId = 0x68030001,
     .Kind = CallKind::PropertyLet,
     .Params = {{u"RHS", true, false}},
     .Call = [](Object& o, std::vector<Variant>& a) {
       // A property let has no result, so the caller gets an Empty Variant.
       Self(o).InParam(a[0]);
       return Variant();
     }},
    {.Name = u"SendOutParam",
     .DispId = 0x68030000,
     .Kind = CallKind::PropertyLet,
     .Params = {{u"Name"}, {u"RHS"}},
     .Call = [](Object& o, std::vector<Variant>& a) {
       // The name is turned into text here, while the value goes on with its own type.
       Self(o).SendOutParam(CStr(a[0]), a[1]);
       return Variant();
     },
     .HelpString = u"設定輸出參數值"},
    {.Name = u"GetInParam",
     .DispId = 0x60030005,
     .Params = {{u"Name"}, {u"DataType", true, true}, {u"DefaultValue", true, true}},
     .Call = [](Object& o, std::vector<Variant>& a) {
       // a[2] is passed on as it stands, so whether a default was given is decided in GetInParam,
       // not here.
       return Self(o).GetInParam(CStr(a[0]), DataTypeArg(a), a[2]);
     },
     .HelpString = u"取得輸入參數值"},
    {.Name = u"SetErr",
     .DispId = 0x60030006,
     .Params = {{u"ErrorCode"}, {u"ErrorMsg"}},
     .Call = [](Object& o, std::vector<Variant>& a) {
       // Arguments that cannot be converted raise their error before SetErr runs, so the recorded
       // result stays as it was.
       return Variant(Self(o).SetErr(CLng(a[0]), CStr(a[1])));
     },
     .HelpString = u"設定錯誤訊息(由App Server 設定)"},
    {.Name = u"ErrMsg",
     .DispId = 0x60030007,
     .Call = [](Object& o, std::vector<Variant>&) { return Variant(Self(o).ErrMsg()); },
     .HelpString = u"取得錯誤訊息(由Client 取得)"},
    {.Name = u"ErrCode",
     .DispId = 0x60030008,
     .Call = [](Object& o, std::vector<Variant>&) { return Variant(Self(o).ErrCode()); }},
};
}  // namespace

// The table has static storage: all packs share it, and the pointer stays valid after the pack is
// gone.
const MemberTable* Pack::Members() const { return &kPackMembers; }

}  // namespace dadaz
