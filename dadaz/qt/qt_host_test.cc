/*
 * Drives real message boxes and the application's override cursor through QtHost, first directly
 * and then by way of a Client and a private server. ShowMessage blocks in the box's own event
 * loop, so a BoxCloser has to be created before the call; its timer fires inside that loop,
 * records the box and presses a key. Tests that call from a worker thread process events on the
 * test's thread, because the worker waits for the GUI thread. The cursor stack belongs to the
 * whole application, so tests that check the pointer clear it first.
 */
#include "dadaz/qt/qt_host.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include "dadaz/client/client.h"
#include "dadaz/common/error_info.h"
#include "dadaz/packet/pack.h"
#include "dadaz/services/host.h"
#include "dadaz/testing/client_fixture.h"

namespace dadaz::qt {
namespace {

// What a message box showed, read while it was open.
struct SeenBox {
  QString Title;
  QString Text;
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
  Qt::TextFormat Format = Qt::AutoText;
  std::optional<Qt::CursorShape> Pointer;  // the override cursor while the box was open
  bool OnGuiThread = false;
};

// Waits on the GUI thread's event loop for the next message box, records it and closes it with
// key. Bounded: a box that never comes fails the test instead of hanging it.
class BoxCloser {
 public:
  // Must run on the GUI thread, whose event loop delivers the timer. Capturing this is sound
  // because m_Poll is a member and stops firing when the closer is destroyed.
  explicit BoxCloser(Qt::Key key) : m_Key(key) {
    QObject::connect(&m_Poll, &QTimer::timeout, [this] { Poll(); });
    m_Poll.start(5);
    m_Waited.start();
  }
  // Stays empty when no box was found, so tests assert it before reading the fields.
  std::optional<SeenBox> Seen;

