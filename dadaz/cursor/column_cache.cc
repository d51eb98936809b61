/*
 * Reads column entries and keeps their folded names and types for lookup. Rebuild runs the entry
 * readers and turns their errors into flags, which Find and the caller consult later. The cache
 * holds no link to the list, so Rebuild must run again after the list changes.
 */
#include "dadaz/cursor/column_cache.h"

#include "dadaz/common/convert.h"
#include "dadaz/common/error_info.h"
#include "dadaz/common/text_case.h"
#include "dadaz/cursor/variant_access.h"

namespace dadaz {

namespace cursor_detail {

String ColumnEntryName(const Variant& entry) {
  if (entry.IsString()) return UCase(entry.AsString());
  const Variant name = ElementOf(entry, 0);
  return name.IsString() ? UCase(name.AsString()) : String(u"No Name");
}

int32_t ColumnEntryType(const Variant& entry) {
  if (entry.IsString()) return -1;
  return CLng(ElementOf(entry, 1));
}

int16_t ColumnEntrySize(const Variant& entry) { return CInt(ElementOf(entry, 2)); }

}  // namespace cursor_detail

namespace {
bool IsAscii(std::u16string_view text) {
  for (char16_t c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

char16_t AsciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// Case folding of an ASCII text is its lower case, so an ASCII name compares with a folded name
// character by character without building the folded form.
bool AsciiFoldedEquals(std::u16string_view ascii, const String& folded) {
  if (ascii.size() != folded.size()) return false;
  for (size_t i = 0; i < ascii.size(); ++i) {
    if (AsciiLower(ascii[i]) != folded[i]) return false;
  }
  return true;
}
}  // namespace

void ColumnCache::Rebuild(const Variant& columns, int32_t count) {
  m_Columns.clear();
  if (count <= 0) return;
  m_Columns.resize(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    Column& column = m_Columns[static_cast<size_t>(i)];
    Variant entry;
    try {
      entry = cursor_detail::ElementOf(columns, i);
    } catch (const ErrorInfo&) {
      // Without the entry neither part can be read. Below, name and type are tried separately, so
      // one failing leaves the other usable.
      column.NameFails = column.TypeFails = true;
      continue;
    }
    try {
      column.Folded = FoldCase(cursor_detail::ColumnEntryName(entry));
    } catch (const ErrorInfo&) {
      column.NameFails = true;
    }
    try {
      column.Type = cursor_detail::ColumnEntryType(entry);
    } catch (const ErrorInfo&) {
      column.TypeFails = true;
    }
  }
}

ColumnCache::Match ColumnCache::Find(std::u16string_view name) const {
  const bool ascii = IsAscii(name);
  const String folded = ascii ? String() : FoldCase(name);
  for (size_t i = 0; i < m_Columns.size(); ++i) {
    const Column& column = m_Columns[i];
    // Tested before the comparison, because a failed column has an empty Folded that an empty name
    // would match. Stopping here also reports the error a left-to-right reading of the list would
    // meet first; a match at a lower index still wins.
    if (column.NameFails) return {static_cast<int32_t>(i), true};
    if (ascii ? AsciiFoldedEquals(name, column.Folded) : folded == column.Folded) {
      return {static_cast<int32_t>(i), false};
    }
  }
  return {};
}

}  // namespace dadaz
