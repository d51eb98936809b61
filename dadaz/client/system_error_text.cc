#include "dadaz/client/system_error_text.h"

#include <string>

#include "dadaz/services/host.h"

namespace dadaz::detail {

String SystemErrorText(int32_t number) {
  const std::string text = CurrentHost().SystemMessageText(number);
  // A system message ends with CR LF; a text of fewer than two bytes holds no message.
  if (text.size() < 2) return String();
  String wrapped(1, u'(');
  wrapped += FromUtf8(std::string_view(text).substr(0, text.size() - 2));
  wrapped += u')';
  return wrapped;
}

}  // namespace dadaz::detail
