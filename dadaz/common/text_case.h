#ifndef DADAZ_COMMON_TEXT_CASE_H_
#define DADAZ_COMMON_TEXT_CASE_H_

#include <string_view>

#include "dadaz/common/ustring.h"

namespace dadaz {

// Unicode case mapping with the root locale (ICU), with a fast path for ASCII text. The length of
// the result may differ from the input ("ß" upper-cases to "SS"). Unpaired surrogates are kept.
String UCase(std::u16string_view text);
String LCase(std::u16string_view text);
inline String UCase(const String& text) { return UCase(std::u16string_view(text)); }
inline String LCase(const String& text) { return LCase(std::u16string_view(text)); }

// Case-insensitive equality by Unicode full case folding ("straße" equals "STRASSE").
bool TextEquals(std::u16string_view a, std::u16string_view b);
inline bool TextEquals(const String& a, const String& b) {
  return TextEquals(std::u16string_view(a), std::u16string_view(b));
}

// The case-folded form of a text, a key under which case-insensitively equal texts coincide.
String FoldCase(std::u16string_view text);

}  // namespace dadaz

#endif  // DADAZ_COMMON_TEXT_CASE_H_
