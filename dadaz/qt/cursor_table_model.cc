#include "dadaz/qt/cursor_table_model.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "dadaz/common/convert.h"
#include "dadaz/common/error_info.h"
#include "dadaz/common/variant.h"
#include "dadaz/cursor/cursor_events.h"
#include "dadaz/qt/cell_text.h"
#include "dadaz/qt/qt_text.h"

namespace dadaz::qt {

namespace {

QString Describe(const ErrorInfo& e) { return ToQString(e.Description()); }

bool IsNumberColumn(int32_t type) { return type == DT_Number || type == DT_CurrencyRate || type == DT_UID; }

const char* TypeLabel(int32_t type) {
  switch (type) {
    case DT_String: return "text";
    case DT_Number: return "number";
    case DT_Date: return "date";
    case DT_Time: return "time";
    case DT_CurrencyRate: return "currency rate";
    case DT_UID: return "identifier";
    case DT_Blob:
    case DT_LongBlob: return "binary";
    default: return "untyped";
  }
}

// A QVariant from an editor or a program as the Variant the cursor converts for its column.
Variant ToVariant(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::UnknownType: return Variant();
    case QMetaType::Bool: return Variant(value.toBool());
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UChar: return Variant(static_cast<int32_t>(value.toInt()));
    case QMetaType::Double:
    case QMetaType::Float: return Variant(value.toDouble());
    default: return Variant(FromQString(value.toString()));
  }
}

// Counts a fetch or a merge under way for its scope.
class BusyScope {
 public:
  explicit BusyScope(int& depth) : m_Depth(depth) { ++m_Depth; }
  ~BusyScope() { --m_Depth; }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  int& m_Depth;
};

// Moves cursor to position for the life of the guard and puts it back after: the program's
// position is never changed by the model. Only built where putting back cannot load blocks.
class PositionGuard {
 public:
  PositionGuard(Cursor& cursor, int32_t saved, int32_t position) : m_Cursor(cursor), m_Saved(saved) {
    if (position == saved) return;
    m_Moved = true;
    try {
      m_Cursor.DBMove(MM_Absolute, position + 1);
    } catch (const ErrorInfo&) {
      PutBack();  // a failed load leaves the position past the end: the destructor will not run
      throw;
    }
  }
  ~PositionGuard() {
    if (m_Moved) PutBack();
  }
  PositionGuard(const PositionGuard&) = delete;
  PositionGuard& operator=(const PositionGuard&) = delete;

 private:
  void PutBack() noexcept {
    try {
      m_Cursor.DBMove(MM_Absolute, m_Saved + 1);
    } catch (const ErrorInfo&) {
      // Within the loaded rows or at a loaded end a move loads nothing and cannot fail.
    }
  }
  Cursor& m_Cursor;
  int32_t m_Saved;
  bool m_Moved = false;
};

// The cursor's position, when it can be put back without raising LoadNextBlock: inside the
// loaded rows, or beyond an end that is loaded. nullopt while a move is under way past an end.
std::optional<int32_t> RestorablePosition(Cursor& cursor) {
  const int32_t position = cursor.CurrentRow() - 1;
  if (position < 0 && !cursor.IsLoadOK(TB_TestUpper)) return std::nullopt;
  if (position >= cursor.EndRow() && !cursor.IsLoadOK(TB_TestLower)) return std::nullopt;
  return position;
}

}  // namespace

// Forwards the cursor's events to the model while the model lives.
class CursorTableModel::Sink : public CursorEvents {
 public:
  explicit Sink(CursorTableModel* model) : m_Model(model) {}
  void Detach() { m_Model = nullptr; }
  void CursorChange(TMoveMethod LoadMethod) override {
    if (m_Model != nullptr) m_Model->OnCursorChange(LoadMethod);
  }

 private:
  CursorTableModel* m_Model;
};

CursorTableModel::CursorTableModel(std::shared_ptr<Cursor> cursor, QObject* parent)
    : QAbstractTableModel(parent), m_Cursor(std::move(cursor)) {
  if (!m_Cursor) throw ErrorInfo(5, u"CursorTableModel", u"no cursor to show");
  m_Sink = std::make_shared<Sink>(this);
  m_Cookie = m_Cursor->Advise(m_Sink);
  ReadColumns();
  m_Rows = CursorRows();
}

CursorTableModel::~CursorTableModel() {
  m_Sink->Detach();
  m_Cursor->Unadvise(m_Cookie);
}

int32_t CursorTableModel::CursorRows() const {
  try {
    return m_Cursor->LoadedRowCount();
  } catch (const ErrorInfo&) {
    return 0;
  }
}

