#ifndef DADAZ_QT_CELL_TEXT_H_
#define DADAZ_QT_CELL_TEXT_H_

#include <QLocale>
#include <QString>
#include <Qt>
#include <cstdint>

#include "dadaz/common/variant.h"

namespace dadaz::qt {

// The text a grid shows for a cell value read from a column of type columnType (a TDataType, or
// -1 for a column without type), in locale:
// - Currency and Decimal exactly, every digit kept (Currency with at least two decimals), with
//   the locale's decimal point and minus sign; Single and Double as their shortest exact text;
//   whole numbers as they are;
// - dates in the locale's short format: a Date value, and the text of a date or time column when
//   it reads as a date or a time (yyyy-mm-dd, hh:mm:ss or both), else the text unchanged;
// - Empty and Null as the empty text, Booleans as True / False, a byte array
//   as its size, an object as its class name in angle brackets.
// Never raises.
QString CellText(const Variant& value, int32_t columnType, const QLocale& locale);

// The text an editor starts from: CellText without grouping and, for numbers, in the C form that
// the cursor reads back (period as the decimal point), so that an unchanged edit stores the
// value it had.
QString CellEditText(const Variant& value, int32_t columnType);

// Numbers (number, currency-rate and UID columns, and numeric values in a column without type)
// align right, everything else left; both centred vertically.
Qt::Alignment CellAlignment(const Variant& value, int32_t columnType);

}  // namespace dadaz::qt

#endif  // DADAZ_QT_CELL_TEXT_H_
