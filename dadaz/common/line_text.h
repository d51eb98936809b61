#ifndef DADAZ_COMMON_LINE_TEXT_H_
#define DADAZ_COMMON_LINE_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "dadaz/export.h"

namespace dadaz {

// Returns whether c is a control character: C0 (U+0000..U+001F), DEL, or C1 (U+0080..U+009F).
DADAZ_EXPORT bool IsControlCharacter(char32_t c);
// Returns whether c is one of the invisible marks that reorder how text is shown: U+061C, U+200E,
// U+200F, U+202A..U+202E and U+2066..U+2069.
DADAZ_EXPORT bool IsBidiControl(char32_t c);
// Returns whether outside text must not carry c into a line as it is (a control character or a
// bidirectional mark): such a character could end the line, drive a terminal, or make the line
// read differently from what it holds.
DADAZ_EXPORT bool IsUnsafeInLine(char32_t c);

// How EscapeLine writes a text.
struct LineForm {
  // false: CR and LF become blanks, the other C0 controls and DEL "\x1B", C1 controls and
  // bidirectional marks "\u202E"; every other byte is kept as it is, invalid UTF-8 included.
  // true: the text in double quotes, '"' and '\' after a backslash, every character that
  // IsUnsafeInLine as "\u000A", invalid UTF-8 as U+FFFD; the result converts back whole.
  bool Quoted = false;
  // 0: all of the text; else at most this many characters of it, then "..." if there was more.
  size_t MaxChars = 0;
};

// Returns text (UTF-8) made safe for one line of a log or a terminal: no character for which
// IsUnsafeInLine holds remains in it. Never raises.
DADAZ_EXPORT std::string EscapeLine(std::string_view text, LineForm form = {});

// The log line of a program, with its time and level, is dadaz::WriteStandardErrorLine in
// "dadaz/services/log_output.h".

}  // namespace dadaz

#endif  // DADAZ_COMMON_LINE_TEXT_H_
