#ifndef DADAZ_COMMON_CIVIL_DATE_H_
#define DADAZ_COMMON_CIVIL_DATE_H_

#include <cstdint>

#include "dadaz/export.h"

namespace dadaz::detail {

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, for every year the Date
// serials reach and well beyond; month is 1-12 and day 1-31 (not checked against the month).
DADAZ_EXPORT int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day);

// The date of a day counted from 1970-01-01; the inverse of DaysFromCivil.
DADAZ_EXPORT void CivilFromDays(int64_t days, int64_t& year, unsigned& month, unsigned& day);

}  // namespace dadaz::detail

#endif  // DADAZ_COMMON_CIVIL_DATE_H_
