#ifndef DADAZ_COMMON_TEXT_CASE_H_
#define DADAZ_COMMON_TEXT_CASE_H_

#include <string_view>

#include "dadaz/common/ustring.h"
#include "dadaz/export.h"

namespace dadaz {

// Unicode case mapping with the root locale (ICU), with a fast path for ASCII text. The length of
// the result may differ from the input ("ß" upper-cases to "SS"). Unpaired surrogates are kept.
DADAZ_EXPORT String UCase(std::u16string_view text);
DADAZ_EXPORT String LCase(std::u16string_view text);
inline String UCase(const String& text) { return UCase(std::u16string_view(text)); }
inline String LCase(const String& text) { return LCase(std::u16string_view(text)); }
// Bare literals (u"x") and C strings; a null pointer is the empty text.
inline String UCase(const char16_t* text) { return UCase(text ? std::u16string_view(text) : std::u16string_view()); }
inline String LCase(const char16_t* text) { return LCase(text ? std::u16string_view(text) : std::u16string_view()); }

namespace detail {
DADAZ_EXPORT bool TextEqualsFolded(std::u16string_view a, std::u16string_view b);
inline char16_t AsciiFold(char16_t c) {
  return static_cast<char16_t>(static_cast<unsigned>(c - u'A') < 26u ? c + 32 : c);
}
}  // namespace detail

// Case-insensitive equality by Unicode full case folding ("straße" equals "STRASSE"). Every name
// look-up of the library runs through this, so texts that differ in an ASCII letter at either end,
// or that are equal but for the case of ASCII letters, are decided here without folding. Folding
// maps each character on its own and no character folds to nothing, so two texts whose last
// characters are ASCII letters of different folds can never be equal.
inline bool TextEquals(std::u16string_view a, std::u16string_view b) {
  if (a.empty() || b.empty()) return a.size() == b.size();
  const char16_t lastA = a.back();
  const char16_t lastB = b.back();
  if (lastA != lastB && (lastA | lastB) < 0x80 && detail::AsciiFold(lastA) != detail::AsciiFold(lastB)) {
    return false;
  }
  const size_t common = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < common; ++i) {
    const char16_t x = a[i];
    const char16_t y = b[i];
    if (x == y) continue;
    if ((x | y) >= 0x80) {
      // Fold whole characters: texts that differ first in a low surrogate differ in the
      // supplementary character that starts one unit earlier (U+10400 and U+10428 share it).
      const size_t from = i > 0 && (a[i - 1] & 0xFC00) == 0xD800 ? i - 1 : i;
      return detail::TextEqualsFolded(a.substr(from), b.substr(from));
    }
    if (detail::AsciiFold(x) != detail::AsciiFold(y)) return false;
  }
  // Equal up to case over the shorter length: the texts are equal only if they end together.
  return a.size() == b.size();
}
inline bool TextEquals(const String& a, const String& b) {
  return TextEquals(std::u16string_view(a), std::u16string_view(b));
}
// Two bare literals (TextEquals(u"a", u"b")); a null pointer is the empty text.
inline bool TextEquals(const char16_t* a, const char16_t* b) {
  return TextEquals(a ? std::u16string_view(a) : std::u16string_view(), b ? std::u16string_view(b) : std::u16string_view());
}

// The case-folded form of a text, a key under which case-insensitively equal texts coincide.
DADAZ_EXPORT String FoldCase(std::u16string_view text);
// FoldCase(text) into out, reusing out's storage for ASCII text, so that a key built for every
// look-up allocates nothing once out has grown. text must not overlap out.
DADAZ_EXPORT void FoldCaseInto(std::u16string_view text, String& out);

}  // namespace dadaz

#endif  // DADAZ_COMMON_TEXT_CASE_H_
