/*
 * Checks the text, the edit text and the alignment that a grid cell gets from a value and its
 * column type. The display cases run as one parameterized test, each naming its own locale, so the
 * machine's default locale has no influence. Edit text and alignment take no locale and are
 * checked directly.
 */
#include "dadaz/qt/cell_text.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <string>

#include "dadaz/common/enums.h"
#include "dadaz/common/variant.h"

namespace dadaz::qt {
namespace {

struct TextCase {
  // Becomes the suffix of the generated test name, so it must be unique and hold only ASCII
  // letters, digits or underscores.
  const char* Name;
  Variant Value;
  // The column's type, not the value's; -1 stands for a column without type.
  int32_t Type;
  QLocale::Language Language;
  QLocale::Territory Territory;
  const char* Expected;
};

class CellTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(CellTextTest, ShowsTheValueAsTheLocaleWritesIt) {
  const TextCase& c = GetParam();
  const QLocale locale(c.Language, c.Territory);
  EXPECT_EQ(CellText(c.Value, c.Type, locale).toStdString(), c.Expected);
}

constexpr auto kUs = QLocale::English;
constexpr auto kUsa = QLocale::UnitedStates;
constexpr auto kDe = QLocale::German;
constexpr auto kGermany = QLocale::Germany;

// FromScaled takes ten-thousandths: 125000 is 12.5 and gains a zero, while 1200000 is a whole 120
// and gains ".00". The large negative amount has 19 digits, more than a double keeps, so a detour
// through floating point would show here. Serial 45659 counts days from 1899-12-30 and lands on
// 2025-01-02. "n/a" and "12" hold no colon and no hyphen, so they are returned before a date
// conversion is tried.
INSTANTIATE_TEST_SUITE_P(
    Cells, CellTextTest,
    ::testing::Values(
        // Money keeps every digit, however large; at least two decimals.
        TextCase{"CurrencyWhole", Variant(Currency::FromScaled(1200000)), DT_Number, kUs, kUsa, "120.00"},
        TextCase{"CurrencyCents", Variant(Currency::FromScaled(125000)), DT_Number, kUs, kUsa, "12.50"},
        TextCase{"CurrencyFourDecimals", Variant(Currency::FromScaled(12345)), DT_Number, kUs, kUsa, "1.2345"},
        TextCase{"CurrencyBeyondDoublePrecision", Variant(Currency::FromScaled(-9223372036854775807LL)), DT_Number, kUs,
                 kUsa, "-922337203685477.5807"},
        TextCase{"CurrencyGermanPoint", Variant(Currency::FromScaled(-125000)), DT_Number, kDe, kGermany, "-12,50"},
        TextCase{"DecimalAllDigits", Variant(Decimal::Parse("12345678901234567890.123456789")), -1, kUs, kUsa,
                 "12345678901234567890.123456789"},
        TextCase{"DoubleShortest", Variant(0.1), DT_CurrencyRate, kUs, kUsa, "0.1"},
        TextCase{"LongAsIs", Variant(int32_t{-42}), DT_UID, kUs, kUsa, "-42"},
        // Nothing to show.
        TextCase{"NullEmpty", Variant::Null(), DT_String, kUs, kUsa, ""},
        TextCase{"EmptyEmpty", Variant(), DT_UID, kUs, kUsa, ""},
        // Dates: a Date value, and the text of a date or time column, in the short format.
        TextCase{"DateValueUs", Variant(Date::FromSerial(45659)), -1, kUs, kUsa, "1/2/25"},
        TextCase{"DateValueGerman", Variant(Date::FromSerial(45659)), -1, kDe, kGermany, "02.01.25"},
        TextCase{"DateColumnText", Variant(u"2025-01-02"), DT_Date, kDe, kGermany, "02.01.25"},
        TextCase{"TimeColumnText", Variant(u"13:05:00"), DT_Time, kDe, kGermany, "13:05"},
        TextCase{"DateColumnNotADate", Variant(u"n/a"), DT_Date, kUs, kUsa, "n/a"},
        TextCase{"NumberTextInDateColumn", Variant(u"12"), DT_Date, kUs, kUsa, "12"},
        // A text column's text is never read as anything else.
        TextCase{"TextStaysText", Variant(u"2025-01-02"), DT_String, kDe, kGermany, "2025-01-02"},
        TextCase{"Boolean", Variant(true), -1, kUs, kUsa, "True"}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.Name); });

// The empty Variant is neither number nor string, so it falls through to CellText and comes back
// as the empty text.
TEST(CellTextEdit, NumbersStartFromTheTextTheCursorReadsBack) {
  EXPECT_EQ(CellEditText(Variant(Currency::FromScaled(125000)), DT_Number).toStdString(), "12.50");
  EXPECT_EQ(CellEditText(Variant(u"OPEN"), DT_String).toStdString(), "OPEN");
  EXPECT_EQ(CellEditText(Variant(), DT_String).toStdString(), "");
}

// An empty Variant carries no number, so in the first three checks the column type alone decides;
// with type -1 the value does.
TEST(CellAlignment, NumbersRightEverythingElseLeft) {
  EXPECT_EQ(CellAlignment(Variant(), DT_Number), Qt::AlignRight | Qt::AlignVCenter);
  EXPECT_EQ(CellAlignment(Variant(), DT_UID), Qt::AlignRight | Qt::AlignVCenter);
  EXPECT_EQ(CellAlignment(Variant(), DT_String), Qt::AlignLeft | Qt::AlignVCenter);
  EXPECT_EQ(CellAlignment(Variant(1.5), -1), Qt::AlignRight | Qt::AlignVCenter);
  EXPECT_EQ(CellAlignment(Variant(u"x"), -1), Qt::AlignLeft | Qt::AlignVCenter);
}

}  // namespace
}  // namespace dadaz::qt
