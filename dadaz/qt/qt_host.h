#ifndef DADAZ_QT_QT_HOST_H_
#define DADAZ_QT_QT_HOST_H_

#include <atomic>
#include <cstdint>

#include "dadaz/common/ustring.h"
#include "dadaz/services/host.h"

namespace dadaz::qt {

// The host of a Qt desktop program: the library's messages become modal message boxes and its
// mouse pointer the application's override cursor. Every other member is the default host's.
// Install it once a QApplication exists: dadaz::SetHost(std::make_shared<dadaz::qt::QtHost>()).
//
// Threads: the widgets are touched only on the GUI thread. A call from another thread is handed
// to the GUI thread and waits for it there, so it must not come from a thread that the GUI
// thread itself is waiting for. Without a QApplication the default host's behaviour applies.
class QtHost : public Host {
 public:
  QtHost();
  ~QtHost() override;

  // Shows a modal QMessageBox over the active window: title, text as plain text (never rich
  // text, so markup in a server's message is shown, not obeyed), the icon and buttons of style
  // (0 plain with OK, 48 warning with OK, and the other button sets, icons and default buttons
  // of the platform's styles). While the box is open a busy pointer gives way to the arrow.
  // Returns the pressed button's number (1 OK, 2 Cancel, 3 Abort, 4 Retry, 5 Ignore, 6 Yes,
  // 7 No, 10 Try again, 11 Continue).
  int32_t ShowMessage(const String& text, int32_t style, const String& title) override;

  // 11 (hourglass) shows Qt::WaitCursor over the whole application, 0 restores the program's
  // own pointer; the other pointer codes show their Qt shapes (13 Qt::BusyCursor, 3 the I-beam,
  // ...), unknown codes change nothing. The pointer is one setting, not a stack: the host
  // pushes at most one override cursor, so a pointer set twice and reset once leaves none.
  void SetMousePointer(int16_t pointer) override;

  // The pointer code last set (0 when none). GUI thread only.
  int16_t MousePointer() const;
  // How many messages this host has shown, so that a program can tell whether a failed call
  // has already told the user why. Any thread.
  int MessagesShown() const { return m_MessagesShown.load(); }

 private:
  // Pushes, changes or pops this host's one override cursor to match m_Pointer and m_BoxesOpen.
  // GUI thread only.
  void ApplyPointer();
  int32_t ShowMessageHere(const String& text, int32_t style, const String& title);

  std::atomic<int> m_MessagesShown{0};
  // Touched only on the GUI thread.
  int16_t m_Pointer = 0;
  int m_BoxesOpen = 0;
  bool m_Pushed = false;  // this host's override cursor is on Qt's stack
  int m_PushedShape = -1;
};

}  // namespace dadaz::qt

#endif  // DADAZ_QT_QT_HOST_H_
