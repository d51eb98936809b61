#ifndef DADAZ_PACKET_SPLIT_STRING_H_
#define DADAZ_PACKET_SPLIT_STRING_H_

#include <cstdint>

#include "dadaz/common/ustring.h"
#include "dadaz/export.h"

namespace dadaz {

// A text as a list of fields separated by a one-character delimiter (compared exactly). Fields may
// be empty; a text without the delimiter is one field and the empty text one empty field.
// Positions and counts are 16-bit: a text too long for them raises error 6 (overflow), with the
// source "CommonModule.SplitStringNum" or "CommonModule.SplitString".

// The field at 1-based FieldIndex, or "" when there is none.
DADAZ_EXPORT String SplitString(const String& SourceText, int16_t FieldIndex, const String& Delimiter);
// The number of fields.
DADAZ_EXPORT int16_t SplitStringNum(const String& SourceText, const String& Delimiter);

}  // namespace dadaz

#endif  // DADAZ_PACKET_SPLIT_STRING_H_
