/*
 * Quotes and escapes caller-supplied text through EscapeLine before it enters a log line.
 */
#include "private_server/log_text.h"

#include "dadaz/common/line_text.h"

namespace dadaz::private_server {

std::string LogText(const std::string& text) { return EscapeLine(text, {.Quoted = true, .MaxChars = 128}); }

}  // namespace dadaz::private_server
