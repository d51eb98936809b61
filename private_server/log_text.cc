/*
 * Turns outside text into one quoted, length-limited piece of a log line. It works on UTF-16
 * units, so that NeedsEscape can judge whole characters beyond ASCII, and converts back to UTF-8
 * at the end.
 */
#include "private_server/log_text.h"

#include <cstdio>

#include "dadaz/common/ustring.h"

namespace dadaz::private_server {

namespace {

// Besides control characters this covers the bidirectional marks, overrides and isolates, which
// could reorder how a line is displayed.
bool NeedsEscape(char16_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string LogText(const std::string& text) {
  constexpr size_t kShown = 128;
  // One UTF-16 unit comes from at most three UTF-8 bytes, so 384 bytes are enough for 128 units
  // and a huge text is never converted whole.
  const String wide = FromUtf8(text.substr(0, kShown * 3));
  String out = u"\"";
  size_t shown = 0;
  for (; shown < wide.size() && shown < kShown; ++shown) {
    const char16_t c = wide[shown];
    if (c == u'"' || c == u'\\') {
      out += u'\\';
      out += c;
    } else if (NeedsEscape(c)) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
      out += FromUtf8(escape);
    } else {
      out += c;  // surrogate pairs stay together, so the text converts back whole
    }
  }
  out += u'"';
  // The second test catches text that was already cut before the conversion.
  if (shown < wide.size() || text.size() > kShown * 3) out += u"...";
  return ToUtf8(out);
}

}  // namespace dadaz::private_server
