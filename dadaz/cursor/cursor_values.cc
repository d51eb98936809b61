// Cell members: reading the cells of the current row converted by column type, and writing them
// into the edit buffer of a pending edit (or, for "R_" columns, straight into the row store).
#include <span>
#include <string_view>
#include <utility>

#include "dadaz/common/convert.h"
#include "dadaz/common/error_info.h"
#include "dadaz/common/text_case.h"
#include "dadaz/cursor/cell_conversion.h"
#include "dadaz/cursor/column_cache.h"
#include "dadaz/cursor/cursor.h"

namespace dadaz {

using namespace std::string_view_literals;

namespace {
constexpr std::u16string_view kRefusedStart = u"資料型態無法換(";

String RefusedDescription(const Variant& value, std::u16string_view suffix) {
  String description(kRefusedStart);
  description += TypeName(value);
  description += suffix;
  return description;
}

// Columns whose names begin with "R_" can be written without a pending edit.
bool IsDirectKey(const Variant& Key) {
  if (!Key.IsString()) return false;
  const String& key = Key.AsString();
  return key.size() >= 2 && TextEquals(std::u16string_view(key).substr(0, 2), u"R_");
}
}  // namespace

int32_t Cursor::ColumnOfKey(const Variant& Key, int32_t upper) const {
  if (Key.IsArray()) return -1;
  switch (Key.Type()) {
    case VarType::Integer:
    case VarType::Long: {
      const int32_t index = Key.Type() == VarType::Integer ? Key.AsInteger() : Key.AsLong();
      return index >= 0 && index <= upper ? index : -1;
    }
    case VarType::Single:
    case VarType::Double:
    case VarType::Currency:
    case VarType::Decimal: {
      // The range test sees the key before rounding: 2.4 lies beyond an upper bound of 2.
      const double key = CDbl(Key);
      if (!(key >= 0 && key <= upper)) return -1;
      return CLng(Key);
    }
    case VarType::String: {
      const int32_t index = IndexOfName(Key.AsString());
      return index >= 0 && index <= upper ? index : -1;
    }
    default: return -1;
  }
}

// Defined here, beside its only callers, so that they inline it.
int32_t Cursor::CachedColumnType(int32_t index) const {
  const ColumnCache& columns = Columns();
  if (index < columns.Size() && !columns[index].TypeFails) return columns[index].Type;
  return ReportedColumnType(index);
}

Variant Cursor::ReadCell(const Variant& Key, const Variant* Default) {
  if (!m_Declared || AtEnd() || AtStart()) return Variant();
  const Array& rows = std::as_const(*this).Rows();
  const int32_t upper = m_RowsUpper;
  // A Long key, as a loop over the columns passes it, names its column without the general lookup.
  int32_t index;
  if (Key.Type() == VarType::Long && !Key.IsArray()) {
    const int32_t key = Key.AsLong();
    index = key >= 0 && key <= upper ? key : -1;
  } else {
    index = ColumnOfKey(Key, upper);
  }
  if (index < 0) return Variant();
  const Variant* cell;
  if (EditShadows(m_CurrentRow)) {
    cell = &m_EditValues(index);
  } else {
    // Element (index, position) of the store; index lies within the column bound, so the flat
    // offset lies inside the store exactly when the position does.
    const size_t flat =
        static_cast<size_t>(index) + static_cast<size_t>(m_CurrentRow) * (static_cast<size_t>(upper) + 1);
    const std::span<const Variant> cells = rows.Elements();
    if (m_CurrentRow < 0 || flat >= cells.size()) throw PlatformError(err::kSubscript);
    cell = &cells[flat];
  }
  const ColumnCache& columns = Columns();
  const int32_t type =
      index < columns.Size() && !columns[index].TypeFails ? columns[index].Type : ReportedColumnType(index);
  if (cursor_detail::ReadsUnchanged(*cell, type)) return *cell;
  std::u16string_view refused;
  Variant result = cursor_detail::ReadConverted(*cell, type, Default, refused);
  if (!refused.empty()) {
    throw ErrorInfo(ErrCursorValue, ColumnNameOf(index) + u" Value(Let)", RefusedDescription(*cell, refused));
  }
  return result;
}

void Cursor::WriteCell(const Variant& Key, const Variant& NewValue) {
  if (AtEnd() || !m_Declared || AtStart()) return;
  if (IsDirectKey(Key) && !EditShadows(m_CurrentRow)) {
    const int32_t index = IndexOfName(Key.AsString());
    if (index >= 0) {
      StoredCell(index, m_CurrentRow) = NewValue;
      return;
    }
  }
  if (m_EditMode == EM_None) return;
  const int32_t index = ColumnOfKey(Key, m_EditValues.UBound());
  if (index < 0) return;
  Variant stored;
  std::u16string_view refused;
  if (cursor_detail::WriteConverted(NewValue, CachedColumnType(index), stored, refused)) {
    m_EditValues(index) = std::move(stored);
  } else if (!refused.empty()) {
    throw ErrorInfo(ErrCursorValue, u"Value(Let)", RefusedDescription(NewValue, refused));
  }
}

Variant Cursor::ValueByDefault(const Variant& Key, const Variant& Default) {
  return Trap(u"Cursor.ValueByDefault(Get)"sv, [&] { return ReadCell(Key, Default.IsMissing() ? nullptr : &Default); });
}

// ValueByDefault without a default, under both traps: an error names both members.
Variant Cursor::Value(const Variant& Key) {
  return Trap(u"Cursor.Value(Get)"sv,
              [&] { return Trap(u"Cursor.ValueByDefault(Get)"sv, [&] { return ReadCell(Key, nullptr); }); });
}

void Cursor::Value(const Variant& Key, const Variant& NewValue) {
  Trap(u"Cursor.Value(Let)"sv, [&] { WriteCell(Key, NewValue); });
}

Variant Cursor::OldValue(const Variant& Key) {
  return Trap(u"Cursor.OldValue(Get)"sv, [&] {
    if (!m_Declared || AtEnd() || AtStart()) return Variant();
    const int32_t index = ColumnOfKey(Key, RowsUBound(1));
    if (index < 0) return Variant();
    // The row store only: a pending edit is not seen, so this is the value before the edit.
    return StoredCell(index, m_CurrentRow);
  });
}

Variant Cursor::SQLValue(const Variant& Key) {
  return Trap(u"Cursor.SQLValue(Get)"sv, [&] {
    Variant v = Trap(u"Cursor.ValueByDefault(Get)"sv, [&] { return ReadCell(Key, nullptr); });
    if (!v.IsString() || v.AsString().find(u'\'') == String::npos) return v;
    const String& text = v.AsString();
    String quoted;
    quoted.reserve(text.size() + 2);
    for (char16_t c : text) {
      quoted += c;
      if (c == u'\'') quoted += c;
    }
    return Variant(std::move(quoted));
  });
}

}  // namespace dadaz
