// Access to the row store (column, position) and to the edit buffer that shadows the edited row.
#include "dadaz/common/error_info.h"
#include "dadaz/cursor/cursor.h"

namespace dadaz {

namespace {
[[noreturn]] void NoSuchRow() { throw PlatformError(err::kSubscript); }
}  // namespace

Array& Cursor::Rows() {
  Array* rows = m_Rows.ArrayPointer();
  if (rows == nullptr) NoSuchRow();
  return *rows;
}

const Array& Cursor::Rows() const {
  const Array* rows = m_Rows.ArrayPointer();
  if (rows == nullptr) NoSuchRow();
  return *rows;
}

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
