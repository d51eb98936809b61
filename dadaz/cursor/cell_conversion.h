#ifndef DADAZ_CURSOR_CELL_CONVERSION_H_
#define DADAZ_CURSOR_CELL_CONVERSION_H_

#include <cstdint>
#include <string_view>

#include "dadaz/common/variant.h"

namespace dadaz::cursor_detail {

// The representations of the column types. Reads and writes follow tables of their own that
// differ in observable details (a number written to a text column gains the classic leading blank,
// a number read from one does not; Null reads as Empty from a UID column but is refused when
// written). Both use the automation conversions of the core; a conversion that fails raises its own
// error (6, 13, 94).

// The suffixes of a refused conversion, completing "資料型態無法換(" + type name.
inline constexpr std::u16string_view kRefusedText = u"->DT_String, DT_Date, DT_Time)";
inline constexpr std::u16string_view kRefusedNumber = u"->DT_Number)";
inline constexpr std::u16string_view kRefusedRate = u"->DT_CurrencyRate)";
inline constexpr std::u16string_view kRefusedUid = u"->DT_UID)";

// The value that a read of cell returns for a column of type. Default (nullptr when not given)
// replaces an Empty or Null cell of a text, number or rate column. A value the type refuses leaves
// the result Empty and sets refused to the suffix of the message.
Variant ReadConverted(const Variant& cell, int32_t type, const Variant* Default,
                      std::u16string_view& refused);

// The value that a write of value stores into a column of type, in stored. Returns false when the
// type stores nothing (a type without conversion); a refused value sets refused and returns false.
bool WriteConverted(const Variant& value, int32_t type, Variant& stored, std::u16string_view& refused);

}  // namespace dadaz::cursor_detail

#endif  // DADAZ_CURSOR_CELL_CONVERSION_H_
