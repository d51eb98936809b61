#include "dadaz/qt/qt_host.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QString>
#include <QThread>
#include <optional>

#include "dadaz/qt/message_style.h"
#include "dadaz/qt/qt_text.h"

namespace dadaz::qt {

namespace {

// The Qt shape of a pointer code; nullopt for 0 (no override) and for codes without a shape.
std::optional<Qt::CursorShape> ShapeOf(int16_t pointer) {
  switch (pointer) {
    case 1: return Qt::ArrowCursor;
    case 2: return Qt::CrossCursor;
    case 3: return Qt::IBeamCursor;
    case 5: return Qt::SizeAllCursor;
    case 6: return Qt::SizeBDiagCursor;
    case 7: return Qt::SizeVerCursor;
    case 8: return Qt::SizeFDiagCursor;
    case 9: return Qt::SizeHorCursor;
    case 10: return Qt::UpArrowCursor;
    case 11: return Qt::WaitCursor;
    case 12: return Qt::ForbiddenCursor;
    case 13: return Qt::BusyCursor;
    case 14: return Qt::WhatsThisCursor;
    case 15: return Qt::SizeAllCursor;
    default: return std::nullopt;
  }
}

bool HasGui() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

// Runs work on the GUI thread: at once when called there, else queued to it and waited for.
template <typename Work>
void OnGuiThread(Work&& work) {
  QCoreApplication* app = QCoreApplication::instance();
  if (QThread::currentThread() == app->thread()) {
    work();
    return;
  }
  QMetaObject::invokeMethod(app, std::forward<Work>(work), Qt::BlockingQueuedConnection);
}

}  // namespace

QtHost::QtHost() = default;

QtHost::~QtHost() {
  // A host dropped while its busy pointer shows must not leave the pointer behind.
  if (m_Pushed && HasGui() && QThread::currentThread() == qApp->thread()) QGuiApplication::restoreOverrideCursor();
}

int32_t QtHost::ShowMessage(const String& text, int32_t style, const String& title) {
  ++m_MessagesShown;
  if (!HasGui()) return Host::ShowMessage(text, style, title);
  int32_t result = kResultOk;
  OnGuiThread([&] { result = ShowMessageHere(text, style, title); });
  return result;
}

int32_t QtHost::ShowMessageHere(const String& text, int32_t style, const String& title) {
  const MessageLook look = LookOfStyle(style);
  QMessageBox box(QApplication::activeWindow());
  box.setWindowTitle(ToQString(title));
  // The library's texts break lines with CR LF; a lone CR is a line break too.
  QString body = ToQString(text);
  body.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  box.setTextFormat(Qt::PlainText);
  box.setText(body);
  box.setIcon(look.Icon);
  QMessageBox::StandardButtons buttons;
  for (const MessageLook::Button& b : look.Buttons) buttons |= b.Standard;
  box.setStandardButtons(buttons);
  box.setDefaultButton(look.Buttons[static_cast<size_t>(look.DefaultButton)].Standard);
  if (look.Buttons.size() == 1) box.setEscapeButton(look.Buttons.front().Standard);

  ++m_BoxesOpen;
  ApplyPointer();
  const auto pressed = static_cast<QMessageBox::StandardButton>(box.exec());
  --m_BoxesOpen;
  ApplyPointer();
  return ResultOfButton(look, pressed);
}

void QtHost::SetMousePointer(int16_t pointer) {
  if (pointer != 0 && !ShapeOf(pointer)) return;  // a code without a shape changes nothing
  if (!HasGui()) {
    Host::SetMousePointer(pointer);
    return;
  }
  OnGuiThread([&] {
    m_Pointer = pointer;
    ApplyPointer();
  });
}

int16_t QtHost::MousePointer() const { return m_Pointer; }

void QtHost::ApplyPointer() {
  std::optional<Qt::CursorShape> wanted = ShapeOf(m_Pointer);
  // An open message box wants clicks: a busy pointer shows as the arrow until it closes.
  if (wanted && m_BoxesOpen > 0) wanted = Qt::ArrowCursor;
  if (!wanted) {
    if (m_Pushed) QGuiApplication::restoreOverrideCursor();
    m_Pushed = false;
    m_PushedShape = -1;
    return;
  }
  if (!m_Pushed) {
    QGuiApplication::setOverrideCursor(QCursor(*wanted));
    m_Pushed = true;
  } else if (m_PushedShape != *wanted) {
    QGuiApplication::changeOverrideCursor(QCursor(*wanted));
  }
  m_PushedShape = *wanted;
}

}  // namespace dadaz::qt