bool CursorTableModel::ReadColumns() {
  QVector<Column> columns;
  try {
    const int16_t count = m_Cursor->ColumnCount();
    columns.reserve(count);
    for (int16_t i = 0; i < count; ++i) {
      Column c;
      c.Name = ToQString(m_Cursor->ColumnName(i));
      try {
        c.Type = m_Cursor->ColumnType(i);
      } catch (const ErrorInfo&) {
        c.Type = -1;  // an entry without a readable type shows its cells unconverted
      }
      columns.push_back(std::move(c));
    }
  } catch (const ErrorInfo&) {
    columns.clear();
  }
  bool changed = columns.size() != m_Columns.size();
  for (qsizetype i = 0; !changed && i < columns.size(); ++i) {
    changed = columns[i].Name != m_Columns[i].Name || columns[i].Type != m_Columns[i].Type;
  }
  if (!changed) return false;
  // The program's choice of editable columns survives a merge that keeps a column's place.
  for (qsizetype i = 0; i < std::min(columns.size(), m_Columns.size()); ++i)
    columns[i].Editable = m_Columns[i].Editable;
  m_Columns = std::move(columns);
  return true;
}

int CursorTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_Rows; }

int CursorTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_Columns.size());
}

bool CursorTableModel::ReadCell(int row, int column, Variant& cell, QString& error) const {
  try {
    const int32_t position = row + m_Unannounced;
    const std::optional<int32_t> saved = RestorablePosition(*m_Cursor);
    // A row the cursor no longer holds (removed without refresh) is not read: moving there would load.
    if (!saved || position >= m_Cursor->EndRow()) return false;
    const PositionGuard at(*m_Cursor, *saved, position);
    cell = m_Cursor->Value(Variant(static_cast<int32_t>(column)));
    return true;
  } catch (const ErrorInfo& e) {
    error = Describe(e);
    return false;
  }
}

QVariant CursorTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || !checkIndex(index, CheckIndexOption::ParentIsInvalid)) return {};
  const int32_t type = m_Columns[index.column()].Type;
  if (role == Qt::TextAlignmentRole && type >= 0) return QVariant::fromValue(CellAlignment(Variant(), type));
  if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::ToolTipRole && role != Qt::TextAlignmentRole) {
    return {};
  }
  Variant cell;
  QString error;
  if (!ReadCell(index.row(), index.column(), cell, error)) {
    if (error.isEmpty()) return {};
    if (role == Qt::ToolTipRole) return error;
    return role == Qt::DisplayRole ? QVariant(QStringLiteral("#error")) : QVariant();
  }
  switch (role) {
    case Qt::DisplayRole: return CellText(cell, type, m_Locale);
    case Qt::EditRole: return CellEditText(cell, type);
    case Qt::TextAlignmentRole: return QVariant::fromValue(CellAlignment(cell, type));
    default: return {};
  }
}

QVariant CursorTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Vertical) {
    if (role == Qt::DisplayRole && section >= 0 && section < m_Rows) return section + 1;
    return {};
  }
  if (section < 0 || section >= m_Columns.size()) return {};
  const Column& c = m_Columns[section];
  switch (role) {
    case Qt::DisplayRole: return c.Name;
    case Qt::ToolTipRole: return QStringLiteral("%1 (%2)").arg(c.Name, QLatin1String(TypeLabel(c.Type)));
    case Qt::TextAlignmentRole: return QVariant::fromValue(CellAlignment(Variant(), c.Type));
    default: return {};
  }
}

Qt::ItemFlags CursorTableModel::flags(const QModelIndex& index) const {
  if (!index.isValid() || !checkIndex(index, CheckIndexOption::ParentIsInvalid)) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
  if (m_Columns[index.column()].Editable) f |= Qt::ItemIsEditable;
  return f;
}

void CursorTableModel::setColumnEditable(int column, bool editable) {
  if (column >= 0 && column < m_Columns.size()) m_Columns[column].Editable = editable;
}

bool CursorTableModel::isColumnEditable(int column) const {
  return column >= 0 && column < m_Columns.size() && m_Columns[column].Editable;
}

bool CursorTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole) return false;
  if (!index.isValid() || !checkIndex(index, CheckIndexOption::ParentIsInvalid)) return false;
  const int row = index.row();
  const int column = index.column();
  auto refuse = [&](const QString& message) {
    m_LastError = message;
    emit editRefused(row, column, message);
    return false;
  };
  if (!m_Columns[column].Editable) return refuse(tr("the column %1 is read-only").arg(m_Columns[column].Name));
  const Variant newValue = ToVariant(value);
  // A number column would read a text without a leading number as 0: refuse it rather than
  // store a value nobody typed.
  if (IsNumberColumn(m_Columns[column].Type) && newValue.IsString() && !newValue.AsString().empty() &&
      !IsNumeric(newValue)) {
    return refuse(tr("%1 is not a number").arg(value.toString()));
  }
  try {
    const std::optional<int32_t> saved = RestorablePosition(*m_Cursor);
    const int32_t position = row + m_Unannounced;
    if (!saved || position >= m_Cursor->EndRow()) return refuse(tr("the row is not loaded"));
    const PositionGuard at(*m_Cursor, *saved, position);
    m_Cursor->PreUpdate();  // refuses while an edit of the cursor is pending
    if (m_Cursor->EditMode() != EM_Update) return refuse(tr("the row cannot be edited"));
    try {
      m_Cursor->Value(Variant(static_cast<int32_t>(column)), newValue);
      m_Cursor->Update();
    } catch (const ErrorInfo&) {
      m_Cursor->CancelAction();  // the row keeps its values
      throw;
    }
  } catch (const ErrorInfo& e) {
    return refuse(Describe(e));
  }
  m_LastError.clear();
  emit dataChanged(this->index(row, 0), this->index(row, columnCount() - 1), {Qt::DisplayRole, Qt::EditRole});
  emit edited(row, column);
  return true;
}

