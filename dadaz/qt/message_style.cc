/*
 * Splits a style number into an icon, an ordered button list and a default index, and later turns
 * the button Qt reports back into a result number. ResultOfButton searches the list LookOfStyle
 * built, so it needs the same look the box was shown with: Retry means 4 in sets 2 and 5 but 10 in
 * set 6.
 */
#include "dadaz/qt/message_style.h"

namespace dadaz::qt {

namespace {
using Button = MessageLook::Button;

std::vector<Button> ButtonSet(int32_t set) {
  switch (set) {
    case 1: return {{QMessageBox::Ok, kResultOk}, {QMessageBox::Cancel, kResultCancel}};
    case 2:
      return {
          {QMessageBox::Abort, kResultAbort}, {QMessageBox::Retry, kResultRetry}, {QMessageBox::Ignore, kResultIgnore}};
    case 3: return {{QMessageBox::Yes, kResultYes}, {QMessageBox::No, kResultNo}, {QMessageBox::Cancel, kResultCancel}};
    case 4: return {{QMessageBox::Yes, kResultYes}, {QMessageBox::No, kResultNo}};
    case 5: return {{QMessageBox::Retry, kResultRetry}, {QMessageBox::Cancel, kResultCancel}};
    case 6:
      // Qt has no "Try Again" and "Continue": Retry and Ignore carry those answers.
      return {{QMessageBox::Cancel, kResultCancel},
              {QMessageBox::Retry, kResultTryAgain},
              {QMessageBox::Ignore, kResultContinue}};
    default: return {{QMessageBox::Ok, kResultOk}};
  }
}

QMessageBox::Icon IconOf(int32_t icon) {
  switch (icon) {
    case 0x10: return QMessageBox::Critical;
    case 0x20: return QMessageBox::Question;
    case 0x30: return QMessageBox::Warning;
    case 0x40: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}
}  // namespace

MessageLook LookOfStyle(int32_t style) {
  MessageLook look;
  look.Icon = IconOf(style & 0xF0);
  look.Buttons = ButtonSet(style & 0x0F);
  // Used as an index: 0x104 gives 1, the No of Yes/No, while 0x300 gives 3, which a lone OK does
  // not have, so 0 is taken.
  const int wanted = (style >> 8) & 0x0F;
  look.DefaultButton = wanted < static_cast<int>(look.Buttons.size()) ? wanted : 0;
  return look;
}

int32_t ResultOfButton(const MessageLook& look, QMessageBox::StandardButton pressed) {
  for (const Button& b : look.Buttons) {
    if (b.Standard == pressed) return b.Result;
  }
  // Searched by result, not by position: Cancel stands first in set 6 but last in sets 1, 3 and 5.
  for (const Button& b : look.Buttons) {
    if (b.Result == kResultCancel) return b.Result;
  }
  return look.Buttons.empty() ? kResultOk : look.Buttons.back().Result;
}

}  // namespace dadaz::qt
