// Every value type of the one list (kVarTypes) through each place that must handle all of them:
// the wire, TypeName, CStr, VariantEquals and Unchanged. A type added to the list without a row
// here fails the first test.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dadaz/common/array.h"
#include "dadaz/common/convert.h"
#include "dadaz/common/unchanged.h"
#include "dadaz/remote/remote_errors.h"
#include "dadaz/remote/wire_codec.h"
#include "dadaz/services/object.h"
#include "dadaz/testing/raised.h"

namespace dadaz::remote {
namespace {

using dadaz::testing::ErrorNumber;

class Widget : public Object {
 public:
  String ClassName() const override { return u"Widget"; }
};

struct TypeCase {
  VarType type;
  Variant value;  // for Variant, the type of an array's elements: an array of Variants
  const char16_t* typeName;
  std::optional<String> text;  // what CStr writes, or nothing when it raises textError
  int32_t textError;
  int32_t wireError;    // 0 when the value crosses the wire
  int32_t equalsError;  // 0 when VariantEquals compares the value with a copy of itself
};

std::vector<TypeCase> Cases() {
  const int32_t kNone = 0;
  return {
      {VarType::Empty, Variant(), u"Empty", u"", kNone, kNone, kNone},
      {VarType::Null, Variant::Null(), u"Null", std::nullopt, err::kInvalidNull, kNone, kNone},
      {VarType::Integer, Variant(int16_t{-7}), u"Integer", u"-7", kNone, kNone, kNone},
      {VarType::Long, Variant(int32_t{100000}), u"Long", u"100000", kNone, kNone, kNone},
      {VarType::Single, Variant(1.5f), u"Single", u"1.5", kNone, kNone, kNone},
      {VarType::Double, Variant(-0.25), u"Double", u"-0.25", kNone, kNone, kNone},
      {VarType::Currency, Variant(Currency::FromScaled(12345)), u"Currency", u"1.2345", kNone, kNone, kNone},
      {VarType::Date, Variant(Date::FromSerial(45000.5)), u"Date", u"2023-03-15 12:00:00", kNone, kNone, kNone},
      {VarType::String, Variant(u"text"), u"String", u"text", kNone, kNone, kNone},
      {VarType::Object, Variant(std::make_shared<Widget>()), u"Widget", std::nullopt, err::kTypeMismatch,
       ErrRemoteNotTransferable, err::kTypeMismatch},
      {VarType::Error, Variant::ErrorValue(5), u"Error", std::nullopt, err::kTypeMismatch, kNone,
       err::kTypeMismatch},
      {VarType::Boolean, Variant(true), u"Boolean", u"True", kNone, kNone, kNone},
      {VarType::Variant, Variant(Array{Variant(1), Variant(u"a")}), u"Variant()", std::nullopt, err::kTypeMismatch,
       kNone, err::kTypeMismatch},
      {VarType::Decimal, Variant(Decimal::Parse("-12.50")), u"Decimal", u"-12.5", kNone, kNone, kNone},
      {VarType::Byte, Variant(uint8_t{200}), u"Byte", u"200", kNone, kNone, kNone},
  };
}

TEST(ValueTypes, EveryTypeOfTheListHasACase) {
  const std::vector<TypeCase> cases = Cases();
  ASSERT_EQ(cases.size(), std::size(kVarTypes));
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(cases[i].type, kVarTypes[i]) << "case " << i;
    EXPECT_EQ(cases[i].value.Type(), cases[i].type) << "case " << i;
  }
}

TEST(ValueTypes, EveryTypeCrossesTheWireAndConverts) {
  for (const TypeCase& c : Cases()) {
    const std::string name = ToUtf8(String(c.typeName));
    SCOPED_TRACE(name);
    EXPECT_EQ(TypeName(c.value), c.typeName);

    if (c.text) {
      EXPECT_EQ(CStr(c.value), *c.text);
    } else {
      EXPECT_EQ(ErrorNumber([&] { (void)CStr(c.value); }), c.textError);
    }

    const Variant copy = c.value;
    if (c.equalsError == 0) {
      // A Null equals nothing, not even itself; every other comparable value equals its copy.
      EXPECT_EQ(VariantEquals(c.value, copy), !c.value.IsNull());
    } else {
      EXPECT_EQ(ErrorNumber([&] { (void)VariantEquals(c.value, copy); }), c.equalsError);
    }
    EXPECT_TRUE(detail::Unchanged(c.value, copy));
    EXPECT_FALSE(detail::Unchanged(c.value, c.type == VarType::Long ? Variant(int16_t{1}) : Variant(1)));

    wire::Value encoded;
    if (c.wireError != 0) {
      EXPECT_EQ(ErrorNumber([&] { EncodeValue(c.value, encoded, u"the value"); }), c.wireError);
      continue;
    }
    EncodeValue(c.value, encoded, u"the value");
    const Variant decoded = DecodeValue(encoded);
    EXPECT_EQ(decoded.Type(), c.type);
    EXPECT_EQ(decoded.IsArray(), c.value.IsArray());
    EXPECT_EQ(TypeName(decoded), c.typeName);
    if (c.text) {
      EXPECT_EQ(CStr(decoded), *c.text);
    }
    if (c.equalsError == 0 && !c.value.IsNull()) {
      EXPECT_TRUE(VariantEquals(decoded, c.value));
    }
  }
}

}  // namespace
}  // namespace dadaz::remote
