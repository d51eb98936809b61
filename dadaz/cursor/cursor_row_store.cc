// Access to the row store (column, position) and to the edit buffer that shadows the edited row.
#include <utility>

#include "dadaz/common/error_info.h"
#include "dadaz/common/release_later.h"
#include "dadaz/cursor/cursor.h"

namespace dadaz {

namespace {
[[noreturn]] void NoSuchRow() { throw PlatformError(err::kSubscript); }
}  // namespace

void Cursor::SetRows(Variant rows) {
  // The rows let go are freed while this thread next waits for a host, when it pages from one.
  detail::ReleaseLater(std::exchange(m_Rows, std::move(rows)));
  m_RowsArray = m_Rows.ArrayPointer();
  m_RowsUpper = m_RowsArray != nullptr ? m_RowsArray->UBound(1) : -1;
}

void Cursor::NoRowStore() { NoSuchRow(); }

int32_t Cursor::RowsUBound(int dim) const { return Rows().UBound(dim); }

const Variant& Cursor::StoredCell(int32_t column, int32_t position) const {
  // Rows before position 0 would live in m_ExtraRows, which no operation fills.
  if (position < 0) NoSuchRow();
  return Rows()(column, position);
}

Variant& Cursor::StoredCell(int32_t column, int32_t position) {
  if (position < 0) NoSuchRow();
  return Rows()(column, position);
}

const Variant& Cursor::ShownCell(int32_t column, int32_t position) const {
  if (EditShadows(position)) return m_EditValues(column);
  return StoredCell(column, position);
}

}  // namespace dadaz
