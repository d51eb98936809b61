#ifndef DADAZ_CURSOR_CURSOR_H_
#define DADAZ_CURSOR_CURSOR_H_

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "dadaz/common/array.h"
#include "dadaz/common/enums.h"
#include "dadaz/common/ustring.h"
#include "dadaz/common/variant.h"
#include "dadaz/cursor/cursor_events.h"
#include "dadaz/export.h"
#include "dadaz/services/object.h"

namespace dadaz {

class ColumnCache;

// Error numbers of the cursor.
inline constexpr int32_t ErrCursorDeclare = static_cast<int32_t>(0x800440C8u);  // refused declaration or edit
inline constexpr int32_t ErrCursorValue = static_cast<int32_t>(0x80040400u);    // no such column, unconvertible value
inline constexpr int32_t ErrCursorNoColumns = 0x4400;                           // insert without columns

// The client-side table: typed columns and a store of rows that server objects fill block by
// block through the LoadNextBlock event, that the program moves through, reads and writes cell by
// cell, edits row by row and searches. Rows travel in and out as one transport value:
// (column list, row data indexed (column, row), block state (first, last, load method)).
//
// Every public member except AbsoluteRow runs under the standard error trap: a failure is raised
// again with the member's source ("Cursor.DBMove", "Cursor.Value(Get)", ...) and the inner
// description followed by "(" + inner source + ")". Nothing is logged or shown.
//
// Threads: a Cursor is not safe for concurrent use; one thread at a time may call it (its events
// run on the calling thread, inside the member that raised them). The transport value it returns
// is a plain Variant and may be handed to any thread.
class DADAZ_EXPORT Cursor : public Object {
 public:
  // A new cursor: no columns, no rows, position 0, neither end loaded.
  Cursor();
  ~Cursor() override;
  // A cursor is an object with an identity (its sinks, its events): it is shared, not copied.
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  // "Cursor".
  String ClassName() const override { return u"Cursor"; }
  // The dispatch interface: names, dispatch ids and flags of the late-bound members.
  const MemberTable* Members() const override;

  // ---- Position (cursor_position.cc) ----
  // Positions count from 0 over the loaded rows; the row numbers these members report count
  // from 1. None of them changes the cursor.

  // True when the position is past the last loaded row (or there are none) and no rows follow.
  bool IsEOF();
  // True when the position is before the first loaded row (or there are none) and none precede.
  bool IsBOF();
  // Whether the top end (TB_TestUpper), the bottom end (TB_TestLower) or, for any other value,
  // both ends of the data are loaded.
  bool IsLoadOK(TTestBit TestBit = TB_TestAll);
  // The number of loaded rows, never negative.
  int32_t LoadedRowCount();
  // The 1-based number of the current row; 0 or negative before the first row.
  int32_t CurrentRow();
  // The same as CurrentRow; the only member without the error trap (its overflow arrives as is).
  int32_t AbsoluteRow();
  // Always 0: the first loaded row is always position 0.
  int32_t BeginRow();
  // The 1-based number of the last loaded row, which is also the number of loaded rows.
  int32_t EndRow();
  // The pending edit: EM_None, EM_Insert or EM_Update.
  TEditMode EditMode();

  // ---- Search and value lists (cursor_search.cc) ----
  // Moves to the first (FM_First), next (FM_Next) or previous (FM_Previous) loaded row whose
  // column Key equals FindValue (a pending edit's value counts) and returns true, or stays and
  // returns false, also at EOF or BOF; loads no blocks. Raises ErrCursorValue for an unknown column.
  bool Find(const String& Key, const Variant& FindValue, TFindMethod FindMethod = FM_First);
  // The values of the columns in FieldNameList (comma-separated) as one comma-separated text,
  // from the last loaded row for MM_Next, the first for MM_Previous, the current one for
  // MM_Absolute; "" for any other method. The boundary a server needs for the next block.
  String GetValueList(const String& FieldNameList, TMoveMethod LoadMethod);

  // ---- Cells of the current row (cursor_values.cc) ----
  // Key is a column name (any case) or a 0-based column index. Outside the rows (EOF, BOF), on
  // an undeclared cursor or for an unknown column, reads give Empty and writes do nothing.

  // The cell Key converted to its column's type, or Default where the conversion gives nothing;
  // raises ErrCursorValue when the cell cannot be converted.
  Variant ValueByDefault(const Variant& Key, const Variant& Default = Variant::Missing());
  // The cell Key as the row store holds it, ignoring a pending edit (the value before the edit).
  Variant OldValue(const Variant& Key);
  // The cell Key converted to its column's type (the pending edit's value while one is open);
  // raises ErrCursorValue when the cell cannot be converted.
  Variant Value(const Variant& Key);
  // Value, with every ' of a text doubled, ready to stand inside an SQL string literal.
  Variant SQLValue(const Variant& Key);
  // Writes NewValue into the cell Key: into the edit buffer while an edit is open (converted to
  // the column's type; raises ErrCursorValue when it cannot be), else straight into the row.
  void Value(const Variant& Key, const Variant& NewValue);

