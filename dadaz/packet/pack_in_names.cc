// Finding an input parameter by name: the first entry of the input name list that equals the name
// as text, case-insensitively. Short lists are scanned; long ones are looked up by folded text, so
// reading every parameter of a large packet costs time in proportion to its size, not its square.
#include <utility>

#include "dadaz/common/convert.h"
#include "dadaz/common/text_case.h"
#include "dadaz/packet/pack.h"
#include "dadaz/packet/packet_element.h"

namespace dadaz {

namespace {

// Entries from which a name list is looked up by folded text.
constexpr int32_t kIndexFrom = 32;

// The name of a list entry as the comparison reads it.
bool EntryMatches(const Variant& entry, const String& name) {
  return entry.IsString() ? TextEquals(entry.AsString(), name) : TextEquals(CStr(entry), name);
}

// Entries whose text is a fixed function of their value, so that folding it once stands for every
// later comparison. Objects (their text comes from a call), Null and Error values (their text
// fails), arrays and Dates (their text follows settings) are compared where they stand, each time.
bool Indexable(const Variant& entry) {
  if (entry.IsNumber()) return true;
  if (entry.IsArray()) return false;
  const VarType type = entry.Type();
  return type == VarType::Empty || type == VarType::String || type == VarType::Boolean;
}

}  // namespace

// TextEquals(a, b) holds exactly when FoldCase(a) == FoldCase(b), and the index keeps the first
// entry of each folded text, so the look-up answers what the scan from the front answers: an
// entry found in the index is the first match, because every entry before m_InIndexed is in it.
// The scan's errors stay too: an entry that is not indexable ends the indexed part of the list,
// and the rest is compared entry by entry from there, as the scan would.
int32_t Pack::FindInName(const String& Name) {
  const int32_t last = PacketUBound(m_InNames);
  const Array* names = std::as_const(m_InNames).ArrayPointer();
  // A name list of two dimensions fails at its first entry, as the scan reads it.
  auto entry = [&](int32_t i) -> Variant { return names != nullptr ? (*names)(i) : PacketElement(m_InNames, i); };
  auto scan = [&](int32_t from) -> int32_t {
    for (int32_t i = from; i <= last; ++i) {
      if (EntryMatches(entry(i), Name)) return i;
    }
    return -1;
  };
  if (last + 1 < kIndexFrom || (names != nullptr && names->Dims() != 1)) return scan(0);

  FoldCaseInto(Name, m_InKey);
  if (auto found = m_InIndex.find(m_InKey); found != m_InIndex.end()) return found->second;
  for (int32_t i = m_InIndexed; i <= last; ++i) {
    const Variant e = entry(i);
    if (!Indexable(e)) return scan(i);
    String key;
    FoldCaseInto(e.IsString() ? std::u16string_view(e.AsString()) : std::u16string_view(CStr(e)), key);
    const auto [it, inserted] = m_InIndex.emplace(std::move(key), i);
    m_InIndexed = i + 1;
    // A text already indexed is not the name: the name was not in the index before this walk.
    if (inserted && it->first == m_InKey) return i;
  }
  return -1;
}

}  // namespace dadaz
