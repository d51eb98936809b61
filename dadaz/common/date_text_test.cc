#include "dadaz/common/date_text.h"

#include <gtest/gtest.h>

#include "dadaz/common/convert.h"
#include "dadaz/testing/raised.h"

namespace dadaz {
namespace {

using testing::ErrorNumber;

Variant Serial(double serial) { return Variant(Date::FromSerial(serial)); }

TEST(DateText, RoundTrips) {
  struct Case {
    double serial;
    const char16_t* text;
  };
  const Case cases[] = {
      {0, u"00:00:00"},
      {0.75, u"18:00:00"},
      {1, u"1899-12-31"},
      {45000, u"2023-03-15"},
      {45000.5, u"2023-03-15 12:00:00"},
      {45351 + (13 * 3600 + 5 * 60 + 9) / 86400.0, u"2024-02-29 13:05:09"},
      {36526, u"2000-01-01"},
      {-1, u"1899-12-29"},
      {-1.25, u"1899-12-29 06:00:00"},  // whole part: the day; fraction: the time
      {-657434, u"0100-01-01"},
      {2958465, u"9999-12-31"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CStr(Serial(c.serial)), c.text) << c.serial;
    EXPECT_NEAR(CDate(Variant(c.text)).Serial(), c.serial, 0.5 / 86400) << ToUtf8(String(c.text));
  }
  // A negative serial above -1 is a time of the base day, the same as its positive twin.
  EXPECT_EQ(CStr(Serial(-0.5)), u"12:00:00");
  // A time that rounds to midnight belongs to the next day.
  EXPECT_EQ(CStr(Serial(45000.999999999)), u"2023-03-16");
  EXPECT_EQ(CDate(Variant(u" 2023-03-15  7:05 ")).Serial(), 45000 + (7 * 3600 + 5 * 60) / 86400.0);
  EXPECT_EQ(CDate(Variant(2.5)).Serial(), 2.5);
  EXPECT_EQ(ErrorNumber([] { (void)CStr(Serial(1e7)); }), 6);
}

// A field beyond its range makes the text no date at all: hour 24 is not midnight of the next day.
TEST(DateText, FieldsOutOfRangeAreRefused) {
  const char16_t* const refused[] = {
      u"24:00:00", u"24:00", u"2023-03-15 24:00:00", u"12:60", u"12:00:60",
      u"2023-13-01", u"2023-00-10", u"2023-02-29", u"2024-04-31", u"0099-12-31",
  };
  for (const char16_t* text : refused) {
    EXPECT_EQ(ErrorNumber([&] { (void)CDate(Variant(text)); }), 13) << ToUtf8(String(text));
    double serial = -1;
    EXPECT_FALSE(detail::ParseDateText(text, serial)) << ToUtf8(String(text));
    EXPECT_EQ(serial, -1) << "a refused text leaves the serial alone";
  }
  // The largest value of each field is read.
  EXPECT_EQ(CStr(CDate(Variant(u"2024-02-29 23:59:59"))), u"2024-02-29 23:59:59");
}

}  // namespace
}  // namespace dadaz
