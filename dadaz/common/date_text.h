#ifndef DADAZ_COMMON_DATE_TEXT_H_
#define DADAZ_COMMON_DATE_TEXT_H_

#include <string_view>

#include "dadaz/common/ustring.h"
#include "dadaz/common/variant.h"

// The text forms of Date values. Internal to the library: CStr and CDate are the public forms.
namespace dadaz::detail {

// The serial itself when it lies between 100-01-01 and 9999-12-31 23:59:59; error 6 otherwise.
double CheckedSerial(double serial);

// "yyyy-mm-dd", "hh:mm:ss" or "yyyy-mm-dd hh:mm:ss"; error 6 outside the date range.
String FormatDate(Date date);


// "yyyy-mm-dd", "hh:mm:ss" or "yyyy-mm-dd hh:mm:ss" (month, day and the time fields with one or
// False for any other text, or a field out of its range (a month 13, an hour 24); serial is then
// left unchanged.
bool ParseDateText(std::u16string_view text, double& serial);

}  // namespace dadaz::detail

#endif  // DADAZ_COMMON_DATE_TEXT_H_