 private:
  void Poll() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // A box may not be on screen yet at the first ticks; polling then simply goes on, every 5 ms.
    if (box == nullptr || !box->isVisible()) {
      if (m_Waited.elapsed() > 30000) m_Poll.stop();
      return;
    }
    // Stopped before the key is sent, so that no further tick overwrites the record or presses the
    // key again.
    m_Poll.stop();
    // Values are copied because the box is a local of ShowMessageHere and is gone once ShowMessage
    // returns.
    SeenBox seen;
    seen.Title = box->windowTitle();
    seen.Text = box->text();
    seen.Icon = box->icon();
    seen.Format = box->textFormat();
    seen.OnGuiThread = box->thread() == qApp->thread();
    if (const QCursor* c = QGuiApplication::overrideCursor()) seen.Pointer = c->shape();
    Seen = seen;
    QTest::keyClick(box, m_Key);
  }
  Qt::Key m_Key;
  QTimer m_Poll;
  QElapsedTimer m_Waited;
};

// Reads the top of Qt's cursor stack, whoever pushed it; nullopt therefore means that the whole
// stack is empty.
std::optional<Qt::CursorShape> OverrideShape() {
  const QCursor* c = QGuiApplication::overrideCursor();
  return c != nullptr ? std::optional(c->shape()) : std::nullopt;
}

// Without this, a cursor left by an earlier test would show up in the next one's checks.
void ClearOverrideCursors() {
  while (QGuiApplication::overrideCursor() != nullptr) QGuiApplication::restoreOverrideCursor();
}

// Key is what BoxCloser presses and Result the number ShowMessage must then return.
struct BoxCase {
  const char* Name;
  int32_t Style;
  Qt::Key Key;
  QMessageBox::Icon Icon;
  int32_t Result;
};

class QtHostMessageTest : public ::testing::TestWithParam<BoxCase> {};

TEST_P(QtHostMessageTest, ShowsTheStyleAndAnswersThePressedButton) {
  const BoxCase& c = GetParam();
  QtHost host;
  BoxCloser closer(c.Key);
  // The CR LF goes in as the library writes it; the box must hold a single LF.
  const int32_t result = host.ShowMessage(u"Err Code:-1\r\nline two", c.Style, u"From Server Error Message !");
  ASSERT_TRUE(closer.Seen);
  EXPECT_EQ(closer.Seen->Title.toStdString(), "From Server Error Message !");
  EXPECT_EQ(closer.Seen->Text.toStdString(), "Err Code:-1\nline two");
  EXPECT_EQ(closer.Seen->Icon, c.Icon);
  EXPECT_EQ(result, c.Result);
}

// Return presses the default button: 32 | 4 | 0x100 selects index 1 of Yes/No and answers 7, while
// 64 | 3 keeps index 0 and answers 6. Escape answers 2 where the set has Cancel, and 1 for style
// 48, whose lone OK is also the escape button.
INSTANTIATE_TEST_SUITE_P(
    Styles, QtHostMessageTest,
    ::testing::Values(BoxCase{"PlainEnter", 0, Qt::Key_Return, QMessageBox::NoIcon, 1},
                      BoxCase{"WarningEscape", 48, Qt::Key_Escape, QMessageBox::Warning, 1},
                      BoxCase{"CriticalOkCancelEscape", 16 | 1, Qt::Key_Escape, QMessageBox::Critical, 2},
                      BoxCase{"QuestionYesNoSecondDefault", 32 | 4 | 0x100, Qt::Key_Return, QMessageBox::Question, 7},
                      BoxCase{"InformationYesNoCancelEnter", 64 | 3, Qt::Key_Return, QMessageBox::Information, 6}),
    [](const ::testing::TestParamInfo<BoxCase>& info) { return std::string(info.param.Name); });

// Under Qt's automatic format, text with such tags would be taken as rich text, so both the format
// and the unchanged string are checked.
TEST(QtHostMessage, ShowsMarkupAsPlainText) {
  QtHost host;
  BoxCloser closer(Qt::Key_Return);
  host.ShowMessage(u"<b>bold</b> <a href='x'>link</a>", 0, u"t");
  ASSERT_TRUE(closer.Seen);
  EXPECT_EQ(closer.Seen->Format, Qt::PlainText);
  EXPECT_EQ(closer.Seen->Text.toStdString(), "<b>bold</b> <a href='x'>link</a>");
}

TEST(QtHostMessage, AWorkerThreadsMessageIsShownByTheGuiThread) {
  QtHost host;
  BoxCloser closer(Qt::Key_Escape);
  std::atomic<int32_t> result{-1};
  std::atomic<bool> done{false};
  std::thread worker([&] {
    result = host.ShowMessage(u"from a worker", 16 | 1, u"worker");
    done = true;
  });
  // The worker stays blocked in ShowMessage until this thread runs the queued call, so events are
  // processed before the join; joining first would deadlock.
  QElapsedTimer waited;
  waited.start();
  while (!done && waited.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  worker.join();
  ASSERT_TRUE(closer.Seen);
  EXPECT_TRUE(closer.Seen->OnGuiThread);
  EXPECT_EQ(closer.Seen->Text.toStdString(), "from a worker");
  EXPECT_EQ(result, 2);
}

TEST(QtHostPointer, IsOneSettingNotAStack) {
  ClearOverrideCursors();
  {
    QtHost host;
    host.SetMousePointer(11);
    EXPECT_EQ(OverrideShape(), Qt::WaitCursor);
    host.SetMousePointer(11);
    host.SetMousePointer(0);
    EXPECT_EQ(OverrideShape(), std::nullopt) << "a pointer set twice and reset once left a busy cursor";
    host.SetMousePointer(0);  // a reset without a busy pointer pops nothing of the program's
    EXPECT_EQ(OverrideShape(), std::nullopt);

    // This entry lies below the host's: 13 pushes one on top, 11 changes that one in place and 0
    // pops it, which bares the hand again.
    QGuiApplication::setOverrideCursor(Qt::PointingHandCursor);  // the program's own
    host.SetMousePointer(13);
    EXPECT_EQ(OverrideShape(), Qt::BusyCursor);
    host.SetMousePointer(11);
    EXPECT_EQ(OverrideShape(), Qt::WaitCursor);
    host.SetMousePointer(99);  // no shape: changes nothing
    EXPECT_EQ(OverrideShape(), Qt::WaitCursor);
    host.SetMousePointer(0);
    EXPECT_EQ(OverrideShape(), Qt::PointingHandCursor);
    // Left set on purpose, so that the destructor at the end of the scope has a cursor to pop.
    host.SetMousePointer(11);
  }
  EXPECT_EQ(OverrideShape(), Qt::PointingHandCursor) << "a destroyed host left its busy pointer";
  ClearOverrideCursors();
}

// The pointer code stays 11 throughout: the open box only changes the shown shape to the arrow,
// and closing it brings the wait cursor back without another SetMousePointer.
TEST(QtHostPointer, ABusyPointerGivesWayToTheArrowWhileABoxIsOpen) {
  ClearOverrideCursors();
  QtHost host;
  host.SetMousePointer(11);
  BoxCloser closer(Qt::Key_Return);
  host.ShowMessage(u"m", 48, u"t");
  ASSERT_TRUE(closer.Seen);
  EXPECT_EQ(closer.Seen->Pointer, Qt::ArrowCursor);
  EXPECT_EQ(OverrideShape(), Qt::WaitCursor);
  host.SetMousePointer(0);
  EXPECT_EQ(OverrideShape(), std::nullopt);
}

TEST(QtHostPointer, AWorkerThreadsPointerIsSetOnTheGuiThread) {
  ClearOverrideCursors();
  QtHost host;
  std::thread worker([&] { host.SetMousePointer(11); });
  // The shape appears while the queued call runs here, and the worker is released when that call
  // ends, so the join after the loop does not block.
  QElapsedTimer waited;
  waited.start();
  while (!OverrideShape() && waited.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  worker.join();
  EXPECT_EQ(OverrideShape(), Qt::WaitCursor);
  host.SetMousePointer(0);
  EXPECT_EQ(OverrideShape(), std::nullopt);
}

// The library's own calls through the installed host: the pointer of a server call and the
// messages of the error paths.
class QtHostClientTest : public testing::ClientFixture {
 protected:
  void SetUp() override {
    ClientFixture::SetUp();
    ClearOverrideCursors();
    m_Qt = std::make_shared<QtHost>();
    SetHost(m_Qt);
    // Starts without methods of its own here; each test supplies the one it calls through OnRaw or
    // On.
    m_Orders = std::make_shared<testing::PrivateServer>();
    Register(u"Test.Orders", m_Orders);
  }
  void TearDown() override {
    ClientFixture::TearDown();
    ClearOverrideCursors();
  }
  std::shared_ptr<QtHost> m_Qt;
  std::shared_ptr<testing::PrivateServer> m_Orders;
};

TEST_F(QtHostClientTest, AFailingCallLeavesNoBusyPointerOnceItsErrorIsHandled) {
  std::optional<Qt::CursorShape> duringCall;
  // Reads the cursor from inside the call, the moment when the hourglass should show, and then
  // fails by throwing.
  m_Orders->OnRaw(u"Load", [&](const Variant&) -> Variant {
    duringCall = OverrideShape();
    throw ErrorInfo(static_cast<int32_t>(0x80045001u), u"RemoteObject", u"host unreachable");
  });
  Client client;
  const ObjectRef orders = client.CreateServerObject(u"Test.Orders");
  ASSERT_NE(orders, nullptr);
  client.ClientInitilize();
  client.SendParam(Variant(u"Method"), Variant(1));
  try {
    // The exception leaves CallByName while the argument is being evaluated, so GetParams never
    // runs and the busy pointer is left for ErrorHandle to end.
    client.GetParams(CallByName(orders, u"Load", CallKind::Method, {client.SendParams()}));
    ADD_FAILURE() << "the call did not fail";
  } catch (const ErrorInfo& e) {
    BoxCloser closer(Qt::Key_Return);
    client.ErrorHandle(Variant(u"LoadOrders"), &e);
    ASSERT_TRUE(closer.Seen);
    EXPECT_EQ(closer.Seen->Title.toStdString(), "DADAZ.ErrorHandle");
    EXPECT_EQ(closer.Seen->Icon, QMessageBox::NoIcon);
    EXPECT_TRUE(closer.Seen->Text.startsWith(QStringLiteral("ErrCode:80045001\n")));
    // An arrow rather than no cursor: the pointer is still set while the error box is open and is
    // reset after it closes.
    EXPECT_EQ(closer.Seen->Pointer, Qt::ArrowCursor);
  }
  EXPECT_EQ(duringCall, Qt::WaitCursor);
  EXPECT_EQ(OverrideShape(), std::nullopt);
}

TEST_F(QtHostClientTest, AServerErrorIsShownAsAWarningAndEndsTheBusyPointer) {
  // The error travels inside the reply, so the call itself returns normally and no exception is
  // involved.
  m_Orders->On(u"Save", [](Pack& reply) { reply.SetErr(-5, u"out of stock"); });
  Client client;
  const ObjectRef orders = client.CreateServerObject(u"Test.Orders");
  client.ClientInitilize();
  client.SendParams();
  client.SendParams();  // the hourglass twice ...
  client.GetParams(CallByName(orders, u"Save", CallKind::Method, {client.SendParams()}));
  EXPECT_EQ(OverrideShape(), std::nullopt) << "... and one reset ends it";
  // Created this late because the box is expected from IsSuccess, after GetParams has already
  // ended the busy pointer.
  BoxCloser closer(Qt::Key_Return);
  EXPECT_FALSE(client.IsSuccess(0));
  ASSERT_TRUE(closer.Seen);
  EXPECT_EQ(closer.Seen->Title.toStdString(), "From Server Error Message !");
  EXPECT_EQ(closer.Seen->Icon, QMessageBox::Warning);
  EXPECT_EQ(closer.Seen->Text.toStdString(), "Err Code:-5\nout of stock");
  EXPECT_EQ(OverrideShape(), std::nullopt);
}

}  // namespace
}  // namespace dadaz::qt
