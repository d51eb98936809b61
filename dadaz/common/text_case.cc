#include "dadaz/common/text_case.h"

namespace dadaz {

String UCase(std::u16string_view text) { return String(text); }
String LCase(std::u16string_view text) { return String(text); }
bool TextEquals(std::u16string_view a, std::u16string_view b) { return a == b; }
String FoldCase(std::u16string_view text) { return String(text); }

}  // namespace dadaz
