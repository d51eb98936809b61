#ifndef DADAZ_QT_CURSOR_TABLE_MODEL_H_
#define DADAZ_QT_CURSOR_TABLE_MODEL_H_

#include <QAbstractTableModel>
#include <QLocale>
#include <QString>
#include <QVariant>
#include <QVector>
#include <cstdint>
#include <memory>

#include "dadaz/common/enums.h"
#include "dadaz/cursor/cursor.h"

namespace dadaz::qt {

// A table model over a Cursor, for QTableView and the other item views. Rows are the cursor's
// loaded rows in order, columns its declared columns; nothing is copied out of the cursor, so a
// cursor with a million loaded rows costs the model a few words per column.
//
// - Cells are read from the cursor on demand (Value, which honours a pending edit) and shown by
//   CellText: Currency and Decimal exact, dates in the locale's short format, Null empty;
//   numbers align right. A cell that cannot be read shows "#error" and its reason as tool tip.
// - canFetchMore / fetchMore move the cursor past its last loaded row, so that the cursor
//   raises LoadNextBlock as the view scrolls; the program's own sink answers it.
// - Every merged block (the cursor's CursorChange) becomes row signals: rows appended after the
//   loaded rows or put before them are inserted, so views keep their place; a block that
//   replaces the rows or changes the columns resets the model.
// - setData edits a row through PreUpdate, Value and Update; the cursor's refusal (a pending
//   edit, a value its column refuses) fails the edit and raises editRefused.
// - Sorting belongs to the server: sort changes nothing and raises sortRequested.
// The cursor's position is the program's: every read and fetch puts it back where it was.
//
// Threads: GUI thread only, like the cursor it shows. The model advises a sink on the cursor and
// unadvises it when destroyed; the cursor may outlive the model.
class CursorTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // Shows cursor; the rows already loaded are shown at once. A null cursor raises ErrorInfo 5.
  explicit CursorTableModel(std::shared_ptr<Cursor> cursor, QObject* parent = nullptr);
  ~CursorTableModel() override;

  // The cursor shown.
  const std::shared_ptr<Cursor>& cursor() const { return m_Cursor; }

  // The loaded rows that the model has announced (0 for a valid parent).
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  // The cursor's declared columns (0 for a valid parent).
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  // DisplayRole: the cell's text; EditRole: the text an editor starts from; TextAlignmentRole;
  // ToolTipRole: why a cell could not be read. An invalid index gives an invalid QVariant.
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  // Horizontal: the column names (tool tip: the column type); vertical: row numbers from 1.
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  // Selectable and enabled; editable for the columns made editable with setColumnEditable.
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // EditRole on an editable column: PreUpdate on the row, Value, Update. Returns true when the
  // row holds the new value; false, with editRefused and the row unchanged, when the cursor
  // refused (a pending edit of the cursor, a value the column's type refuses) or the text is
  // not a number for a number column. Raises dataChanged for the row and edited.
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  // True while the cursor's last row is not loaded and the last fetch did not fail or come
  // back without rows.
  bool canFetchMore(const QModelIndex& parent) const override;
  // Asks the cursor for the block after its loaded rows (the first block of a cursor without
  // rows). A failing load raises loadFailed and stops further fetches until refresh.
  void fetchMore(const QModelIndex& parent) override;
  // Changes nothing: a cursor shows its rows in the server's order. Raises sortRequested, so
  // that the program can ask the server for the rows in that order.
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

  // Lets views edit column (false: read-only, the default for every column).
  void setColumnEditable(int column, bool editable);
  // Whether views may edit column (setColumnEditable; false for a column never set).
  bool isColumnEditable(int column) const;
  // Loads blocks until row (0-based) is loaded or the cursor's last row is in. Returns whether
  // row is loaded; a failing load raises loadFailed and returns false.
  bool loadThrough(int row);
  // Announces what the program changed in the cursor itself (PreInsert, Delete, DBClose, its
  // own merges without events): rows added or removed at the end, every cell and header
  // changed; clears a stopped fetch.
  void refresh();
  // The description of the last refused edit or failed load ("" when none).
  QString lastError() const { return m_LastError; }

 signals:
  // An edit of (row, column) was stored in the cursor's row.
  void edited(int row, int column);
  // An edit of (row, column) was refused; message says why.
  void editRefused(int row, int column, const QString& message);
  // A block could not be loaded; message says why.
  void loadFailed(const QString& message);
  // A view asked for the rows in another order.
  void sortRequested(int column, Qt::SortOrder order);

 private:
  class Sink;
  // The cursor merged a block with method.
  void OnCursorChange(TMoveMethod method);
  // Re-reads the column names and types; true when they changed.
  bool ReadColumns();
  // Reads the cursor's cell (row, column) with the position moved there and put back after.
  // False when the position cannot be put back without loading (the cursor is in the middle of
  // a move).
  bool ReadCell(int row, int column, Variant& cell, QString& error) const;
  int32_t CursorRows() const;

  std::shared_ptr<Cursor> m_Cursor;
  std::shared_ptr<Sink> m_Sink;
  uint32_t m_Cookie = 0;
  QLocale m_Locale;

  struct Column {
    QString Name;
    int32_t Type = -1;
    bool Editable = false;
  };
  QVector<Column> m_Columns;
  int m_Rows = 0;         // rows announced to the views
  int m_Unannounced = 0;  // rows merged before the announced ones and not yet announced
  bool m_FetchStopped = false;
  int m_Busy = 0;  // fetches and merges under way: no fetch starts inside one
  QString m_LastError;
};

}  // namespace dadaz::qt

#endif  // DADAZ_QT_CURSOR_TABLE_MODEL_H_
