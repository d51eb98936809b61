// Search over the loaded rows (Find) and the values of one boundary row (GetValueList).
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "dadaz/common/convert.h"
#include "dadaz/common/error_info.h"
#include "dadaz/common/text_case.h"
#include "dadaz/cursor/checked_math.h"
#include "dadaz/cursor/cursor.h"
#include "dadaz/cursor/value_match.h"
#include "dadaz/packet/split_string.h"
#include "dadaz/services/shared_services.h"

namespace dadaz {

using namespace std::string_view_literals;

namespace {
// A step of a search that would leave the 32-bit range raises overflow, as Long arithmetic does.
int32_t Step(int32_t position, int32_t delta) {
  const int64_t next = static_cast<int64_t>(position) + delta;
  if (next < INT32_MIN || next > INT32_MAX) throw PlatformError(err::kOverflow);
  return static_cast<int32_t>(next);
}

// Rows ahead of the scan whose cell is fetched early: one cell per row sits a row's width apart,
// so without it the scan waits on memory at every row of a large store.
constexpr int32_t kAhead = 16;

// The first of the rows from .. to - 1 whose cell (cells + row * stride) equals, or to.
template <class Equals>
int32_t ScanForward(const Variant* cells, size_t stride, int32_t from, int32_t to, const Equals& equals) {
  const Variant* cell = cells + static_cast<size_t>(from) * stride;
  int32_t i = from;
  for (; i < to - kAhead; ++i, cell += stride) {
    __builtin_prefetch(cell + kAhead * stride);
    if (equals(*cell)) return i;
  }
  for (; i < to; ++i, cell += stride) {
    if (equals(*cell)) return i;
  }
  return to;
}

// The last of the rows floor + 1 .. from whose cell equals, or floor.
template <class Equals>
int32_t ScanBackward(const Variant* cells, size_t stride, int32_t from, int32_t floor, const Equals& equals) {
  const Variant* cell = cells + static_cast<size_t>(from) * stride;
  int32_t i = from;
  for (; i > floor + kAhead; --i, cell -= stride) {
    __builtin_prefetch(cell - kAhead * stride);
    if (equals(*cell)) return i;
  }
  for (; i > floor; --i) {
    if (equals(*cell)) return i;
    if (i > 0) cell -= stride;
  }
  return floor;
}
}  // namespace

bool Cursor::Find(const String& Key, const Variant& FindValue, TFindMethod FindMethod) {
  return Trap(u"Cursor.Find"sv, [&] {
    // A cursor standing at either end is never searched.
    if (AtEnd() || AtStart()) return false;
    if (!SharedServices::Instance().HasItems(m_Rows) || !m_Declared) return false;
    const int32_t method = FindMethod & 15;
    const int32_t column = GetIndexByName(Key);
    if (column < 0) throw ErrorInfo(ErrCursorValue, u"Find", Key + u" 欄位不存於 Cursor 中 ");

    const Array& store = Rows();
    const size_t stride = static_cast<size_t>(store.UBound(1)) + 1;
    const int32_t slots = store.UBound(2) + 1;
    const bool forward = method == FM_First || method == FM_Next;
    const int32_t start = forward ? (method == FM_First ? 0 : Step(m_CurrentRow, 1))
                                  : (method == FM_Previous ? Step(m_CurrentRow, -1) : m_EndRow - 1);
    if (column >= static_cast<int32_t>(stride)) {
      // A column beyond the store fails only when a row is to be compared.
      if (forward ? start < m_EndRow : start >= 0) throw PlatformError(err::kSubscript);
      return false;
    }
    const Variant* cells = store.Elements().data() + column;
    // A pending edit shadows the stored row: that row is compared through the edit buffer, and
    // the stretches of stored rows between it and the ends are scanned without further checks.
    const bool editing = m_EditMode != EM_None;
    const int32_t shadowed = m_EditRow;
    return cursor_detail::WithValueMatch(FindValue, [&](const auto& equals) {
      auto found = [&](int32_t i) {
        m_CurrentRow = i;
        return true;
      };
      if (forward) {
        for (int32_t i = start; i < m_EndRow;) {
          if (editing && i == shadowed) {
            if (equals(m_EditValues(column))) return found(i);
            ++i;
            continue;
          }
          if (i < 0 || i >= slots) throw PlatformError(err::kSubscript);  // a position without a row
          int32_t limit = std::min(m_EndRow, slots);
          if (editing && shadowed > i && shadowed < limit) limit = shadowed;
          const int32_t j = ScanForward(cells, stride, i, limit, equals);
          if (j < limit) return found(j);
          i = limit;
        }
      } else {
        for (int32_t i = start; i >= 0;) {
          if (editing && i == shadowed) {
            if (equals(m_EditValues(column))) return found(i);
            --i;
            continue;
          }
          if (i >= slots) throw PlatformError(err::kSubscript);
          const int32_t floor = editing && shadowed >= 0 && shadowed < i ? shadowed : -1;
          const int32_t j = ScanBackward(cells, stride, i, floor, equals);
          if (j > floor) return found(j);
          i = floor;
        }
      }
      return false;
    });
  });
}

String Cursor::GetValueList(const String& FieldNameList, TMoveMethod LoadMethod) {
  return Trap(u"Cursor.GetValueList"sv, [&] {
    const String comma(u",");
    String result;
    // The names are counted before the method is looked at, so a list too long to split fails
    // whatever the method.
    const int16_t n = SplitStringNum(FieldNameList, comma);
    if (LoadMethod != MM_Next && LoadMethod != MM_Previous && LoadMethod != MM_Absolute) return result;
    for (int32_t k = 1; k <= n; ++k) {
      String name = SplitString(FieldNameList, static_cast<int16_t>(k), comma);
      String key = GetKey(name);
      if (const size_t dot = key.find(u'.'); dot != String::npos) key.erase(0, dot + 1);

      String value;
      int32_t column = -1;
      for (int32_t j = 0; j < m_ColumnCount; ++j) {
        if (TextEquals(ColumnName(CheckedInt16(j)), key)) {
          column = j;
          break;
        }
      }
      if (column >= 0) {
        if (LoadMethod == MM_Next) {
          const int32_t last = m_EndRow - 1;
          // The store's bound is read whether or not the row exists.
          const int32_t upper = RowsUBound(2);
          if (last >= 0 && last <= upper) value = CStr(StoredCell(column, last));
        } else if (LoadMethod == MM_Previous) {
          value = CStr(StoredCell(column, 0));
        } else if (m_CurrentRow >= 0 && m_CurrentRow <= RowsUBound(2)) {
          value = CStr(StoredCell(column, m_CurrentRow));
        }
      }
      if (k > 1) result += u',';
      result += value;
    }
    return result;
  });
}

}  // namespace dadaz
