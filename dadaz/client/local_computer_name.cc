/*
 * Converts the host's UTF-8 computer name to String, substituting fixed text when absent.
 */
#include "dadaz/client/local_computer_name.h"

#include "dadaz/services/host.h"

namespace dadaz {

String LocalComputerName() {
  std::optional<std::string> name = CurrentHost().ComputerName();
  if (!name) return u"NO NAME";
  return FromUtf8(*name);
}

}  // namespace dadaz
