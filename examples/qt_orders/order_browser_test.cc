// The order browser as its user meets it, on a real X server (Xvfb) against a real dadaz
// appserver that testing/browser_test.sh starts: log on (a wrong password first), the first
// screen of rows, row 50,000, find, edit a status and save it, and the saved status read back
// from the server. A screenshot of the screen is kept after each step.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dadaz/client/client.h"
#include "dadaz/common/convert.h"
#include "dadaz/cursor/cursor.h"
#include "dadaz/qt/cursor_table_model.h"
#include "dadaz/qt/qt_host.h"
#include "dadaz/qt/qt_text.h"
#include "dadaz/services/host.h"
#include "dadaz/services/shared_services.h"
#include "examples/qt_orders/log_on_dialog.h"
#include "examples/qt_orders/order_window.h"

namespace orders {
namespace {

using namespace dadaz;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Closes every message box that opens while it lives, with Return, and keeps what it showed.
class MessageWatch {
 public:
  MessageWatch() {
    QObject::connect(&m_Poll, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || !box->isVisible()) return;
      Seen.push_back(box->windowTitle() + QStringLiteral(": ") + box->text());
      Screenshot("message");
      QTest::keyClick(box, Qt::Key_Return);
    });
    m_Poll.start(10);
  }
  std::vector<QString> Seen;
  static void Screenshot(const char* name);

 private:
  QTimer m_Poll;
};

void MessageWatch::Screenshot(const char* name) {
  static int taken = 0;
  const QString dir = QString::fromStdString(Env("DADAZ_ORDERS_SCREENSHOTS"));
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  QCoreApplication::processEvents();
  const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
  const QString path =
      QStringLiteral("%1/%2-%3.png").arg(dir).arg(++taken, 2, 10, QLatin1Char('0')).arg(QLatin1String(name));
  EXPECT_TRUE(shot.save(path)) << path.toStdString();
}

template <class T>
T* Named(QWidget& parent, const char* name) {
  T* child = parent.findChild<T*>(QLatin1String(name));
  EXPECT_NE(child, nullptr) << name;
  return child;
}

