#include "dadaz/packet/split_string.h"

#include "dadaz/common/error_info.h"

namespace dadaz {

namespace {
constexpr size_t kMaxPosition = INT16_MAX;  // positions and counts are 16-bit
}  // namespace

int16_t SplitStringNum(const String& SourceText, const String& Delimiter) {
  return Trap(u"CommonModule.SplitStringNum", [&]() -> int16_t {
    // The loop runs over every character position with a 16-bit counter.
    if (SourceText.size() > kMaxPosition) throw PlatformError(err::kOverflow);
    int16_t count = 0;
    if (Delimiter.size() == 1) {
      for (char16_t c : SourceText) {
        if (c == Delimiter[0]) ++count;  // at most 32767 characters: cannot overflow
      }
    }
    if (count == INT16_MAX) throw PlatformError(err::kOverflow);
    return static_cast<int16_t>(count + 1);
  });
}

String SplitString(const String& SourceText, int16_t FieldIndex, const String& Delimiter) {
  return Trap(u"CommonModule.SplitString", [&]() -> String {
    if (FieldIndex <= 0 || Delimiter.empty()) return String();
    // Positions are 0-based here; the framed text is Delimiter + SourceText + Delimiter, so a
    // 1-based position p of the framed text is p - 1 here.
    const String framed = Delimiter + SourceText + Delimiter;
    auto find = [&](size_t from) -> size_t {
      size_t found = framed.find(Delimiter, from);
      if (found != String::npos && found + 1 > kMaxPosition) throw PlatformError(err::kOverflow);
      return found;
    };
    size_t pos = String::npos;  // before the first character
    for (int16_t i = 0; i < FieldIndex; ++i) {
      pos = find(pos == String::npos ? 0 : pos + 1);
      if (pos == String::npos) return String();
    }
    const size_t next = find(pos + 1);
    if (next == String::npos) return String();
    return framed.substr(pos + 1, next - pos - 1);
  });
}

}  // namespace dadaz
