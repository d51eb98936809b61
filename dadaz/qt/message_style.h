#ifndef DADAZ_QT_MESSAGE_STYLE_H_
#define DADAZ_QT_MESSAGE_STYLE_H_

#include <QMessageBox>
#include <cstdint>
#include <vector>

namespace dadaz::qt {

// The result numbers of a message box, as the platform numbers the pressed button.
enum MessageResult : int32_t {
  kResultOk = 1,
  kResultCancel = 2,
  kResultAbort = 3,
  kResultRetry = 4,
  kResultIgnore = 5,
  kResultYes = 6,
  kResultNo = 7,
  kResultTryAgain = 10,
  kResultContinue = 11,
};

// How a message style (the platform's bit field: button set in bits 0-3, icon in bits 4-7,
// default button in bits 8-11) looks as a QMessageBox.
struct MessageLook {
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
  // The buttons in the order the platform shows them, each with its result number.
  struct Button {
    QMessageBox::StandardButton Standard;
    MessageResult Result;
  };
  std::vector<Button> Buttons;
  // Index into Buttons of the button that Enter presses.
  int DefaultButton = 0;
};

// The look of style. Unknown button sets show OK alone and unknown icons no icon, so no style
// leaves the user without a way to close the box; a default button beyond the set is the first.
// Returns the look; never raises.
MessageLook LookOfStyle(int32_t style);

// The result number of the button pressed in a box of look; the box closed without a button
// (Escape, the window's close button) answers as its escape button, Cancel where the set has
// one, else the only button, else the last one.
int32_t ResultOfButton(const MessageLook& look, QMessageBox::StandardButton pressed);

}  // namespace dadaz::qt

#endif  // DADAZ_QT_MESSAGE_STYLE_H_