// Waits for condition on the event loop, bounded: a step that never happens fails the test.
template <class Condition>
bool WaitFor(Condition condition) {
  QElapsedTimer waited;
  waited.start();
  while (!condition()) {
    if (waited.elapsed() > 60000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

bool RowIsShown(QTableView& view, int row) {
  const QRect rect = view.visualRect(view.model()->index(row, 0));
  return rect.isValid() && view.viewport()->rect().intersects(rect);
}

String StatusOnServer(Client& client, int32_t orderNo) {
  const ObjectRef orders = client.CreateServerObject(u"Demo.OrderServer");
  client.ClientInitilize();
  client.SendParam(Variant(u"OrderNo"), Variant(orderNo));
  client.GetParams(CallByName(orders, u"GetOrder", CallKind::Method, {client.SendParams()}));
  if (!client.IsSuccess(1)) return u"<GetOrder failed>";
  Cursor row;
  row.ICursor(client.GetParam(Variant(u"Row")));
  return CStr(row.Value(Variant(u"STATUS")));
}

TEST(OrderBrowser, LogOnScrollFindEditAndSave) {
  const QString host = QString::fromStdString(Env("DADAZ_ORDERS_HOST"));
  const QString user = QString::fromStdString(Env("DADAZ_ORDERS_USER"));
  const QString password = QString::fromStdString(Env("DADAZ_ORDERS_PASSWORD"));
  ASSERT_FALSE(host.isEmpty()) << "run through testing/browser_test.sh";
  SetHost(std::make_shared<qt::QtHost>());
  MessageWatch messages;
  Client& client = Client::Global();

  // 1. Log on: a wrong password is refused with the server's message, then the right one.
  LogOnDialog logOn(client, host, user);
  logOn.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&logOn));
  auto* passwordField = Named<QLineEdit>(logOn, "password");
  auto* logOnButton = Named<QPushButton>(logOn, "logOn");
  QTest::keyClicks(passwordField, QStringLiteral("wrong-") + password);
  MessageWatch::Screenshot("log-on");
  QTest::mouseClick(logOnButton, Qt::LeftButton);
  EXPECT_EQ(logOn.result(), QDialog::Rejected);
  EXPECT_TRUE(logOn.isVisible()) << "a refused log-on closed the dialog";
  ASSERT_FALSE(messages.Seen.empty()) << "the refusal was not shown";
  EXPECT_TRUE(passwordField->text().isEmpty()) << "the refused password stayed in the field";
  EXPECT_FALSE(Named<QLabel>(logOn, "problem")->text().isEmpty());
  QTest::keyClicks(passwordField, password);
  QTest::mouseClick(logOnButton, Qt::LeftButton);
  ASSERT_EQ(logOn.result(), QDialog::Accepted) << "the log-on was refused";
  EXPECT_TRUE(client.IsLogin());
  const size_t messagesAtLogOn = messages.Seen.size();

  // 2. The first screen of rows.
  OrderWindow window(client, 2000);
  ASSERT_TRUE(window.Open());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  auto* view = Named<QTableView>(window, "orders");
  qt::CursorTableModel* model = window.Model();
  ASSERT_EQ(model->rowCount(), 2000);
  EXPECT_EQ(model->data(model->index(0, 0)).toString().toStdString(), "1");
  EXPECT_TRUE(RowIsShown(*view, 0));
  // The rights: alice may edit, not cancel orders.
  EXPECT_TRUE(Named<QAction>(window, "save")->isEnabled());
  EXPECT_FALSE(Named<QAction>(window, "cancelOrder")->isEnabled());
  MessageWatch::Screenshot("first-rows");

  // 3. Row 50,000.
  Named<QSpinBox>(window, "goToRow")->setValue(50000);
  Named<QAction>(window, "goTo")->trigger();
  ASSERT_GE(model->rowCount(), 50000);
  EXPECT_LT(model->rowCount(), 54000) << "more blocks were loaded than row 50,000 needs";
  EXPECT_EQ(view->currentIndex().row(), 49999);
  ASSERT_TRUE(WaitFor([&] { return RowIsShown(*view, 49999); }));
  EXPECT_EQ(model->data(model->index(49999, 0)).toString().toStdString(), "50000");
  MessageWatch::Screenshot("row-50000");

  // 4. Find: a customer after the selected row, then an order beyond the loaded rows.
  auto* findText = Named<QLineEdit>(window, "findText");
  findText->setText(QStringLiteral("Customer 1042"));
  Named<QAction>(window, "find")->trigger();
  const int customerRow = view->currentIndex().row();
  EXPECT_GT(customerRow, 49999);
  EXPECT_EQ(model->data(model->index(customerRow, 1)).toString().toStdString(), "Customer 1042");
  findText->setText(QStringLiteral("75000"));
  Named<QAction>(window, "find")->trigger();
  const int found = view->currentIndex().row();
  ASSERT_EQ(found, 74999);
  ASSERT_TRUE(WaitFor([&] { return RowIsShown(*view, found); }));
  MessageWatch::Screenshot("find-75000");

  // 5. Edit the status in place and save it on the server.
  const int status = 5;
  ASSERT_EQ(model->headerData(status, Qt::Horizontal).toString().toStdString(), "STATUS");
  const QModelIndex cell = model->index(found, status);
  const std::string before = model->data(cell).toString().toStdString();
  ASSERT_NE(before, "CANCELLED");
  view->setCurrentIndex(cell);
  view->edit(cell);
  QComboBox* editor = nullptr;
  ASSERT_TRUE(
      WaitFor([&] { return (editor = view->findChild<QComboBox*>(QStringLiteral("statusEditor"))) != nullptr; }));
  editor->setCurrentText(QStringLiteral("CANCELLED"));
  MessageWatch::Screenshot("editing");
  emit editor->activated(editor->currentIndex());
  EXPECT_EQ(model->data(cell).toString().toStdString(), "CANCELLED");
  EXPECT_EQ(window.EditedRows(), 1);
  Named<QAction>(window, "save")->trigger();
  EXPECT_EQ(window.EditedRows(), 0) << "the save was refused";
  MessageWatch::Screenshot("saved");
  EXPECT_EQ(messages.Seen.size(), messagesAtLogOn) << messages.Seen.back().toStdString();

  // 6. The server holds the new status; no busy pointer is left behind.
  EXPECT_EQ(ToUtf8(StatusOnServer(client, 75000)), "CANCELLED");
  EXPECT_NE(ToUtf8(StatusOnServer(client, 74999)), "");
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  SetHost(nullptr);
}

}  // namespace
}  // namespace orders
