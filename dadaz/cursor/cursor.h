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
  Cursor();
  ~Cursor() override;
  // A cursor is an object with an identity (its sinks, its events): it is shared, not copied.
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  String ClassName() const override { return u"Cursor"; }
  const MemberTable* Members() const override;

  // Position queries.
  bool IsEOF();
  bool IsBOF();
  bool IsLoadOK(TTestBit TestBit = TB_TestAll);
  int32_t LoadedRowCount();
  int32_t CurrentRow();
  int32_t AbsoluteRow();
  int32_t BeginRow();
  int32_t EndRow();
  TEditMode EditMode();

  // Search and value lists.
  bool Find(const String& Key, const Variant& FindValue, TFindMethod FindMethod = FM_First);
  String GetValueList(const String& FieldNameList, TMoveMethod LoadMethod);

  // Cells of the current row.
  Variant ValueByDefault(const Variant& Key, const Variant& Default = Variant::Missing());
  Variant OldValue(const Variant& Key);
  Variant Value(const Variant& Key);
  Variant SQLValue(const Variant& Key);
  void Value(const Variant& Key, const Variant& NewValue);

  // Columns.
  Variant CreateCursor(const String& DeclareString);
  int16_t GetIndexByName(const String& Name);
  String ColumnName(int16_t Index);
  int16_t ColumnCount();
  TDataType ColumnType(int16_t Index);
  int16_t ColumnSize(int16_t Index);

  // Navigation and block loading.
  bool DBMove(TMoveMethod MoveMethod, int32_t Num = 1);
  bool DBClose();

  // Transport.
  Variant Pack(int32_t Number = 1);
  Variant ICursor();
  void ICursor(const Variant& value);
  // As ICursor(value), for a block the caller gives up: when no other Variant shares its row data,
  // the cells move into the cursor instead of being copied.
  void ICursor(Variant&& value);

  // Row editing.
  void PreInsert();
  void PreUpdate();
  void CancelAction();
  void Insert();
  void Update();
  int16_t Delete();
  void MoveToEditRecord();

  // Event sinks. A sink object reached by late binding is advised through LateBoundCursorEvents.
  uint32_t Advise(std::shared_ptr<CursorEvents> sink);
  uint32_t Advise(const ObjectRef& sink);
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

  // ---- position tests (cursor_position.cc) ----
  bool AtEnd() const;
  bool AtStart() const;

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
