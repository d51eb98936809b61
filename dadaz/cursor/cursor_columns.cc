// Column members: declaring the columns and describing them by index and by name.
#include <string_view>
#include <utility>

#include "dadaz/common/convert.h"
#include "dadaz/common/error_info.h"
#include "dadaz/common/text_case.h"
#include "dadaz/cursor/checked_math.h"
#include "dadaz/cursor/column_cache.h"
#include "dadaz/cursor/cursor.h"
#include "dadaz/cursor/variant_access.h"
#include "dadaz/services/shared_services.h"

namespace dadaz {

using namespace std::string_view_literals;

namespace {
constexpr int32_t kComma = 44;
constexpr int32_t kBlank = 32;

// Removes leading and trailing blanks (character 32 only).
String TrimBlanks(const String& text) {
  const size_t first = text.find_first_not_of(u' ');
  // Text made only of blanks gives an empty string, which CreateCursor takes as a declaration to
  // skip.
  if (first == String::npos) return String();
  const size_t last = text.find_last_not_of(u' ');
  return text.substr(first, last - first + 1);
}

// The source given here ends up in brackets behind the description when the trap raises the error
// again, as in "Cursor Data No Define(CreateCursor)".
[[noreturn]] void DeclareError(String description) {
  throw ErrorInfo(ErrCursorDeclare, u"CreateCursor", std::move(description));
}

// One column declaration "name TYPE(size)" as a descriptor (name, type, size).
Variant DeclareColumn(const String& declaration) {
  SharedServices& services = SharedServices::Instance();
  const String name = services.GetField(declaration, 1, kBlank);
  String type = UCase(services.GetField(declaration, 2, kBlank));
  int32_t size = 0;
  // For "CHAR(10)" sizeText starts as "10)", becomes "10 " and is read as 10, while type is cut to
  // "CHAR".
  if (const size_t open = type.find(u'('); open != String::npos) {
    String sizeText = type.substr(open + 1);
    const size_t close = sizeText.find(u')');
    if (close == String::npos) DeclareError(u"DeclareString Error in" + declaration);
    // Text behind the bracket stays in sizeText, so "CHAR(10)X" leaves "10 X", which the numeric
    // test refuses.
    sizeText[close] = u' ';
    type.resize(open);
    const Variant sizeValue(sizeText);
    if (!IsNumeric(sizeValue)) DeclareError(u"DeclareString Error in" + declaration);
    // CLng rounds halves to the even number: 2.5 gives 2 and 3.5 gives 4.
    size = CLng(Variant(Val(sizeText)));
  }
  int32_t dataType;
  if (type == u"CHAR" || type == u"VARCHAR") {
    // Size 0 stands for a missing size as well as a written "(0)", so both are refused.
    if (size == 0) DeclareError(u"Data Type CHAR,VARCHAR 必須有長度 " + declaration);
    dataType = DT_String;
  } else if (type == u"NUMBER") {
    dataType = DT_Number;
  } else if (type == u"UID") {
    dataType = DT_UID;
  } else if (type == u"CURRENCYRATE") {
    dataType = DT_CurrencyRate;
  } else {
    // A declaration with a name alone also ends here, because its type is empty.
    DeclareError(u"Cursor Data No Define");
  }
  return Variant(Array{Variant(name), Variant(dataType), Variant(size)});
}
}  // namespace

Variant Cursor::CreateCursor(const String& DeclareString) {
  return Trap(u"Cursor.CreateCursor"sv, [&] {
    SharedServices& services = SharedServices::Instance();
    const int16_t n = CheckedInt16(services.CountFields(DeclareString, kComma));
    // n is an upper bound here, so the list has n + 1 entries, the last one for the closing
    // marker.
    Array list = Array::Vector(n);
    for (int32_t i = 0; i < n; ++i) {
      const String declaration = TrimBlanks(services.GetField(DeclareString, i + 1, kComma));
      // A skipped entry still counts as a column, so in "A UID, , B UID" B keeps index 2.
      if (declaration.empty()) continue;  // the entry stays Empty
      list(i) = DeclareColumn(declaration);
    }
    list(n) = Variant(Array{Variant(), Variant(int16_t{0}), Variant(int16_t{0})});

    // Nothing is changed before the whole declaration has been read.
    Variant columns(std::move(list));
    m_Columns = columns;
    m_ColumnCount = n;
    m_ColumnCacheValid = false;
    // Both arguments are upper bounds, so the store begins with one spare slot at position 0,
    // which m_EndRow = 0 marks as not loaded.
    SetRows(Variant(Array::Matrix(n, 0)));
    m_Declared = true;
    m_ExtraRows = Variant();
    m_EditValues = Array();
    m_CurrentRow = 0;
    m_TopLoaded = true;
    m_BottomLoaded = true;
    m_EditMode = EM_None;
    m_EndRow = 0;
    m_BeginRow = 0;
    return columns;
  });
}

// ---- reading the column list ----

void Cursor::RebuildColumnCache() const {
  if (m_ColumnCache == nullptr) m_ColumnCache = std::make_unique<ColumnCache>();
  m_ColumnCache->Rebuild(m_Columns, m_ColumnCount);
  // Set last, so that a rebuild that throws leaves the cache invalid and the next reader tries
  // again.
  m_ColumnCacheValid = true;
}

String Cursor::ColumnNameOf(int32_t index) const {
  if (index < 0 || index >= m_ColumnCount) return String();
  return cursor_detail::ColumnEntryName(cursor_detail::ElementOf(m_Columns, index));
}

int32_t Cursor::ColumnTypeOf(int32_t index) const {
  if (index >= m_ColumnCount || index < 0) return -1;
  const ColumnCache& columns = Columns();
  // An entry whose type could not be read goes to the descriptor instead, which raises the error.
  if (index < columns.Size() && !columns[index].TypeFails) return columns[index].Type;
  return cursor_detail::ColumnEntryType(cursor_detail::ElementOf(m_Columns, index));
}

int32_t Cursor::ReportedColumnType(int32_t index) const {
  return Trap(u"Cursor.ColumnType"sv, [&] { return ColumnTypeOf(index); });
}

int32_t Cursor::IndexOfName(std::u16string_view name) const {
  const ColumnCache::Match match = Columns().Find(name);
  // The search stops at an unreadable entry before any match: in "A UID, , B UID" it finds A but
  // fails for B.
  if (match.Failed) {
    // Raise what reading that column's name through ColumnName raises.
    Trap(u"Cursor.ColumnName"sv, [&] { return ColumnNameOf(CheckedInt16(match.Index)); });
  }
  return match.Index;
}

String Cursor::ColumnName(int16_t Index) {
  return Trap(u"Cursor.ColumnName"sv, [&] { return ColumnNameOf(Index); });
}

int16_t Cursor::ColumnCount() {
  return Trap(u"Cursor.ColumnCount"sv, [&] { return CheckedInt16(m_ColumnCount); });
}

TDataType Cursor::ColumnType(int16_t Index) {
  return Trap(u"Cursor.ColumnType"sv, [&] {
    if (Index >= m_ColumnCount || Index < 0) return static_cast<TDataType>(-1);
    return static_cast<TDataType>(
        cursor_detail::ColumnEntryType(cursor_detail::ElementOf(m_Columns, Index)));
  });
}

int16_t Cursor::ColumnSize(int16_t Index) {
  return Trap(u"Cursor.ColumnSize"sv, [&] {
    if (Index >= m_ColumnCount || Index < 0) return int16_t{0};
    return cursor_detail::ColumnEntrySize(cursor_detail::ElementOf(m_Columns, Index));
  });
}

int16_t Cursor::GetIndexByName(const String& Name) {
  return Trap(u"Cursor.GetIndexByName"sv, [&] {
    // Up to 32768 columns a failed search returns -1; with 40000 columns it raises an overflow, as
    // does a match at index 32768 or beyond.
    const int32_t index = IndexOfName(Name);
    // The search counts columns with a 16-bit counter.
    if (index > INT16_MAX || (index < 0 && m_ColumnCount > INT16_MAX + 1)) {
      throw PlatformError(err::kOverflow);
    }
    return static_cast<int16_t>(index);
  });
}

String Cursor::GetKey(String& Key) {
  return Trap(u"Cursor.GetKey"sv, [&] {
    const size_t colon = Key.find(u':');
    // The key is cut at its first colon, so "A:1" gives "A"; without a colon all of it is
    // returned.
    return colon == String::npos ? Key : Key.substr(0, colon);
  });
}

void Cursor::SetColumns(Variant columns) {
  // m_ColumnCount is left alone, yet the next rebuild reads it, so a caller must set the matching
  // count before any column is looked up.
  m_Columns = std::move(columns);
  m_ColumnCacheValid = false;
}

}  // namespace dadaz
