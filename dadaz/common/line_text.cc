/*
 * Turns UTF-8 text into a single displayable line. EscapeLine decodes one character at a time,
 * asks the predicates whether its code point may appear, and appends either the source bytes or an
 * escape. The form chooses the escapes and how undecodable bytes are written; no state is kept
 * between calls.
 */
#include "dadaz/common/line_text.h"


#include <cerrno>
#include <cstdio>

#include "dadaz/common/ustring.h"

namespace dadaz {

namespace {

void AppendEscape(std::string& out, const char* format, unsigned value) {
  // Twelve bytes hold the longest result even for a full 32-bit value: a backslash, a letter,
  // eight hex digits and the terminating NUL.
  char escape[12];
  std::snprintf(escape, sizeof escape, format, value);
  out += escape;
}

}  // namespace

bool IsControlCharacter(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool IsBidiControl(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool IsUnsafeInLine(char32_t c) { return IsControlCharacter(c) || IsBidiControl(c); }

std::string EscapeLine(std::string_view text, LineForm form) {
  std::string out;
  out.reserve(text.size() + (form.Quoted ? 2 : 0));
  if (form.Quoted) out += '"';
  size_t pos = 0;
  // The limit counts characters read, not bytes written: with MaxChars 1, a quoted newline still
  // yields all six characters of its escape.
  for (size_t shown = 0; pos < text.size() && (form.MaxChars == 0 || shown < form.MaxChars); ++shown) {
    const detail::Utf8Char ch = detail::DecodeUtf8At(text, pos);
    // An invalid sequence stands for its first byte only: what follows it is read again, so that a
    // control character after a cut-off sequence is escaped like any other.
    const size_t length = ch.Valid ? ch.Length : 1;
    const std::string_view bytes = text.substr(pos, length);
    pos += length;
    if (form.Quoted) {
      if (ch.Code == '"' || ch.Code == '\\') {
        out += '\\';
        out += static_cast<char>(ch.Code);
      } else if (IsUnsafeInLine(ch.Code)) {
        AppendEscape(out, "\\u%04X", static_cast<unsigned>(ch.Code));
      } else if (!ch.Valid) {
        out += "\xEF\xBF\xBD";  // U+FFFD
      } else {
        out += bytes;
      }
    } else if (!ch.Valid || !IsUnsafeInLine(ch.Code)) {
      out += bytes;
    } else if (ch.Code == '\r' || ch.Code == '\n') {
      out += ' ';
    } else if (ch.Code < 0x80) {
      AppendEscape(out, "\\x%02X", static_cast<unsigned>(ch.Code));
    } else {
      AppendEscape(out, "\\u%04X", static_cast<unsigned>(ch.Code));
    }
  }
  if (form.Quoted) out += '"';
  // Text is left over only when MaxChars ended the loop; the dots go after the closing quote, so
  // they cannot be taken for content.
  if (pos < text.size()) out += "...";
  return out;
}

}  // namespace dadaz
