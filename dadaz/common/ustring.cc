#include "dadaz/common/ustring.h"

#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <stdexcept>

namespace dadaz {

namespace {

constexpr UChar32 kReplacement = 0xFFFD;

// ICU counts in int32_t; longer texts are converted in pieces of at most this many units.
constexpr size_t kPiece = size_t{1} << 30;

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Where a piece of UTF-8 may end: before a byte that starts no continuation, so that no
// well-formed sequence is split. Three continuation bytes in a row before `limit` mean the byte at
// `limit` belongs to no sequence that starts earlier, so `limit` itself is a boundary then.
size_t Utf8PieceEnd(std::string_view text, size_t limit) {
  for (size_t back = 0; back < 4 && back < limit; ++back) {
    if (!IsContinuation(text[limit - back])) return limit - back;
  }
  return limit;
}

// Where a piece of UTF-16 may end: not between the two halves of a surrogate pair.
size_t Utf16PieceEnd(std::u16string_view text, size_t limit) {
  return U16_IS_TRAIL(text[limit]) && U16_IS_LEAD(text[limit - 1]) ? limit - 1 : limit;
}

void CheckIcu(UErrorCode status, const char* what) {
  if (U_FAILURE(status)) throw std::runtime_error(std::string(what) + ": " + u_errorName(status));
}

void AppendFromUtf8(String& out, std::string_view piece) {
  const size_t at = out.size();
  // A UTF-8 text never needs more UTF-16 units than it has bytes (a replaced subpart is one unit
  // for at least one byte).
  out.resize(at + piece.size());
  UErrorCode status = U_ZERO_ERROR;
  int32_t written = 0;
  u_strFromUTF8WithSub(out.data() + at, static_cast<int32_t>(piece.size()), &written, piece.data(),
                       static_cast<int32_t>(piece.size()), kReplacement, nullptr, &status);
  if (status == U_STRING_NOT_TERMINATED_WARNING) status = U_ZERO_ERROR;
  CheckIcu(status, "UTF-8 to UTF-16");
  out.resize(at + static_cast<size_t>(written));
}

void AppendToUtf8(std::string& out, std::u16string_view piece) {
  const size_t at = out.size();
  // One UTF-16 unit becomes at most three bytes (a pair, two units, becomes four).
  out.resize(at + piece.size() * 3);
  UErrorCode status = U_ZERO_ERROR;
  int32_t written = 0;
  u_strToUTF8WithSub(out.data() + at, static_cast<int32_t>(piece.size() * 3), &written, piece.data(),
                     static_cast<int32_t>(piece.size()), kReplacement, nullptr, &status);
  if (status == U_STRING_NOT_TERMINATED_WARNING) status = U_ZERO_ERROR;
  CheckIcu(status, "UTF-16 to UTF-8");
  out.resize(at + static_cast<size_t>(written));
}

}  // namespace

namespace detail {

// ICU's own step through UTF-8, so that a character read one at a time and FromUtf8 agree on
// what is ill-formed and how far it reaches (its maximal subpart).
Utf8Char DecodeUtf8At(std::string_view text, size_t pos) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data()) + pos;
  // Four bytes are the longest sequence, so a window of them decides the character.
  const int32_t length = static_cast<int32_t>(std::min<size_t>(text.size() - pos, 4));
  int32_t next = 0;
  UChar32 code = 0;
  U8_NEXT(bytes, next, length, code);
  if (code < 0) return {kReplacement, static_cast<size_t>(next), false};
  return {static_cast<char32_t>(code), static_cast<size_t>(next), true};
}

}  // namespace detail

String FromUtf8(std::string_view text) {
  String out;
  out.reserve(text.size());
  while (!text.empty()) {
    const size_t end = text.size() <= kPiece ? text.size() : Utf8PieceEnd(text, kPiece);
    AppendFromUtf8(out, text.substr(0, end));
    text.remove_prefix(end);
  }
  return out;
}

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const size_t end = text.size() <= kPiece ? text.size() : Utf16PieceEnd(text, kPiece);
    AppendToUtf8(out, text.substr(0, end));
    text.remove_prefix(end);
  }
  return out;
}

std::string ToUtf8(const String& text) { return ToUtf8(std::u16string_view(text)); }

}  // namespace dadaz
