/*
 * Builds a session's GUID text from its bytes, independent of the machine's byte order.
 */
#include "dadaz/services/guid_text.h"

#include "dadaz/common/integer_text.h"

namespace dadaz::detail {

namespace {
int32_t Word(const std::array<uint8_t, 16>& guid, size_t first) {
  uint32_t word = 0;
  // Widening to unsigned first keeps the shift by 24 defined for bytes from 0x80; 01 02 03 04
  // gives 0x04030201.
  for (size_t i = 0; i < 4; ++i) word |= static_cast<uint32_t>(guid[first + i]) << (8 * i);
  return static_cast<int32_t>(word);
}
}  // namespace

String GuidText(const std::array<uint8_t, 16>& guid) {
  String text = u"{";
  text += HexText(Word(guid, 4));
  text += u'-';
  text += HexText(Word(guid, 0));
  text += u'-';
  text += HexText(Word(guid, 8));
  text += u'-';
  text += HexText(Word(guid, 12));
  text += u'}';
  return text;
}

}  // namespace dadaz::detail
