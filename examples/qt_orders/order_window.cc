/*
 * Shows the server's orders in a grid and lets the user find, edit, save and cancel them. The
 * constructor only builds widgets and actions; Open must follow, as it checks the rights and
 * creates the server object, cursor, pager and model. Rows reach the view from the pager through
 * the cursor and the model, and edits come back through the model's edited signal into m_Edited,
 * which SaveEdits empties row by row. Grid rows count from 0 and cursor rows from 1, so the code
 * converts wherever it passes between them.
 */
#include "examples/qt_orders/order_window.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableView>
#include <QToolBar>
#include <climits>

#include "dadaz/client/client.h"
#include "dadaz/common/convert.h"
#include "dadaz/common/error_info.h"
#include "dadaz/qt/cursor_table_model.h"
#include "dadaz/qt/qt_text.h"
#include "dadaz/services/host.h"
#include "examples/qt_orders/orders_pager.h"
#include "examples/qt_orders/status_delegate.h"

namespace orders {

using namespace dadaz;
using dadaz::qt::CursorTableModel;
using dadaz::qt::FromQString;
using dadaz::qt::ToQString;

namespace {
constexpr char16_t kTitle[] = u"Orders";
}

OrderWindow::OrderWindow(Client& client, int blockSize, QWidget* parent)
    : QMainWindow(parent), m_Client(client), m_BlockSize(blockSize) {
  setWindowTitle(tr("Orders"));
  m_View = new QTableView;
  m_View->setObjectName(QStringLiteral("orders"));
  m_View->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_View->setSelectionMode(QAbstractItemView::SingleSelection);
  m_View->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                          QAbstractItemView::SelectedClicked);
  m_View->setAlternatingRowColors(true);
  m_View->verticalHeader()->setDefaultSectionSize(m_View->fontMetrics().height() + 6);
  m_View->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);  // no row is measured
  m_View->horizontalHeader()->setStretchLastSection(true);
  setCentralWidget(m_View);
  m_Rows = new QLabel;
  m_Rows->setObjectName(QStringLiteral("rows"));
  statusBar()->addPermanentWidget(m_Rows);
  // Actions come first because the tool bar adds the same QAction objects. Their handlers read
  // m_FindText and m_GoToRow only when triggered, by which time BuildToolBar has created both.
  BuildActions();
  BuildToolBar();
  resize(900, 600);
}

OrderWindow::~OrderWindow() = default;

bool OrderWindow::Allowed(const char16_t* right) {
  String key = right;
  return m_Client.GetUserRight(key);
}

void OrderWindow::BuildActions() {
  QMenu* file = menuBar()->addMenu(tr("&File"));
  QAction* quit = file->addAction(tr("&Quit"), this, &QWidget::close);
  quit->setShortcut(QKeySequence::Quit);

  QMenu* ordersMenu = menuBar()->addMenu(tr("&Orders"));
  m_Save = ordersMenu->addAction(tr("&Save status"), this, [this] { SaveEdits(); });
  m_Save->setObjectName(QStringLiteral("save"));
  m_Save->setShortcut(QKeySequence::Save);
  m_CancelOrder = ordersMenu->addAction(tr("&Cancel order"), this, [this] { CancelSelectedOrder(); });
  m_CancelOrder->setObjectName(QStringLiteral("cancelOrder"));
  ordersMenu->addSeparator();
  m_Find = ordersMenu->addAction(tr("&Find next"), this, [this] { Find(m_FindText->text()); });
  m_Find->setObjectName(QStringLiteral("find"));
  m_Find->setShortcut(QKeySequence::FindNext);
  m_GoTo = ordersMenu->addAction(tr("&Go to row"), this, [this] { GoToRow(m_GoToRow->value() - 1); });
  m_GoTo->setObjectName(QStringLiteral("goTo"));
  m_GoTo->setShortcut(Qt::CTRL | Qt::Key_G);
  // Both stay disabled until Open has read the rights; CancelSelectedOrder uses the cursor and the
  // model that Open creates.
  m_Save->setEnabled(false);
  m_CancelOrder->setEnabled(false);
}

