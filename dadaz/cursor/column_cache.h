#ifndef DADAZ_CURSOR_COLUMN_CACHE_H_
#define DADAZ_CURSOR_COLUMN_CACHE_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "dadaz/common/ustring.h"
#include "dadaz/common/variant.h"
#include "dadaz/export.h"

namespace dadaz {

// Reading one entry of a cursor's column list: a descriptor (name, type, size) or a bare String
// name. Each raises the platform error of the failing step (13 for an entry that is neither, 9 for
// a descriptor with too few elements).
namespace cursor_detail {
// The name as ColumnName reports it: upper case, "No Name" for a descriptor without a text name.
DADAZ_EXPORT String ColumnEntryName(const Variant& entry);
// The type as ColumnType reports it: -1 for a bare name.
DADAZ_EXPORT int32_t ColumnEntryType(const Variant& entry);
// The size as ColumnSize reports it (16-bit).
DADAZ_EXPORT int16_t ColumnEntrySize(const Variant& entry);
}  // namespace cursor_detail

// The names and types of a column list, read once so that the cell members do no per-cell work on
// the list: a lookup by name allocates nothing for an ASCII name, and a column's type is one load.
// An entry whose name or type cannot be read is marked, so that the caller raises the same error
// the plain reading would raise.
class DADAZ_EXPORT ColumnCache {
 public:
  struct Column {
    String Folded;           // the reported name, case-folded; what lookups compare
    int32_t Type = -1;       // the reported type
    bool NameFails = false;  // reading the name raises an error
    bool TypeFails = false;  // reading the type raises an error
  };

  // Reads entries 0 to count - 1 of columns.
  void Rebuild(const Variant& columns, int32_t count);
  int32_t Size() const { return static_cast<int32_t>(m_Columns.size()); }
  const Column& operator[](int32_t i) const { return m_Columns[static_cast<size_t>(i)]; }

  // The result of a search by name: the lowest matching index, -1 when no column matches, or the
  // index of the first entry before any match whose name cannot be read (Failed set).
  struct Match {
    int32_t Index = -1;
    bool Failed = false;
  };
  // The lowest column whose reported name equals name case-insensitively.
  Match Find(std::u16string_view name) const;

 private:
  std::vector<Column> m_Columns;
};

}  // namespace dadaz

#endif  // DADAZ_CURSOR_COLUMN_CACHE_H_
