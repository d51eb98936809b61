#include "dadaz/common/integer_text.h"

namespace dadaz::detail {

String IntegerText(int64_t number) {
  // The magnitude in unsigned arithmetic, so that the most negative number has one too.
  uint64_t magnitude = number < 0 ? 0 - static_cast<uint64_t>(number) : static_cast<uint64_t>(number);
  char16_t buffer[20];  // 19 digits and a sign
  size_t start = sizeof buffer / sizeof buffer[0];
  do {
    buffer[--start] = static_cast<char16_t>(u'0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (number < 0) buffer[--start] = u'-';
  return String(buffer + start, sizeof buffer / sizeof buffer[0] - start);
}

String HexText(int32_t number) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  uint32_t bits = static_cast<uint32_t>(number);
  char16_t buffer[8];
  int start = 8;
  do {
    buffer[--start] = kDigits[bits & 0xF];
    bits >>= 4;
  } while (bits != 0);
  return String(buffer + start, buffer + 8);
}

}  // namespace dadaz::detail
