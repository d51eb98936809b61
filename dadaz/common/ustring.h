#ifndef DADAZ_COMMON_USTRING_H_
#define DADAZ_COMMON_USTRING_H_

#include <string>
#include <string_view>

#include "dadaz/export.h"

namespace dadaz {

// Every text of the library is UTF-16: one character is one code unit, so lengths, positions and
// the 32767 limits count code units. Unpaired surrogates are kept as they are.
using String = std::u16string;

// UTF-8 to UTF-16. Each ill-formed subsequence (its maximal subpart: a cut-off, overlong or
// out-of-range sequence, an encoded surrogate, a stray byte) becomes one U+FFFD, and decoding goes
// on with the next byte, so no well-formed text around it is lost.
DADAZ_EXPORT String FromUtf8(std::string_view text);
// UTF-16 to UTF-8. An unpaired surrogate becomes U+FFFD.
DADAZ_EXPORT std::string ToUtf8(const String& text);
DADAZ_EXPORT std::string ToUtf8(std::u16string_view text);
// A bare literal (u"text") or a C string; a null pointer is the empty text.
inline std::string ToUtf8(const char16_t* text) {
  return text == nullptr ? std::string() : ToUtf8(std::u16string_view(text));
}

namespace detail {
// One character of UTF-8 text: its code point (U+FFFD when the bytes are not valid UTF-8), how
// many bytes it takes, and whether they were valid. It reads as FromUtf8 does.
struct Utf8Char {
  char32_t Code;
  size_t Length;
  bool Valid;
};
// The character that starts at text[pos] (pos < text.size()). An ill-formed sequence takes its
// maximal subpart: the bytes that began a well-formed sequence before it went wrong (at least one).
DADAZ_EXPORT Utf8Char DecodeUtf8At(std::string_view text, size_t pos);
}  // namespace detail

}  // namespace dadaz

#endif  // DADAZ_COMMON_USTRING_H_
