// The member table of the Client's dispatch interface: every member by name and by dispatch id,
// with its parameters, flags and help string. The thunks convert the late-bound arguments with
// the automation conversions and write changed by-reference arguments back.
#include "dadaz/client/client.h"
#include "dadaz/common/convert.h"

namespace dadaz {

struct ClientThunks {
  // The cast is not checked at run time, so these thunks may be called with a Client object and
  // nothing else.
  static Client& Self(Object& self) { return static_cast<Client&>(self); }

  // Hands both arguments on unconverted. ObjectArgument would raise on a value that is no object,
  // while this member has to answer such a call with empty text and a log record.
  static Variant ErrorHandle(Object& self, std::vector<Variant>& a) {
    return Self(self).ErrorHandleObject(a[0], a[1]);
  }
};

namespace {

using Args = std::vector<Variant>;

Client& Self(Object& self) { return ClientThunks::Self(self); }

// A null reference stays an object value, so a failed creation reaches the caller as Nothing and
// not as Empty.
Variant ObjectOrNothing(ObjectRef object) { return Variant(std::move(object)); }

// Nothing counts as an object and passes, so the result can be null. A number, a text or a missing
// argument raises a type mismatch.
ObjectRef ObjectArgument(const Variant& value) {
  if (!value.IsObject()) throw PlatformError(err::kTypeMismatch);
  return value.AsObject();
}

// The property identifier of the cursor members. These members never raise, so an argument
// without a Long value is an identifier they do not support.
TParametersID ParametersIdArgument(const Variant& value) {
  try {
    // Text that holds a number is accepted too: "65539" selects the same property as the number. A
    // number that names no property is passed on unchanged for the cursor member to judge.
    return static_cast<TParametersID>(CLng(value));
  } catch (const ErrorInfo&) {
    return static_cast<TParametersID>(0);
  }
}

// The two flags stand for by reference and optional, in that order.
constexpr ParamInfo In(std::u16string_view name) { return {name, false, false}; }
constexpr ParamInfo Ref(std::u16string_view name) { return {name, true, false}; }
// An omitted optional argument must still have its place in the argument vector, because the
// thunks index it and then ask IsMissing.
constexpr ParamInfo OptionalRef(std::u16string_view name) { return {name, true, true}; }

}  // namespace

const MemberTable* Client::Members() const {
  // Built once, on the first call, and shared by all Clients; the lambdas capture nothing and get
  // their object as an argument. The returned pointer stays valid for later calls. Names, ids and
  // order are what callers and the member test rely on, so new entries must not renumber old ones;
  // 0x6003001B to 0x6003001E are unused. Methods have ids starting with 0x6003 and properties with
  // 0x6803. The two ProjectName entries share name and id, and Kind alone tells them apart.
  static const MemberTable table{
      {.Name = u"CreateGUID", .DispId = 0x60030008, .Kind = CallKind::Method, .Params = {},
       .Call = [](Object& s, Args&) { return Variant(Self(s).CreateGUID()); }, .Hidden = true},
      {.Name = u"CreateServerObject", .DispId = 0x60030009, .Kind = CallKind::Method, .Params = {In(u"ProgID")},
       .Call = [](Object& s, Args& a) { return ObjectOrNothing(Self(s).CreateServerObject(CStr(a[0]))); },
       .HelpString = u"建立 Application Server 物件"},
      {.Name = u"StringCode", .DispId = 0x68030004, .Kind = CallKind::PropertyGet, .Params = {},
       .Call = [](Object& s, Args&) { return Variant(Self(s).StringCode()); }, .Hidden = true},
      {.Name = u"GetUserValue", .DispId = 0x6003000B, .Kind = CallKind::Method, .Params = {Ref(u"Name")},
       .Call = [](Object& s, Args& a) { return Self(s).GetUserValue(CStr(a[0])); }},
      {.Name = u"SetUserValue", .DispId = 0x6003000C, .Kind = CallKind::Method,
       .Params = {Ref(u"Name"), Ref(u"NewValue")},
       .Call = [](Object& s, Args& a) {
         // Just the name becomes text. The value keeps its type, so a number stored here is read
         // back as a number.
         Self(s).SetUserValue(CStr(a[0]), a[1]);
         // A thunk has to return a Variant, so members without a result return Empty.
         return Variant();
       }},
      {.Name = u"ProjectName", .DispId = 0x68030003, .Kind = CallKind::PropertyLet, .Params = {Ref(u"RHS")},
       .Call = [](Object& s, Args& a) {
         Self(s).ProjectName(CStr(a[0]));
         return Variant();
       }},
      {.Name = u"ProjectName", .DispId = 0x68030003, .Kind = CallKind::PropertyGet, .Params = {},
       .Call = [](Object& s, Args&) { return Variant(Self(s).ProjectName()); }},
      {.Name = u"GetUserRight", .DispId = 0x6003000D, .Kind = CallKind::Method, .Params = {Ref(u"RightName")},
       .Call = [](Object& s, Args& a) {
         // GetUserRight may rewrite the name it is given, so it works on a local text. For
         // "SALES.READ.X" the caller can get back "READ".
         String name = CStr(a[0]);
         const String before = name;
         const bool granted = Self(s).GetUserRight(name);
         // Writing back only after a change leaves the caller's variable as it was otherwise; a
         // number passed as the name would else turn into text.
         if (name != before) a[0] = Variant(std::move(name));
         return Variant(granted);
       }},
      {.Name = u"ClientInitilize", .DispId = 0x6003000E, .Kind = CallKind::Method, .Params = {},
       .Call = [](Object& s, Args&) { return Variant(Self(s).ClientInitilize()); }},
      {.Name = u"GetParam", .DispId = 0x6003000F, .Kind = CallKind::Method,
       .Params = {In(u"ParamName"), OptionalRef(u"DefaultValue")},
       .Call = [](Object& s, Args& a) { return Self(s).GetParam(a[0], a[1]); }},
      {.Name = u"SendParam", .DispId = 0x68030002, .Kind = CallKind::PropertyLet,
       .Params = {In(u"ParamName"), In(u"RHS")},
       .Call = [](Object& s, Args& a) {
         // The name is not converted here, because SendParam does it inside its own try block and
         // so reports a bad name under its own source.
         Self(s).SendParam(a[0], a[1]);
         return Variant();
       }},
      {.Name = u"GetParams", .DispId = 0x68030001, .Kind = CallKind::PropertyLet, .Params = {In(u"RHS")},
       .Call = [](Object& s, Args& a) {
         // Assigning the reply fills the packet that IsSuccess and GetParam read, so it has to
         // come before them. An error code in the reply is logged, not raised.
         Self(s).GetParams(a[0]);
         return Variant();
       }},
      {.Name = u"SendParams", .DispId = 0x68030000, .Kind = CallKind::PropertyGet, .Params = {},
       .Call = [](Object& s, Args&) { return Self(s).SendParams(); }},
      {.Name = u"IsSuccess", .DispId = 0x60030010, .Kind = CallKind::Method, .Params = {OptionalRef(u"Option1")},
       .Call = [](Object& s, Args& a) { return Variant(Self(s).IsSuccess(a[0].IsMissing() ? int16_t{0} : CInt(a[0]))); }},
      {.Name = u"ErrorCode", .DispId = 0x60030011, .Kind = CallKind::Method, .Params = {},
       .Call = [](Object& s, Args&) { return Variant(Self(s).ErrorCode()); }},
      {.Name = u"ErrorHandle", .DispId = 0x60030012, .Kind = CallKind::Method,
       .Params = {Ref(u"Source"), Ref(u"xErr")}, .Call = &ClientThunks::ErrorHandle},
      {.Name = u"SetCursorProperty", .DispId = 0x60030013, .Kind = CallKind::Method,
       .Params = {Ref(u"ICursor"), Ref(u"ParametersID"), Ref(u"NewValue")},
       .Call = [](Object& s, Args& a) {
         // The argument itself is passed, not a copy, so the change to the cursor array reaches
         // the caller.
         Self(s).SetCursorProperty(a[0], ParametersIdArgument(a[1]), a[2]);
         return Variant();
       }},
      {.Name = u"GetCursorProperty", .DispId = 0x60030014, .Kind = CallKind::Method,
       .Params = {Ref(u"ICursor"), Ref(u"ParametersID")},
       .Call = [](Object& s, Args& a) { return Self(s).GetCursorProperty(a[0], ParametersIdArgument(a[1])); }},
      {.Name = u"ErrorMsg", .DispId = 0x60030015, .Kind = CallKind::Method, .Params = {},
       .Call = [](Object& s, Args&) { return Variant(Self(s).ErrorMsg()); }},
      {.Name = u"ERPLogin", .DispId = 0x60030016, .Kind = CallKind::Method,
       .Params = {In(u"ServerName"), In(u"UserName"), In(u"Password"), OptionalRef(u"Flag")},
       .Call = [](Object& s, Args& a) {
         // An omitted Flag counts as 0, which leaves the server name unsplit. The conversions run
         // before ERPLogin is entered, so a value that cannot be converted raises here, outside
         // that method's own error handling.
         return Variant(Self(s).ERPLogin(CStr(a[0]), CStr(a[1]), CStr(a[2]), a[3].IsMissing() ? 0 : CLng(a[3])));
       }},
      {.Name = u"ERPLogout", .DispId = 0x60030017, .Kind = CallKind::Method, .Params = {},
       .Call = [](Object& s, Args&) { return Variant(Self(s).ERPLogout()); }},
      {.Name = u"IsLogin", .DispId = 0x60030018, .Kind = CallKind::Method, .Params = {},
       .Call = [](Object& s, Args&) { return Variant(Self(s).IsLogin()); }},
      {.Name = u"ERPServerName", .DispId = 0x60030019, .Kind = CallKind::Method, .Params = {},
       .Call = [](Object& s, Args&) { return Variant(Self(s).ERPServerName()); }},
      {.Name = u"UserName", .DispId = 0x6003001A, .Kind = CallKind::Method, .Params = {},
       .Call = [](Object& s, Args&) { return Variant(Self(s).UserName()); }},
      {.Name = u"CloseFormControl", .DispId = 0x6003001F, .Kind = CallKind::Method, .Params = {Ref(u"FormControl")},
       .Call = [](Object& s, Args& a) { return Variant(Self(s).CloseFormControl(ObjectArgument(a[0]))); }},
  };
  return &table;
}

}  // namespace dadaz