bool CursorTableModel::canFetchMore(const QModelIndex& parent) const {
  // Views and checkers ask again from the row signals of a merge: the cursor is inside a move
  // then, and a fetch would start a second one within it.
  if (parent.isValid() || m_FetchStopped || m_Busy > 0) return false;
  try {
    return !m_Cursor->IsLoadOK(TB_TestLower);
  } catch (const ErrorInfo&) {
    return false;
  }
}

void CursorTableModel::fetchMore(const QModelIndex& parent) {
  if (!canFetchMore(parent)) return;
  loadThrough(m_Rows);
}

bool CursorTableModel::loadThrough(int row) {
  if (row < 0) return false;
  if (row < m_Rows) return true;
  if (m_FetchStopped || m_Busy > 0) return false;
  const int before = CursorRows();
  const BusyScope busy(m_Busy);
  try {
    // A cursor without rows (not declared, or closed) loads its first block.
    if (before == 0) m_Cursor->DBMove(MM_First);
    // Past the last loaded row the cursor asks for one block per move; a move that merged
    // nothing new ends the loop (the end, or an answer without rows).
    for (int rows = CursorRows(); row >= rows && rows > 0 && !m_Cursor->IsLoadOK(TB_TestLower);) {
      const std::optional<int32_t> saved = RestorablePosition(*m_Cursor);
      if (!saved) break;
      { const PositionGuard at(*m_Cursor, *saved, m_Cursor->EndRow()); }
      const int now = CursorRows();
      if (now <= rows) break;
      rows = now;
    }
  } catch (const ErrorInfo& e) {
    m_FetchStopped = true;
    m_LastError = Describe(e);
    emit loadFailed(m_LastError);
    return false;
  }
  // Without new rows and without the end, asking again would ask the same again.
  bool bottomLoaded = true;
  try {
    bottomLoaded = m_Cursor->IsLoadOK(TB_TestLower);
  } catch (const ErrorInfo&) {
  }
  if (CursorRows() == before && !bottomLoaded) m_FetchStopped = true;
  if (m_Rows != CursorRows()) refresh();  // rows the program added to the cursor itself
  return row < m_Rows;
}

void CursorTableModel::sort(int column, Qt::SortOrder order) { emit sortRequested(column, order); }

void CursorTableModel::OnCursorChange(TMoveMethod method) {
  m_FetchStopped = false;
  const BusyScope busy(m_Busy);
  const int rows = CursorRows();
  if (ReadColumns()) {
    beginResetModel();
    m_Rows = rows;
    endResetModel();
    return;
  }
  if (rows == m_Rows) {
    if (rows > 0) emit dataChanged(index(0, 0), index(rows - 1, columnCount() - 1));
    return;
  }
  if (m_Rows == 0 || ((method == MM_Next || method == MM_Previous) && rows > m_Rows)) {
    const int added = rows - m_Rows;
    const bool before = method == MM_Previous && m_Rows > 0;
    const int first = before ? 0 : m_Rows;
    // The cursor holds the rows already; until they are announced the model's rows are the old
    // ones, which a block put before them moved down by added.
    if (before) m_Unannounced = added;
    beginInsertRows(QModelIndex(), first, first + added - 1);
    m_Unannounced = 0;
    m_Rows = rows;
    endInsertRows();
    return;
  }
  beginResetModel();
  m_Rows = rows;
  endResetModel();
}

void CursorTableModel::refresh() {
  m_FetchStopped = false;
  // A view answering the row signals below must not fetch before the model's rows are final.
  const BusyScope busy(m_Busy);
  if (ReadColumns()) {
    beginResetModel();
    m_Rows = CursorRows();
    endResetModel();
    emit headerDataChanged(Qt::Horizontal, 0, std::max(0, columnCount() - 1));
    return;
  }
  const int rows = CursorRows();
  if (rows > m_Rows) {
    beginInsertRows(QModelIndex(), m_Rows, rows - 1);
    m_Rows = rows;
    endInsertRows();
  } else if (rows < m_Rows) {
    beginRemoveRows(QModelIndex(), rows, m_Rows - 1);
    m_Rows = rows;
    endRemoveRows();
  }
  if (m_Rows > 0 && columnCount() > 0) emit dataChanged(index(0, 0), index(m_Rows - 1, columnCount() - 1));
}

}  // namespace dadaz::qt