void OrderWindow::BuildToolBar() {
  QToolBar* bar = addToolBar(tr("Find"));
  bar->setMovable(false);
  bar->addWidget(new QLabel(tr(" Find: ")));
  m_FindText = new QLineEdit;
  m_FindText->setObjectName(QStringLiteral("findText"));
  m_FindText->setPlaceholderText(tr("order number or customer"));
  m_FindText->setClearButtonEnabled(true);
  m_FindText->setMaximumWidth(260);
  connect(m_FindText, &QLineEdit::returnPressed, m_Find, &QAction::trigger);
  bar->addWidget(m_FindText);
  bar->addAction(m_Find);
  bar->addSeparator();
  bar->addWidget(new QLabel(tr(" Row: ")));
  m_GoToRow = new QSpinBox;
  m_GoToRow->setObjectName(QStringLiteral("goToRow"));
  // A spin box stops at 99 by default. The user's row starts at 1 and the action subtracts 1, so
  // 50000 asks GoToRow for row 49999, and adding 1 again for its message cannot overflow.
  m_GoToRow->setRange(1, INT_MAX);
  bar->addWidget(m_GoToRow);
  bar->addAction(m_GoTo);
  bar->addSeparator();
  bar->addAction(m_Save);
  bar->addAction(m_CancelOrder);
}

// Returns false, with nothing loaded, when the view right or the server object is missing. An
// empty first block still returns true and merely leaves no row selected.
bool OrderWindow::Open() {
  if (!Allowed(u"SALES.VIEW")) {
    CurrentHost().ShowMessage(u"You may not view orders (right SALES.VIEW).", 48, kTitle);
    return false;
  }
  m_Orders = m_Client.CreateServerObject(u"Demo.OrderServer");
  if (!m_Orders) return false;  // the Client has shown why
  m_MayEdit = Allowed(u"SALES.EDIT");
  const bool mayCancel = Allowed(u"SALES.DELETE");

  m_Cursor = std::make_shared<Cursor>();
  m_Pager = std::make_shared<OrdersPager>(m_Client, m_Orders, *m_Cursor, m_BlockSize);
  // The pager has to be attached, and the signals below connected, before fetchMore asks for the
  // first block.
  m_Cursor->Advise(m_Pager);
  m_Model = new CursorTableModel(m_Cursor, this);
  connect(m_Model, &QAbstractItemModel::rowsInserted, this, &OrderWindow::UpdateStatusLine);
  connect(m_Model, &QAbstractItemModel::modelReset, this, &OrderWindow::UpdateStatusLine);
  // Collects row numbers, so a row edited twice is still saved once.
  connect(m_Model, &CursorTableModel::edited, this, [this](int row, int) {
    m_Edited.insert(row);
    UpdateStatusLine();
  });
  connect(m_Model, &CursorTableModel::editRefused, this,
          [](int, int, const QString& message) { CurrentHost().ShowMessage(FromQString(message), 48, kTitle); });
  connect(m_Model, &CursorTableModel::loadFailed, this,
          [this](const QString& message) { statusBar()->showMessage(tr("Loading stopped: %1").arg(message)); });
  m_View->setModel(m_Model);
  m_Model->fetchMore(QModelIndex());  // the first block; the grid asks for the others as it scrolls
  // Looked up after the first load, because the cursor was created without columns. A negative
  // index means there is no such column, and the editing setup is left out.
  const int status = m_Cursor->GetIndexByName(u"STATUS");
  if (status >= 0) {
    m_Model->setColumnEditable(status, m_MayEdit);
    // The view does not take ownership of a delegate; having the view as parent is what frees it.
    m_View->setItemDelegateForColumn(status, new StatusDelegate(m_View));
  }
  m_View->resizeColumnsToContents();  // from the rows of the first block only
  m_Save->setEnabled(m_MayEdit);
  // Cancelling also needs the edit right, since it ends in SaveEdits, which refuses without it.
  m_CancelOrder->setEnabled(m_MayEdit && mayCancel);
  if (m_Model->rowCount() > 0) Select(0);
  UpdateStatusLine();
  return true;
}

int OrderWindow::SelectedRow() const {
  const QModelIndex current = m_View->currentIndex();
  return current.isValid() ? current.row() : -1;
}

