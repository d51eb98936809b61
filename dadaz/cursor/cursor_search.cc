// Search over the loaded rows (Find) and the values of one boundary row (GetValueList).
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
    const int32_t shadowed = m_EditMode != EM_None ? m_EditRow : -1;
    return cursor_detail::WithValueMatch(FindValue, [&](auto equals) {
      // The cell of row i as the search sees it: a pending edit shadows the stored row.
      auto matches = [&](int32_t i) {
        if (i == shadowed && m_EditMode != EM_None) return equals(m_EditValues(column));
        if (i < 0 || i >= slots) throw PlatformError(err::kSubscript);
        return equals(cells[static_cast<size_t>(i) * stride]);
      };
      if (forward) {
        for (int32_t i = start; i < m_EndRow; ++i) {
          if (matches(i)) {
            m_CurrentRow = i;
            return true;
          }
        }
      } else {
        for (int32_t i = start; i >= 0; --i) {
          if (matches(i)) {
            m_CurrentRow = i;
            return true;
          }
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
