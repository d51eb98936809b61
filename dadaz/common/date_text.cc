#include "dadaz/common/date_text.h"

#include <cmath>

#include "dadaz/common/civil_date.h"
#include "dadaz/common/number_text.h"

namespace dadaz::detail {
namespace {

// The serial range of the platform's dates: 100-01-01 to 9999-12-31 23:59:59.
constexpr double kMinSerial = -657434.0;
constexpr double kMaxSerial = 2958465.99999999;
constexpr long kSerialEpochDays = -25569;  // 1899-12-30 in days since 1970-01-01

unsigned DaysInMonth(long y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kDays[m - 1];
}

void AppendTwo(String& out, unsigned v) {
  out.push_back(static_cast<char16_t>(u'0' + v / 10));
  out.push_back(static_cast<char16_t>(u'0' + v % 10));
}

// Reads up to maxDigits decimal digits (at least one) at text[i].
bool ReadField(std::u16string_view text, size_t& i, int maxDigits, long& value) {
  value = 0;
  int count = 0;
  while (i < text.size() && IsDigit(text[i]) && count < maxDigits) {
    value = value * 10 + (text[i++] - u'0');
    ++count;
  }
  return count > 0;
}

}  // namespace

double CheckedSerial(double serial) {
  if (!(serial >= kMinSerial - 0.99999999 && serial <= kMaxSerial)) Fail(err::kOverflow);
  return serial;
}

String FormatDate(Date date) {
  const double serial = CheckedSerial(date.Serial());
  // The whole part counts days (towards zero for negative serials), the magnitude of the fraction
  // is the time of day, rounded to the second; 24:00:00 moves to the next day.
  double whole = std::trunc(serial);
  long day = static_cast<long>(whole);
  long seconds = std::lround(std::fabs(serial - whole) * 86400.0);
  if (seconds >= 86400) {
    seconds = 0;
    ++day;
  }
  String out;
  out.reserve(19);
  if (day != 0) {
    int64_t y;
    unsigned m, d;
    detail::CivilFromDays(day + kSerialEpochDays, y, m, d);
    AppendUnsigned(out, static_cast<U128>(y), 4);
    out.push_back(u'-');
    AppendTwo(out, m);
    out.push_back(u'-');
    AppendTwo(out, d);
  }
  if (seconds != 0 || day == 0) {
    if (!out.empty()) out.push_back(u' ');
    AppendTwo(out, static_cast<unsigned>(seconds / 3600));
    out.push_back(u':');
    AppendTwo(out, static_cast<unsigned>(seconds / 60 % 60));
    out.push_back(u':');
    AppendTwo(out, static_cast<unsigned>(seconds % 60));
  }
  return out;
}


// "yyyy-mm-dd", "hh:mm:ss" or "yyyy-mm-dd hh:mm:ss" (month, day and the time fields with one or
// two digits, the seconds optional), with blanks around.
bool ParseDateText(std::u16string_view text, double& serial) {
  size_t i = 0;
  size_t end = text.size();
  while (i < end && IsBlank(text[i])) ++i;
  while (end > i && IsBlank(text[end - 1])) --end;
  text = text.substr(0, end);
  if (i == end) return false;
  long day = 0;
  // A date has a '-' after its first field, a time a ':'.
  size_t probe = i;
  while (probe < end && IsDigit(text[probe])) ++probe;
  if (probe < end && text[probe] == u'-') {
    long y, m, d;
    if (!ReadField(text, i, 4, y) || i >= end || text[i++] != u'-') return false;
    if (!ReadField(text, i, 2, m) || i >= end || text[i++] != u'-') return false;
    if (!ReadField(text, i, 2, d)) return false;
    if (y < 100 || m < 1 || m > 12 || d < 1 || d > static_cast<long>(DaysInMonth(y, static_cast<unsigned>(m)))) {
      return false;
    }
    day = detail::DaysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)) - kSerialEpochDays;
    if (i == end) {
      serial = static_cast<double>(day);
      return true;
    }
    if (!IsBlank(text[i])) return false;
    while (i < end && IsBlank(text[i])) ++i;
  }
  long h, mi, s = 0;
  if (!ReadField(text, i, 2, h) || i >= end || text[i++] != u':') return false;
  if (!ReadField(text, i, 2, mi)) return false;
  if (i < end) {
    if (text[i++] != u':' || !ReadField(text, i, 2, s)) return false;
  }
  if (i != end || h > 23 || mi > 59 || s > 59) return false;
  const double time = static_cast<double>(h * 3600 + mi * 60 + s) / 86400.0;
  serial = day >= 0 ? static_cast<double>(day) + time : static_cast<double>(day) - time;
  return true;
}

}  // namespace dadaz::detail
