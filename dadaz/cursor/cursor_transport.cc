// The transport value: merging a block of rows into the cursor (ICursor) and packing rows out of
// it (Pack). A transport value is (column list, row data (column, row), block state (first-block
// flag, last-block flag, load method)); the row data has a spare row after the block's rows.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "dadaz/common/convert.h"
#include "dadaz/common/error_info.h"
#include "dadaz/cursor/checked_math.h"
#include "dadaz/cursor/cursor.h"
#include "dadaz/cursor/variant_access.h"
#include "dadaz/services/shared_services.h"

namespace dadaz {

using namespace std::string_view_literals;

using cursor_detail::ArrayOf;
using cursor_detail::ElementOf;
using cursor_detail::UpperBoundOf;

namespace {
[[noreturn]] void SubscriptError() { throw PlatformError(err::kSubscript); }

// The first `columns` cells of row `row` of a matrix whose rows hold `stride` cells.
const Variant* RowOf(const Array& matrix, size_t stride, int32_t row) {
  return matrix.Elements().data() + static_cast<size_t>(row) * stride;
}
Variant* RowOf(Array& matrix, size_t stride, int32_t row) {
  return matrix.Elements().data() + static_cast<size_t>(row) * stride;
}

size_t Stride(const Array& matrix) { return static_cast<size_t>(matrix.UBound(1)) + 1; }

// Copies count cells. Most target slots are fresh and hold Empty: an Empty Variant owns nothing,
// so its storage is reused without running its destructor, which saves the swap and the
// destruction that an assignment costs, per cell of every block. Other slots are assigned.
void CopyCells(const Variant* from, size_t count, Variant* to) {
  for (size_t i = 0; i < count; ++i) {
    if (to[i].IsEmpty()) {
      std::construct_at(to + i, from[i]);
    } else {
      to[i] = from[i];
    }
  }
}

// As CopyCells, moving the cells out of from: a moved cell leaves Empty behind, and no store is
// shared or released on the way.
void MoveCells(Variant* from, size_t count, Variant* to) {
  for (size_t i = 0; i < count; ++i) {
    if (to[i].IsEmpty()) {
      std::construct_at(to + i, std::move(from[i]));
    } else {
      to[i] = std::move(from[i]);
    }
  }
}

// Row row of block into the row at `to`: moved when the block's cells may be taken.
void TakeRow(const Array& block, Array* movable, size_t stride, int32_t row, size_t columns, Variant* to) {
  if (movable != nullptr) {
    MoveCells(RowOf(*movable, stride, row), columns, to);
  } else {
    CopyCells(RowOf(block, stride, row), columns, to);
  }
}

// The row data of a transport value that no other Variant shares, so that its cells may be moved
// out; nullptr otherwise, and the value is merged by copying its cells (a shared store would be
// copied whole before a move, which costs more than the copies of the cells it spares).
Array* MovableRows(Variant& value) {
  if (!value.IsArray() || value.Type() != VarType::Variant || !value.IsSoleOwner()) return nullptr;
  Array* outer = value.ArrayPointer();  // in place: the store is this Variant's alone
  if (outer == nullptr || outer->Dims() != 1 || outer->Count() < 3) return nullptr;
  Variant& data = outer->Elements()[1];
  if (!data.IsArray() || data.Type() != VarType::Variant || !data.IsSoleOwner()) return nullptr;
  return data.ArrayPointer();
}
}  // namespace

Variant Cursor::ICursor() {
  return Trap(u"Cursor.ICursor(Get)"sv, [] { return Variant(); });
}

void Cursor::ICursor(const Variant& value) {
  Trap(u"Cursor.ICursor(Let)"sv, [&] { Merge(value); });
}

void Cursor::ICursor(Variant&& value) {
  Trap(u"Cursor.ICursor(Let)"sv, [&] {
    Variant block = std::move(value);  // the cursor's own from here on, whatever happens
    Merge(block, MovableRows(block));
  });
}

void Cursor::Merge(const Variant& value, Array* movable) {
  if (!SharedServices::Instance().HasItems(value)) return;
  // Each step keeps its effect when a later one fails: the column list is replaced first.
  SetColumns(ElementOf(value, 0));
  const Variant state = ElementOf(value, 2);
  (void)CBool(ElementOf(state, 0));  // the first-block flag must be a Boolean, nothing more
  const bool last = CBool(ElementOf(state, 1));
  const int32_t method = CLng(ElementOf(state, 2));
  m_ColumnCount = UpperBoundOf(m_Columns, 1);
  m_ColumnCacheValid = false;
  const int32_t columns = m_ColumnCount;
  const Variant data = ElementOf(value, 1);
  const int32_t rows = UpperBoundOf(data, 2);
  // Every block carries a spare row after its rows; without it the block is malformed.
  if (rows < 0) SubscriptError();
  const Array& block = ArrayOf(data);
  if (movable != nullptr && movable != &block) movable = nullptr;  // only ever the value's own rows

  switch (method) {
    case MM_First:
      ReplaceRows(block, columns, rows, false, movable);
      m_CurrentRow = 0;
      m_TopLoaded = true;
      m_BottomLoaded = last;
      break;
    case MM_Next:
      if (m_Declared) {
        const int32_t oldEnd = m_EndRow;
        AppendRows(block, columns, rows, movable);
        // The position stays on the row that was last before the block.
        m_CurrentRow = CheckedSub(oldEnd, 1);
        m_EndRow = CheckedAdd(oldEnd, rows);
        // The last block is in: the room kept for further blocks goes back.
        if (last) Rows().ShrinkToFit();
      } else {
        ReplaceRows(block, columns, rows, false, movable);
        m_CurrentRow = 0;
        m_TopLoaded = false;
      }
      m_BottomLoaded = last;
      break;
    case MM_Previous:
      if (m_Declared) {
        if (rows > 0) {
          const int32_t oldEnd = m_EndRow;
          PrependRows(block, columns, rows, movable);
          // The position moves with the row that was first before the block.
          m_CurrentRow = CheckedAdd(m_BeginRow, rows);
          m_EndRow = CheckedAdd(oldEnd, rows);
        }
      } else {
        ReplaceRows(block, columns, rows, true, movable);
        m_CurrentRow = rows - 1;
        m_BottomLoaded = false;
      }
      m_TopLoaded = last;
      break;
    case MM_Last:
      ReplaceRows(block, columns, rows, true, movable);
      m_CurrentRow = rows > 0 ? rows - 1 : 0;
      m_TopLoaded = last;
      m_BottomLoaded = true;
      break;
    case MM_Absolute:
      ReplaceRows(block, columns, rows, false, movable);
      m_CurrentRow = 0;
      m_TopLoaded = false;
      m_BottomLoaded = last;
      break;
    default: break;  // an unknown load method moves no rows
  }
  m_Declared = true;
  auto alive = KeepAlive();
  m_Sinks.RaiseCursorChange(static_cast<TMoveMethod>(method));
}

// A fresh store shaped like the block, holding its rows (backwards for blocks read backwards).
// The spare column and the spare row stay Empty.
void Cursor::ReplaceRows(const Array& block, int32_t columns, int32_t rows, bool reversed, Array* movable) {
  const int32_t upper = block.UBound(1);
  if (movable != nullptr && !reversed && rows > 0 && columns > 0 && columns - 1 <= upper) {
    // A block the cursor owns, in reading order, has the very shape of the store: it becomes the
    // store, and no cell is copied or moved. What the store keeps Empty is cleared in it first:
    // the columns past the column list and the spare row.
    for (int32_t j = 0; j < rows; ++j) {
      for (int32_t c = columns; c <= upper; ++c) (*movable)(c, j) = Variant();
    }
    for (int32_t c = 0; c <= upper; ++c) (*movable)(c, rows) = Variant();
    SetRows(Variant(std::move(*movable)));
    m_ExtraRows = Variant();
    m_EndRow = rows;
    m_BeginRow = 0;
    return;
  }
  SetRows(Variant(Array::Matrix(upper, rows)));
  m_ExtraRows = Variant();
  m_EndRow = rows;
  m_BeginRow = 0;
  if (rows == 0 || columns <= 0) return;
  if (columns - 1 > upper) SubscriptError();
  Array& store = Rows();
  const size_t stride = Stride(block);
  for (int32_t j = 0; j < rows; ++j) {
    TakeRow(block, movable, stride, j, static_cast<size_t>(columns), RowOf(store, stride, reversed ? rows - 1 - j : j));
  }
}

// The block's rows after the loaded rows. The position dimension grows with amortised cost, so
// loading a result block by block does not copy the store for every block.
void Cursor::AppendRows(const Array& block, int32_t columns, int32_t rows, Array* movable) {
  const int32_t end = m_EndRow;
  Array& store = Rows();
  store.ReDimPreserve(CheckedAdd(end, rows) - 1);
  if (rows == 0 || columns <= 0) return;
  if (columns - 1 > block.UBound(1) || columns - 1 > store.UBound(1)) SubscriptError();
  if (end < 0) SubscriptError();  // the first row would land before position 0
  const size_t from = Stride(block);
  const size_t to = Stride(store);
  for (int32_t j = 0; j < rows; ++j) {
    TakeRow(block, movable, from, j, static_cast<size_t>(columns), RowOf(store, to, end + j));
  }
}

// The block's rows before the loaded rows: the store gains the block's row count of slots in
// front of every existing slot and one more slot at the end, and the block's rows fill the front
// slots backwards. The store keeps room before its first slot, so a prepend costs the block's
// rows (amortised), not the rows already loaded.
void Cursor::PrependRows(const Array& block, int32_t columns, int32_t rows, Array* movable) {
  Array& store = Rows();
  const int32_t slots = store.UBound(2) + 1;
  const int32_t upper = CheckedAdd(slots, rows);
  // A block that cannot be copied fails before any row moves, so the loaded rows stay where
  // m_EndRow and the position say they are; the store has grown at its end all the same.
  if (columns > 0 && (columns - 1 > block.UBound(1) || columns - 1 > store.UBound(1))) {
    store.ReDimPreserve(upper);
    SubscriptError();
  }
  store.InsertLast(0, rows);
  store.ReDimPreserve(upper);
  if (columns <= 0) return;
  const size_t to = Stride(store);
  const size_t from = Stride(block);
  for (int32_t j = 0; j < rows; ++j) {
    TakeRow(block, movable, from, j, static_cast<size_t>(columns), RowOf(store, to, rows - 1 - j));
  }
}

Variant Cursor::Pack(int32_t Number) {
  return Trap(u"Cursor.Pack"sv, [&] { return PackRows(Number); });
}

Variant Cursor::PackRows(int32_t Number) {
  SharedServices& services = SharedServices::Instance();
  const Variant blockState(Array{Variant(true), Variant(true), Variant(int32_t{MM_First})});
  if (!AtEnd() && !AtStart() && services.HasItems(m_Rows) && m_Declared) {
    int32_t first = 0;
    int32_t last = m_EndRow - 1;
    if (Number > 0) {
      first = m_CurrentRow;
      // Computed wide: a large Number means "every row from here", never an overflow.
      const int64_t wanted = static_cast<int64_t>(m_CurrentRow) + Number - 1;
      last = static_cast<int32_t>(std::max<int64_t>(std::min<int64_t>(wanted, m_EndRow - 1), first));
    }
    const Array& store = Rows();
    const int32_t upper = store.UBound(1);
    const int32_t slots = store.UBound(2) + 1;
    Array data = Array::Matrix(upper, last - first + 1);
    const size_t stride = static_cast<size_t>(upper) + 1;
    for (int32_t p = first; p <= last; ++p) {
      Variant* target = RowOf(data, stride, p - first);
      if (EditShadows(p)) {
        // A pending edit is packed in place of the stored row.
        for (int32_t c = 0; c <= upper; ++c) CopyCells(&m_EditValues(c), 1, target + c);
      } else {
        if (p < 0 || p >= slots) SubscriptError();  // a position that holds no row
        CopyCells(RowOf(store, stride, p), stride, target);
      }
    }
    return Variant(Array{m_Columns, Variant(std::move(data)), blockState});
  }
  if (services.HasItems(Variant(m_ColumnCount))) {
    return Variant(Array{m_Columns, Variant(Array::Matrix(m_ColumnCount, 0)), blockState});
  }
  return Variant();
}

}  // namespace dadaz
