#include "dadaz/qt/cell_text.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <cmath>

#include "dadaz/common/convert.h"
#include "dadaz/common/enums.h"
#include "dadaz/common/error_info.h"
#include "dadaz/qt/qt_text.h"
#include "dadaz/services/object.h"

namespace dadaz::qt {

namespace {

// The exact C-locale text of a number value ("-1234.5"), or a null QString for other values.
QString NumberText(const Variant& value) {
  if (value.IsArray()) return {};
  switch (value.Type()) {
    case VarType::Integer: return QString::number(value.AsInteger());
    case VarType::Long: return QString::number(value.AsLong());
    case VarType::Byte: return QString::number(value.AsByte());
    case VarType::Single: return ToQString(FormatSingle(value.AsSingle()));
    case VarType::Double: return ToQString(FormatDouble(value.AsDouble()));
    case VarType::Decimal: return ToQString(FormatDecimal(value.AsDecimal()));
    case VarType::Currency: {
      QString text = ToQString(FormatCurrency(value.AsCurrency()));
      // Money reads in whole cents at least; the value's own digits are all kept.
      const qsizetype point = text.indexOf(QLatin1Char('.'));
      if (point < 0) return text + QStringLiteral(".00");
      if (text.size() - point - 1 < 2) text += QLatin1Char('0');
      return text;
    }
    default: return {};
  }
}

// A C-locale number text in locale: its decimal point and minus sign, no grouping. The digits
// are never re-read as a floating-point number, so none is lost or rounded.
QString Localized(QString text, const QLocale& locale) {
  if (text.contains(QLatin1Char('E'))) return text;  // "1.5E+20" stays in its exponent form
  text.replace(QLatin1Char('.'), locale.decimalPoint());
  if (text.startsWith(QLatin1Char('-'))) text.replace(0, 1, locale.negativeSign());
  return text;
}

QString DateText(Date date, const QLocale& locale) {
  const double serial = date.Serial();
  if (!std::isfinite(serial)) return {};
  const double whole = std::trunc(serial);
  const auto seconds = static_cast<int>(std::lround(std::fabs(serial - whole) * 86400.0));
  const QDate day = QDate(1899, 12, 30).addDays(static_cast<qint64>(whole));
  const QTime time = QTime(0, 0).addSecs(seconds % 86400);
  if (whole == 0 && seconds != 0) return locale.toString(time, QLocale::ShortFormat);
  if (seconds == 0) return locale.toString(day, QLocale::ShortFormat);
  return locale.toString(QDateTime(day, time), QLocale::ShortFormat);
}

bool IsDateColumn(int32_t columnType) { return columnType == DT_Date || columnType == DT_Time; }

// A date or time column's text as a date, where it reads as one.
QString DateColumnText(const String& text, const QLocale& locale) {
  const bool looksLikeDate = text.find(u'-', 1) != String::npos || text.find(u':') != String::npos;
  if (!looksLikeDate) return ToQString(text);
  try {
    return DateText(CDate(Variant(text)), locale);
  } catch (const ErrorInfo&) {
    return ToQString(text);
  }
}

}  // namespace

QString CellText(const Variant& value, int32_t columnType, const QLocale& locale) {
  if (value.IsArray()) {
    if (value.Type() == VarType::Byte)
      return locale.toString(static_cast<qlonglong>(value.AsBytes().size())) + QStringLiteral(" B");
    return QStringLiteral("(array)");
  }
  if (const QString number = NumberText(value); !number.isNull()) return Localized(number, locale);
  switch (value.Type()) {
    case VarType::Empty:
    case VarType::Null: return {};
    case VarType::String:
      return IsDateColumn(columnType) ? DateColumnText(value.AsString(), locale) : ToQString(value.AsString());
    case VarType::Date: return DateText(value.AsDate(), locale);
    case VarType::Boolean: return ToQString(CStr(value));  // True / False, as the automation writes them
    case VarType::Object: {
      const ObjectRef object = value.AsObject();
      return object ? QStringLiteral("<%1>").arg(ToQString(object->ClassName())) : QStringLiteral("<Nothing>");
    }
    default: return QStringLiteral("#%1").arg(ToQString(TypeName(value)));
  }
}

QString CellEditText(const Variant& value, int32_t columnType) {
  if (const QString number = NumberText(value); !number.isNull()) return number;
  if (value.IsString()) return ToQString(value.AsString());
  return CellText(value, columnType, QLocale::c());
}

Qt::Alignment CellAlignment(const Variant& value, int32_t columnType) {
  const bool numeric = columnType == DT_Number || columnType == DT_CurrencyRate || columnType == DT_UID ||
                       (columnType < 0 && !value.IsArray() && value.IsNumber());
  return (numeric ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
}

}  // namespace dadaz::qt
