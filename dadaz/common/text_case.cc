#include "dadaz/common/text_case.h"

#include <unicode/stringoptions.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <cstdint>
#include <new>

#include "dadaz/common/error_info.h"

namespace dadaz {
namespace {

bool IsAscii(std::u16string_view text) {
  for (char16_t c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

char16_t AsciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }
char16_t AsciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

int32_t Length(size_t size) {
  // ICU counts in int32_t; a String of the library never comes near that size, and a larger one
  // cannot be mapped in one call.
  if (size > static_cast<size_t>(INT32_MAX / 3)) throw PlatformError(err::kOutOfMemory);
  return static_cast<int32_t>(size);
}

// Runs an ICU mapping with the usual preflight protocol: a first attempt into a buffer of the
// source size (enough for nearly all texts), and a second one of the exact size ICU reports.
template <class Map>
String MapWithIcu(std::u16string_view text, Map map) {
  const int32_t length = Length(text.size());
  String out(text.size(), u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t needed = map(out.data(), static_cast<int32_t>(out.size()), text.data(), length, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.assign(static_cast<size_t>(needed), u'\0');
    status = U_ZERO_ERROR;
    needed = map(out.data(), static_cast<int32_t>(out.size()), text.data(), length, &status);
  }
  if (U_FAILURE(status)) {
    if (status == U_MEMORY_ALLOCATION_ERROR) throw std::bad_alloc();
    throw PlatformError(err::kInternal);
  }
  out.resize(static_cast<size_t>(needed));
  return out;
}

// ASCII text is mapped here, without ICU; anything else by the ICU mapping.
template <class AsciiMap, class IcuMap>
String MapCase(std::u16string_view text, AsciiMap ascii, IcuMap icu) {
  if (IsAscii(text)) {
    String out(text);
    for (char16_t& c : out) c = ascii(c);
    return out;
  }
  return MapWithIcu(text, icu);
}

}  // namespace

String UCase(std::u16string_view text) {
  return MapCase(text, AsciiUpper, [](UChar* dest, int32_t cap, const UChar* src, int32_t len, UErrorCode* status) {
    return u_strToUpper(dest, cap, src, len, "", status);
  });
}

String LCase(std::u16string_view text) {
  return MapCase(text, AsciiLower, [](UChar* dest, int32_t cap, const UChar* src, int32_t len, UErrorCode* status) {
    return u_strToLower(dest, cap, src, len, "", status);
  });
}

String FoldCase(std::u16string_view text) {
  return MapCase(text, AsciiLower, [](UChar* dest, int32_t cap, const UChar* src, int32_t len, UErrorCode* status) {
    return u_strFoldCase(dest, cap, src, len, U_FOLD_CASE_DEFAULT, status);
  });
}

void FoldCaseInto(std::u16string_view text, String& out) {
  if (!IsAscii(text)) {
    out = FoldCase(text);
    return;
  }
  out.assign(text);
  for (char16_t& c : out) c = AsciiLower(c);
}

namespace detail {

// The texts from their first difference on, where a character is not ASCII.
bool TextEqualsFolded(std::u16string_view a, std::u16string_view b) {
  UErrorCode status = U_ZERO_ERROR;
  const int32_t result =
      u_strCaseCompare(a.data(), Length(a.size()), b.data(), Length(b.size()), U_FOLD_CASE_DEFAULT, &status);
  if (U_FAILURE(status)) throw PlatformError(err::kInternal);
  return result == 0;
}

}  // namespace detail

}  // namespace dadaz
