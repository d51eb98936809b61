#ifndef EXAMPLES_QT_ORDERS_ORDER_WINDOW_H_
#define EXAMPLES_QT_ORDERS_ORDER_WINDOW_H_

#include <QMainWindow>
#include <QSet>
#include <memory>

#include "dadaz/cursor/cursor.h"
#include "dadaz/services/object.h"

class QAction;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTableView;

namespace dadaz {
class Client;
namespace qt {
class CursorTableModel;
}
}  // namespace dadaz

namespace orders {

class OrdersPager;

// The order browser's window: the order server's orders in a grid that pages blocks in as it
// scrolls, a find box (an order number or a customer, searched from the selected row on and
// loading further blocks until found), "go to row", the STATUS column edited in place and saved
// on the server, and the menu actions the user's rights allow:
//   SALES.VIEW    the window itself      SALES.EDIT    editing and saving the status
//   SALES.DELETE  cancelling an order
// Widgets and actions by object name, for tests: "orders" (the grid), "findText", "find",
// "goToRow", "goTo", "save", "cancelOrder", "rows" (the status line's row count).
class OrderWindow : public QMainWindow {
  Q_OBJECT

 public:
  // blockSize: rows per block asked of the server.
  OrderWindow(dadaz::Client& client, int blockSize, QWidget* parent = nullptr);
  ~OrderWindow() override;

  // Creates the order server object and loads the first block. False when the server object
  // cannot be created or the user may not view orders (the reason has been shown).
  bool Open();

  // Selects and shows row (0-based), loading blocks up to it. False when there is no such row.
  bool GoToRow(int row);
  // Finds text from the row after the selected one: an order number (a whole number) in
  // ORDER_NO, any other text in CUSTOMER, exactly. False when no row holds it.
  bool Find(const QString& text);
  // Saves the statuses edited since the last save, one SaveOrder each. False when the server
  // refused one (it has been shown); the refused rows stay marked for the next save.
  bool SaveEdits();
  // Sets the selected row's status to CANCELLED and saves it.
  bool CancelSelectedOrder();

  dadaz::qt::CursorTableModel* Model() const { return m_Model; }
  int EditedRows() const { return static_cast<int>(m_Edited.size()); }

 private:
  void BuildActions();
  void BuildToolBar();
  bool Allowed(const char16_t* right);
  int SelectedRow() const;
  void Select(int row);
  void UpdateStatusLine();
  // One SaveOrder of the cursor's row (0-based). False when refused (shown).
  bool SaveRow(int row);

  dadaz::Client& m_Client;
  int m_BlockSize;
  dadaz::ObjectRef m_Orders;
  std::shared_ptr<dadaz::Cursor> m_Cursor;
  std::shared_ptr<OrdersPager> m_Pager;
  dadaz::qt::CursorTableModel* m_Model = nullptr;
  QTableView* m_View = nullptr;
  QLineEdit* m_FindText = nullptr;
  QSpinBox* m_GoToRow = nullptr;
  QLabel* m_Rows = nullptr;
  QAction* m_Save = nullptr;
  QAction* m_CancelOrder = nullptr;
  QAction* m_Find = nullptr;
  QAction* m_GoTo = nullptr;
  bool m_MayEdit = false;
  QSet<int> m_Edited;  // rows whose status changed since the last save
};

}  // namespace orders

#endif  // EXAMPLES_QT_ORDERS_ORDER_WINDOW_H_