void OrderWindow::Select(int row) {
  const QModelIndex index = m_Model->index(row, 0);
  m_View->setCurrentIndex(index);
  m_View->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

void OrderWindow::UpdateStatusLine() {
  if (m_Model == nullptr) return;
  QString text = tr("%L1 rows loaded").arg(m_Model->rowCount());
  // Starts as true so that, if the test throws, the line just leaves out the remark about more
  // rows.
  bool allLoaded = true;
  try {
    allLoaded = m_Cursor->IsLoadOK(TB_TestLower);
  } catch (const ErrorInfo&) {
  }
  if (!allLoaded) text += tr(", more on the server");
  if (!m_Edited.isEmpty()) text += tr("; %n unsaved", nullptr, static_cast<int>(m_Edited.size()));
  m_Rows->setText(text);
}

// Takes a row counted from 0 and has the model load blocks until that row is in; with 2000 rows a
// block, row 49999 needs 25 of them. The message adds 1 to give the number the user typed.
bool OrderWindow::GoToRow(int row) {
  if (m_Model == nullptr || !m_Model->loadThrough(row)) {
    statusBar()->showMessage(tr("There is no row %L1.").arg(row + 1), 5000);
    return false;
  }
  Select(row);
  return true;
}

// Searches from the row after the selection to the last row on the server, without wrapping to the
// top. Text that fits an int, such as 75000, is looked up as an order number; anything else,
// including a number too large for an int, as a customer.
bool OrderWindow::Find(const QString& text) {
  if (m_Model == nullptr || text.trimmed().isEmpty()) return false;
  bool whole = false;
  const int orderNo = text.trimmed().toInt(&whole);
  const String key = whole ? u"ORDER_NO" : u"CUSTOMER";
  const Variant value = whole ? Variant(int32_t{orderNo}) : Variant(FromQString(text.trimmed()));
  // Based on the grid's selection and not on the cursor's position, which SaveRow also moves. With
  // nothing selected this is -1 + 1 = 0, the first row.
  int from = SelectedRow() + 1;
  try {
    for (;;) {
      bool found = false;
      // Row 0 has no row before it to stand on, hence FM_First. Otherwise from, read as a cursor
      // row, is the row just before the one wanted: for from = 5 the cursor goes to its row 5,
      // grid row 4, and FM_Next begins at grid row 5. When from equals the row count neither
      // branch runs and the next block is loaded first.
      if (from <= 0) {
        found = m_Cursor->Find(key, value, FM_First);
      } else if (from < m_Model->rowCount()) {
        m_Cursor->DBMove(MM_Absolute, from);  // the position on the row before from
        found = m_Cursor->Find(key, value, FM_Next);
      }
      if (found) {
        Select(m_Cursor->CurrentRow() - 1);
        return true;
      }
      // Not among the loaded rows: search the next block, until the last one is in.
      const int loaded = m_Model->rowCount();
      // Asking for row number loaded, one past the last index, brings in at least one more block;
      // the search then resumes at its first row, so no row is tested twice.
      if (!m_Model->canFetchMore(QModelIndex()) || !m_Model->loadThrough(loaded)) break;
      from = loaded;
    }
  } catch (const ErrorInfo& e) {
    m_Client.ErrorHandle(Variant(u"OrderWindow.Find"), &e);
    return false;
  }
  statusBar()->showMessage(tr("%1 was not found.").arg(text.trimmed()), 5000);
  return false;
}

bool OrderWindow::SaveRow(int row) {
  try {
    // Grid row 74999 is cursor row 75000. The move has to come before Pack.
    m_Cursor->DBMove(MM_Absolute, row + 1);
    const Variant packed = m_Cursor->Pack(1);
    m_Client.ClientInitilize();
    m_Client.SendParam(Variant(u"Row"), packed);
    m_Client.GetParams(CallByName(m_Orders, u"SaveOrder", CallKind::Method, {m_Client.SendParams()}));
  } catch (const ErrorInfo& e) {
    m_Client.ErrorHandle(Variant(u"OrderWindow.SaveRow"), &e);  // shows it and ends the busy pointer
    return false;
  }
  return m_Client.IsSuccess(0);  // a refusal is shown by the host
}

bool OrderWindow::SaveEdits() {
  if (!m_MayEdit) return false;
  m_View->setFocus();  // an open editor commits first
  bool all = true;
  // Works on a copy because saved rows are removed from m_Edited inside the loop. The copy is
  // taken after setFocus, so an edit committed by that call is included.
  for (const int row : QList<int>(m_Edited.begin(), m_Edited.end())) {
    if (SaveRow(row)) {
      m_Edited.remove(row);
    } else {
      // A failed row stays in m_Edited for the next save, and the remaining rows are still tried.
      // With no edits at all the result is true.
      all = false;
    }
  }
  UpdateStatusLine();
  if (all) statusBar()->showMessage(tr("Saved."), 5000);
  return all;
}

// Writes the status through the model, so the row is recorded like an edit made in the grid.
// SaveEdits then sends every pending edit, not just this order, and its result covers them all.
bool OrderWindow::CancelSelectedOrder() {
  const int row = SelectedRow();
  const int status = m_Cursor->GetIndexByName(u"STATUS");
  if (row < 0 || status < 0) return false;
  if (!m_Model->setData(m_Model->index(row, status), QStringLiteral("CANCELLED"))) return false;
  return SaveEdits();
}

}  // namespace orders
