// Row editing: an edit opens with PreInsert (a new last row) or PreUpdate (a copy of the current
// row), collects Value writes in the edit buffer, and ends with Update/Insert (the buffer is
// written into the row at the current position) or CancelAction. Delete removes a row at once.
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "dadaz/common/error_info.h"
#include "dadaz/cursor/checked_math.h"
#include "dadaz/cursor/cursor.h"
#include "dadaz/services/shared_services.h"

namespace dadaz {

using namespace std::string_view_literals;

// Resizes the position dimension of the store to 0 .. upperPosition, keeping its cells.
void Cursor::ResizeRowsPreserve(int32_t upperPosition) { Rows().ReDimPreserve(upperPosition); }

void Cursor::PreInsert() {
  Trap(u"Cursor.PreInsert"sv, [&] {
    if (m_Declared) {
      // The new row follows the last loaded row; one spare slot stays after it. Its cells keep
      // whatever the slot held: Update overwrites them and CancelAction drops the row.
      m_CurrentRow = m_EndRow;
      m_EndRow = CheckedAdd(m_EndRow, 1);
      ResizeRowsPreserve(m_EndRow);
      m_EditValues = Array::Vector(RowsUBound(1));
      m_EditMode = EM_Insert;
      m_EditRow = m_CurrentRow;
      m_SavedRow = false;
      return;
    }
    if (m_ColumnCount <= 0) {
      throw ErrorInfo(ErrCursorNoColumns, u"PreInsert", u"無指定 Column 資料不可 Insert Data");
    }
    // A cursor with columns but no row store (after DBClose) starts a one-row store.
    SetRows(Variant(Array::Matrix(m_ColumnCount, 1)));
    m_EditValues = Array::Vector(m_ColumnCount);
    m_EditMode = EM_Insert;
    m_EditRow = 0;
    m_BeginRow = 0;
    m_EndRow = 1;
    m_TopLoaded = true;
    m_BottomLoaded = true;
    m_Declared = true;
    m_SavedRow = true;
  });
}

void Cursor::PreUpdate() {
  Trap(u"Cursor.PreUpdate"sv, [&] {
    if (!m_Declared) return;
    if (AtEnd() || AtStart()) {
      throw ErrorInfo(ErrCursorDeclare, u"PreUpdate", u"資料在 EOF或 BOF 不可修改(PreUpdate) ");
    }
    if (m_EditMode != EM_None) throw ErrorInfo(ErrCursorDeclare, u"PreUpdate", u" 資料己在修改模式下 ");
    const int32_t upper = RowsUBound(1);
    m_EditValues = Array::Vector(upper);
    if (upper >= 0) {
      // Rows before position 0 would come from m_ExtraRows, which never holds any: no edit opens.
      if (m_CurrentRow < 0 || !SharedServices::Instance().HasItems(m_Rows)) return;
      for (int32_t c = 0; c <= upper; ++c) m_EditValues(c) = StoredCell(c, m_CurrentRow);
    }
    m_EditMode = EM_Update;
    m_EditRow = m_CurrentRow;
  });
}

void Cursor::Update() {
  Trap(u"Cursor.Update"sv, [&] {
    if (m_EditMode == EM_None) return;
    // The target is the row at the current position, which programs bring back to the edited row
    // with MoveToEditRecord first.
    for (int32_t c = 0; c < m_ColumnCount; ++c) StoredCell(c, m_CurrentRow) = m_EditValues(c);
    m_EditMode = EM_None;
    m_EditValues = Array();
    m_SavedRow = false;
  });
}

void Cursor::Insert() {
  Trap(u"Cursor.Insert"sv, [&] { Update(); });
}

void Cursor::CancelAction() {
  Trap(u"Cursor.CancelAction"sv, [&] {
    if (m_EditMode == EM_Insert) {
      if (m_SavedRow) {
        DBClose();  // the insert created the store: the cursor returns to having columns only
      } else {
        m_EndRow = std::max(m_EndRow - 1, 0);
        m_CurrentRow = m_EndRow - 1;
        ResizeRowsPreserve(m_EndRow);
      }
    }
    m_EditValues = Array();
    m_EditMode = EM_None;
  });
}

int16_t Cursor::Delete() {
  return Trap(u"Cursor.Delete"sv, [&] {
    if (m_CurrentRow < 0) throw PlatformError(err::kSubscript);  // no row is stored there
    const int32_t position = m_CurrentRow;
    Array& store = Rows();
    const int32_t last = store.UBound(2);
    if (position < last) {
      // The later rows move up one slot in one block move, and the last slot gets a copy of the
      // cells it held (now one slot up), as a row-by-row copy upwards leaves it; the store keeps
      // its size.
      store.EraseLast(position, 1);
      store.ReDimPreserve(last);
      const size_t stride = static_cast<size_t>(store.UBound(1)) + 1;
      Variant* cells = store.Elements().data() + static_cast<size_t>(last) * stride;
      std::copy_n(cells - stride, stride, cells);
    }
    m_EndRow = CheckedSub(m_EndRow, 1);
    if (m_CurrentRow >= m_EndRow) m_CurrentRow = m_EndRow - 1;
    return int16_t{0};
  });
}

void Cursor::MoveToEditRecord() {
  Trap(u"Cursor.MoveToEditRecord"sv, [&] {
    if (m_EditMode != EM_None) m_CurrentRow = m_EditRow;
  });
}

}  // namespace dadaz