  // ---- Columns (cursor_columns.cc) ----
  // Declares the columns from DeclareString ("NAME TYPE[(SIZE)], ...": CHAR(n), NUMBER, UID, ...)
  // and empties the cursor with both ends loaded; returns the column list of the transport value.
  // Raises ErrCursorDeclare for a refused declaration, which leaves the cursor as it was.
  Variant CreateCursor(const String& DeclareString);
  // The 0-based index of the first column named Name (any case), -1 when there is none.
  int16_t GetIndexByName(const String& Name);
  // The upper-case name of the column at the 0-based Index, "" outside the columns.
  String ColumnName(int16_t Index);
  // The number of columns.
  int16_t ColumnCount();
  // The data type of the column at the 0-based Index, -1 outside the columns.
  TDataType ColumnType(int16_t Index);
  // The declared size of the column at the 0-based Index, 0 without one or outside the columns.
  int16_t ColumnSize(int16_t Index);

  // ---- Navigation and block loading (cursor_navigation.cc) ----
  // Moves the position (MM_First, MM_Last, MM_Next or MM_Previous by Num rows, ...). A move past
  // the loaded rows at an end that is not loaded fires LoadNextBlock, merges the block it answers
  // (then fires CursorChange) or, for an Empty answer, marks that end loaded. Always returns
  // false: the outcome is in IsEOF, IsBOF and CurrentRow. Raises what a handler raised.
  bool DBMove(TMoveMethod MoveMethod, int32_t Num = 1);
  // Empties the cursor: no columns, no rows, position 0, neither end loaded, no edit. Returns
  // false.
  bool DBClose();

  // ---- Transport (cursor_transport.cc) ----
  // The transport value of Number rows from the current position (0: every loaded row): column
  // list, row data and block state, for a server's answer or a reply parameter.
  Variant Pack(int32_t Number = 1);
  // The transport value of every loaded row (Pack(0)).
  Variant ICursor();
  // Takes a transport value: a first block replaces the cursor's columns and rows, a later block
  // is merged before or after the loaded rows by its load method (its block state says which).
  // Raises for a value that is not a transport value.
  void ICursor(const Variant& value);
  // As ICursor(value), for a block the caller gives up: when no other Variant shares its row data,
  // the cells move into the cursor instead of being copied.
  void ICursor(Variant&& value);

  // ---- Row editing (cursor_editing.cc) ----
  // Appends an empty row, moves to it and opens an insert; raises ErrCursorNoColumns on a cursor
  // without columns.
  void PreInsert();
  // Opens an update of the current row; raises ErrCursorDeclare at EOF or BOF or while an edit
  // is already open.
  void PreUpdate();
  // Discards the pending edit; after an insert also the row it appended (the position moves to
  // the new last row). No edit is open afterwards.
  void CancelAction();
  // The same as Update.
  void Insert();
  // Writes the edit buffer into the edited row and ends the edit; does nothing without one.
  void Update();
  // Removes the row at the current position (later rows move up; a position past the new end
  // moves to the last row) and returns 0; raises 9 (subscript) before the first row.
  int16_t Delete();
  // Moves the position to the row of the pending edit; does nothing without one.
  void MoveToEditRecord();

  // ---- Events (cursor.cc; cursor_events.h) ----
  // Connects sink to the events LoadNextBlock and CursorChange and returns its cookie (never 0);
  // raises 5 for a null sink.
  uint32_t Advise(std::shared_ptr<CursorEvents> sink);
  // Connects an object reached by late binding (through LateBoundCursorEvents: its members
  // "LoadNextBlock" and "CursorChange") and returns its cookie; raises 5 for Nothing.
  uint32_t Advise(const ObjectRef& sink);
  // Disconnects the sink of cookie; an unknown cookie is ignored.
  void Unadvise(uint32_t cookie);

 private:
  // ---- row store (cursor_row_store.cc) ----
  // Replaces the row store (Empty: not dimensioned).
  void SetRows(Variant rows);
  // The row store as an array; error 9 while it is not dimensioned.
  Array& Rows() {
    if (m_RowsArray == nullptr) NoRowStore();
    return *m_RowsArray;
  }
  const Array& Rows() const {
    if (m_RowsArray == nullptr) NoRowStore();
    return *m_RowsArray;
  }
  [[noreturn]] static void NoRowStore();
  // The upper bound of the store's column (dim 1) or position (dim 2) dimension; error 9 while the
  // store is not dimensioned.
  int32_t RowsUBound(int dim) const;
  // The stored cell (column, position). Positions below 0 belong to m_ExtraRows, which never holds
  // rows, so they raise error 9, as does a position or column beyond the store.
  const Variant& StoredCell(int32_t column, int32_t position) const;
  Variant& StoredCell(int32_t column, int32_t position);
  // The cell as the readers that honour a pending edit see it: the edit buffer for the edited row.
  const Variant& ShownCell(int32_t column, int32_t position) const;
  bool EditShadows(int32_t position) const { return m_EditMode != EM_None && position == m_EditRow; }

