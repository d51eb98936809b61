/*
 * Checks TypeName against a single table with rows for the scalar types, for an object and an
 * empty object reference, and for arrays. Widget supplies the class name that the object row
 * expects.
 */
#include <gtest/gtest.h>

#include <memory>

#include "dadaz/common/array.h"
#include "dadaz/common/convert.h"
#include "dadaz/services/object.h"

namespace dadaz {
namespace {

class Widget : public Object {
 public:
  String ClassName() const override { return u"Widget"; }
};

TEST(TypeName, NamesEveryValue) {
  struct Case {
    Variant value;
    const char16_t* name;
  };
  // Missing() is expected to read as Error, just as ErrorValue does. An empty Array still reads as
  // Variant(), because an array's name depends on its element type and not on its cells.
  const Case cases[] = {
      {Variant(), u"Empty"},
      {Variant::Null(), u"Null"},
      {Variant(int16_t{1}), u"Integer"},
      {Variant(1), u"Long"},
      {Variant(1.0f), u"Single"},
      {Variant(1.0), u"Double"},
      {Variant(Currency::FromScaled(1)), u"Currency"},
      {Variant(Date::FromSerial(1)), u"Date"},
      {Variant(u"x"), u"String"},
      {Variant::ErrorValue(5), u"Error"},
      {Variant::Missing(), u"Error"},
      {Variant(true), u"Boolean"},
      {Variant(uint8_t{1}), u"Byte"},
      {Variant(Decimal::Parse("1")), u"Decimal"},
      {Variant(std::make_shared<Widget>()), u"Widget"},
      {Variant(ObjectRef()), u"Nothing"},
      {Variant(Array{Variant(1)}), u"Variant()"},
      {Variant(Array()), u"Variant()"},
      {Variant::Bytes({}), u"Byte()"},
  };
  for (const Case& c : cases) EXPECT_EQ(TypeName(c.value), c.name);
}

}  // namespace
}  // namespace dadaz
