// The public interface keeps its fixed C++ spelling: programs and outside test suites compile
// against exactly these names, parameter types and results. Each line fails to compile when a
// signature drifts; the one test case only checks that the umbrella header links.
#include <dadaz/dadaz.h>
#include <gtest/gtest.h>

#include <type_traits>

namespace {

using namespace dadaz;

template <class Expected, class Actual>
constexpr bool Same(Actual) {
  return std::is_same_v<Expected, Actual>;
}

// Strings and conversions.
static_assert(std::is_same_v<String, std::u16string>);
static_assert(Same<String (*)(std::string_view)>(&FromUtf8));
static_assert(Same<String (*)(const Variant&)>(&CStr));
static_assert(Same<Currency (*)(const Variant&)>(&CCur));
static_assert(Same<double (*)(const Variant&)>(&CDbl));
static_assert(Same<float (*)(const Variant&)>(&CSng));
static_assert(Same<int32_t (*)(const Variant&)>(&CLng));
static_assert(Same<int16_t (*)(const Variant&)>(&CInt));
static_assert(Same<uint8_t (*)(const Variant&)>(&CByte));
static_assert(Same<bool (*)(const Variant&)>(&CBool));
static_assert(Same<double (*)(const String&)>(&Val));
static_assert(Same<bool (*)(const Variant&)>(&IsNumeric));
static_assert(Same<String (*)(const Variant&)>(&Str));
static_assert(Same<String (*)(const Variant&)>(&TypeName));
static_assert(Same<bool (*)(const Variant&, const Variant&)>(&VariantEquals));
static_assert(std::is_same_v<decltype(UCase(std::declval<const String&>())), String>);
static_assert(std::is_same_v<decltype(LCase(std::declval<const String&>())), String>);
static_assert(std::is_same_v<decltype(TextEquals(std::declval<const String&>(), std::declval<const String&>())), bool>);
static_assert(Same<std::string (*)(const String&)>(static_cast<std::string (*)(const String&)>(&ToUtf8)));
// Bare literals pick one overload, alone and beside a String or a view.
static_assert(std::is_same_v<decltype(ToUtf8(u"text")), std::string>);
static_assert(std::is_same_v<decltype(ToUtf8(std::declval<const String&>())), std::string>);
static_assert(std::is_same_v<decltype(TextEquals(u"a", u"b")), bool>);
static_assert(std::is_same_v<decltype(TextEquals(std::declval<const String&>(), u"b")), bool>);
static_assert(std::is_same_v<decltype(TextEquals(u"a", std::declval<const String&>())), bool>);
static_assert(std::is_same_v<decltype(TextEquals(std::u16string_view(u"a"), u"b")), bool>);
static_assert(std::is_same_v<decltype(UCase(u"x")), String>);
static_assert(std::is_same_v<decltype(LCase(u"x")), String>);

// Variant, its value types and arrays.
static_assert(sizeof(Variant) <= 16);
static_assert(std::is_same_v<std::underlying_type_t<VarType>, uint16_t>);
static_assert(static_cast<int>(VarType::Decimal) == 14 && static_cast<int>(VarType::Byte) == 17);
static_assert(std::is_constructible_v<Variant, int16_t> && std::is_constructible_v<Variant, int32_t> &&
              std::is_constructible_v<Variant, float> && std::is_constructible_v<Variant, double> &&
              std::is_constructible_v<Variant, Currency> && std::is_constructible_v<Variant, Date> &&
              std::is_constructible_v<Variant, Decimal> && std::is_constructible_v<Variant, bool> &&
              std::is_constructible_v<Variant, uint8_t> && std::is_constructible_v<Variant, String> &&
              std::is_constructible_v<Variant, const char16_t*> && std::is_constructible_v<Variant, const char*> &&
              std::is_constructible_v<Variant, ObjectRef> && std::is_constructible_v<Variant, std::shared_ptr<Pack>> &&
              std::is_constructible_v<Variant, Array>);
static_assert(Same<Variant (*)(int32_t)>(&Variant::ErrorValue));
static_assert(Same<Variant (*)(std::vector<uint8_t>)>(&Variant::Bytes));
static_assert(Same<int16_t (Variant::*)() const>(&Variant::AsInteger));
static_assert(Same<int32_t (Variant::*)() const>(&Variant::AsLong));
static_assert(Same<const String& (Variant::*)() const>(&Variant::AsString));
static_assert(Same<ObjectRef (Variant::*)() const>(&Variant::AsObject));
static_assert(Same<int32_t (Variant::*)() const>(&Variant::AsError));
static_assert(std::is_same_v<decltype(std::declval<Variant&>().AsArray()), Array&>);
static_assert(std::is_same_v<decltype(std::declval<const Variant&>().AsArray()), const Array&>);
static_assert(std::is_same_v<decltype(std::declval<const Variant&>().AsBytes()), const std::vector<uint8_t>&>);
static_assert(Same<Currency (*)(int64_t)>(&Currency::FromScaled));
static_assert(Same<Date (*)(double)>(&Date::FromSerial));
static_assert(Same<Decimal (*)(std::string_view)>(&Decimal::Parse));
static_assert(Same<Array (*)(int32_t)>(&Array::Vector));
static_assert(Same<Array (*)(int32_t, int32_t)>(&Array::Matrix));
static_assert(Same<int32_t (Array::*)(int) const>(&Array::UBound));

// Errors, objects, the registry, the host and the shared services.
static_assert(std::is_base_of_v<std::exception, ErrorInfo>);
static_assert(std::is_constructible_v<ErrorInfo, int32_t, String, String, int32_t>);
static_assert(Same<Variant (*)(const ObjectRef&, const String&, CallKind, std::vector<Variant>)>(&CallByName));
static_assert(Same<void (*)(const String&, ObjectFactory)>(&RegisterClass));
static_assert(Same<void (*)(const String&)>(&UnregisterClass));
static_assert(Same<ObjectRef (*)(const String&, const String&)>(&CreateObject));
static_assert(Same<Variant (Object::*)(const String&, CallKind, std::vector<Variant>&)>(&Object::Invoke));
static_assert(Same<void (*)(std::shared_ptr<Host>)>(&SetHost));
static_assert(Same<Host& (*)()>(&CurrentHost));
static_assert(Same<int32_t (Host::*)(const String&, int32_t, const String&)>(&Host::ShowMessage));
static_assert(Same<void (Host::*)(int16_t)>(&Host::SetMousePointer));
static_assert(Same<bool (Host::*)(std::array<uint8_t, 16>&)>(&Host::NewGuid));
static_assert(Same<std::optional<std::string> (Host::*)()>(&Host::ComputerName));
static_assert(Same<std::string (Host::*)(int32_t)>(&Host::SystemMessageText));
static_assert(Same<std::optional<std::vector<uint8_t>> (Host::*)(uint32_t, const String&, const String&)>(
    &Host::ReadRegistryValue));
static_assert(Same<void (Host::*)(const LogRecord&)>(&Host::WriteErrorLog));
static_assert(DefaultSessionHandle == 333608);
static_assert(Same<SharedServices& (*)()>(&SharedServices::Instance));
static_assert(Same<void (SharedServices::*)(const String&, int32_t, const String&, int32_t&)>(
    &SharedServices::ShowMessage));
static_assert(Same<void (SharedServices::*)(const String&, int32_t, const String&, const String&, const Variant&)>(
    &SharedServices::LogError));

// The three classes.
static_assert(std::is_base_of_v<Object, Client> && std::is_base_of_v<Object, Pack> && std::is_base_of_v<Object, Cursor>);
static_assert(Same<Client& (*)()>(&Client::Global));
static_assert(Same<bool (Client::*)(String&)>(&Client::GetUserRight));
static_assert(Same<ObjectRef (Client::*)(const String&)>(&Client::CreateServerObject));
static_assert(Same<int16_t (Client::*)()>(&Client::ClientInitilize));
static_assert(Same<bool (Client::*)(const String&, const String&, const String&, int32_t)>(&Client::ERPLogin));
static_assert(Same<String (Client::*)(const Variant&, const ErrorInfo*)>(&Client::ErrorHandle));
static_assert(Same<int32_t (Client::*)()>(&Client::ErrorCode));
static_assert(Same<void (Client::*)(Variant&, TParametersID, const Variant&)>(&Client::SetCursorProperty));
static_assert(Same<bool (Client::*)(const ObjectRef&)>(&Client::CloseFormControl));
static_assert(Same<String (Pack::*)(const Variant&)>(&Pack::ClearOutParam));
static_assert(Same<void (Pack::*)(const String&, const Variant&)>(&Pack::SendOutParam));
static_assert(Same<Variant (Pack::*)(const String&, const String&, const Variant&)>(&Pack::GetInParam));
static_assert(Same<bool (Pack::*)(int32_t, const String&)>(&Pack::SetErr));
static_assert(Same<int32_t (Pack::*)()>(&Pack::ErrCode));
static_assert(Same<bool (Cursor::*)(TMoveMethod, int32_t)>(&Cursor::DBMove));
static_assert(Same<Variant (Cursor::*)(int32_t)>(&Cursor::Pack));
static_assert(Same<bool (Cursor::*)(const String&, const Variant&, TFindMethod)>(&Cursor::Find));
static_assert(Same<int16_t (Cursor::*)()>(&Cursor::Delete));
static_assert(Same<TDataType (Cursor::*)(int16_t)>(&Cursor::ColumnType));
static_assert(Same<TEditMode (Cursor::*)()>(&Cursor::EditMode));
static_assert(Same<uint32_t (Cursor::*)(std::shared_ptr<CursorEvents>)>(
    static_cast<uint32_t (Cursor::*)(std::shared_ptr<CursorEvents>)>(&Cursor::Advise)));
static_assert(Same<void (Cursor::*)(uint32_t)>(&Cursor::Unadvise));
static_assert(Same<void (CursorEvents::*)(TMoveMethod, Variant&)>(&CursorEvents::LoadNextBlock));
static_assert(Same<void (CursorEvents::*)(TMoveMethod)>(&CursorEvents::CursorChange));
static_assert(std::is_same_v<std::underlying_type_t<TTestBit>, int32_t> && CP_LoadMethod == 0x10003);

TEST(ApiSpelling, UmbrellaHeaderBringsTheWholeInterface) {
  auto pack = std::make_shared<Pack>();
  EXPECT_EQ(TypeName(Variant(ObjectRef(pack))), u"Pack");
  EXPECT_EQ(TypeName(Variant(Array{})), u"Variant()");
}

TEST(ApiSpelling, BareLiteralsReadAsTheirText) {
  EXPECT_EQ(ToUtf8(u"straße"), "stra\xc3\x9f" "e");
  EXPECT_TRUE(TextEquals(u"straße", u"STRASSE"));
  EXPECT_FALSE(TextEquals(u"a", u"b"));
  EXPECT_EQ(UCase(u"x"), u"X");
  EXPECT_EQ(LCase(u"X"), u"x");
}

}  // namespace