  // ---- position tests (inline: every cell read asks them) ----
  // Past the end with no rows after it; an empty cursor with the bottom loaded is always at the end.
  bool AtEnd() const { return m_BottomLoaded && (m_CurrentRow >= m_EndRow || m_EndRow == 0); }
  // Before the start with no rows before it; an empty cursor with the top loaded is at the start.
  bool AtStart() const { return m_TopLoaded && ((m_CurrentRow == 0 && m_EndRow == 0) || m_CurrentRow < 0); }

  // ---- columns (cursor_columns.cc) ----
  const ColumnCache& Columns() const {
    if (!m_ColumnCacheValid) RebuildColumnCache();
    return *m_ColumnCache;
  }
  // Fills the cache from m_Columns, creating it on first use.
  void RebuildColumnCache() const;
  // The type of column index as ColumnType reports it, read from the cache where it can be. A type
  // that cannot be read fails as ColumnType fails, under that member's source.
  int32_t CachedColumnType(int32_t index) const;
  int32_t ReportedColumnType(int32_t index) const;
  // ColumnName / ColumnType with a 32-bit index and without the member's trap.
  String ColumnNameOf(int32_t index) const;
  int32_t ColumnTypeOf(int32_t index) const;
  // The lowest column below m_ColumnCount whose name equals name case-insensitively, or -1.
  int32_t IndexOfName(std::u16string_view name) const;
  String GetKey(String& Key);
  void SetColumns(Variant columns);

  // ---- cells (cursor_values.cc) ----
  // The column index that Key names, or -1 when it names none or lies beyond upper.
  int32_t ColumnOfKey(const Variant& Key, int32_t upper) const;
  // Default is nullptr when it was not given.
  Variant ReadCell(const Variant& Key, const Variant* Default);
  void WriteCell(const Variant& Key, const Variant& NewValue);

  // ---- transport (cursor_transport.cc) ----
  // movable: the row data of value when the cursor may take its cells, else nullptr.
  void Merge(const Variant& value, Array* movable = nullptr);
  void ReplaceRows(const Array& data, int32_t columns, int32_t rows, bool reversed, Array* movable);
  void AppendRows(const Array& data, int32_t columns, int32_t rows, Array* movable);
  void PrependRows(const Array& data, int32_t columns, int32_t rows, Array* movable);
  Variant PackRows(int32_t Number);

  // ---- navigation (cursor_navigation.cc) ----
  // Raises LoadNextBlock(method) and returns the answer.
  Variant RequestBlock(TMoveMethod method);
  // The number of rows that a scratch cursor holds after merging answer.
  int32_t CountRowsOf(const Variant& answer);
  void LoadBefore();
  void LoadAfter();
  void Move(TMoveMethod MoveMethod, int32_t Num);

  // ---- editing (cursor_editing.cc) ----
  void ResizeRowsPreserve(int32_t upperPosition);

  // Keeps this cursor alive while an event handler runs, in case the handler drops the last
  // reference that its owner held.
  std::shared_ptr<Object> KeepAlive() { return weak_from_this().lock(); }

  bool m_Declared = false;
  int32_t m_ColumnCount = 0;
  Variant m_Columns;
  Variant m_Rows;  // a two-dimensional array (column, position), or Empty while not dimensioned
  // The array that m_Rows holds, or nullptr. m_Rows is never handed out, so its array is never
  // shared and stays where it is until SetRows replaces it.
  Array* m_RowsArray = nullptr;
  int32_t m_RowsUpper = -1;  // the upper bound of its column dimension, which never changes
  int32_t m_CurrentRow = 0;
  int32_t m_EndRow = 0;
  bool m_TopLoaded = false;
  bool m_BottomLoaded = false;
  TEditMode m_EditMode = EM_None;
  int32_t m_EditRow = 0;
  Array m_EditValues;  // the edit buffer; no elements while not dimensioned
  bool m_SavedRow = false;
  int32_t m_BeginRow = 0;
  Variant m_ExtraRows;  // rows at positions below 0: never filled, so every access fails

  // Column names and types as the cell members read them, rebuilt after m_Columns changes. Held
  // through a pointer so that this header needs none of the cache's own; created on first use.
  mutable std::unique_ptr<ColumnCache> m_ColumnCache;
  mutable bool m_ColumnCacheValid = false;

  CursorSinks m_Sinks;
};

}  // namespace dadaz

#endif  // DADAZ_CURSOR_CURSOR_H_
