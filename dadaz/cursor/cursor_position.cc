// Position queries: the end tests, the load state of both ends and the row numbers.
#include <cstdint>
#include <string_view>

#include "dadaz/common/error_info.h"
#include "dadaz/cursor/checked_math.h"
#include "dadaz/cursor/cursor.h"

namespace dadaz {

using namespace std::string_view_literals;

bool Cursor::IsEOF() {
  return Trap(u"Cursor.EOF"sv, [&] { return AtEnd(); });
}

bool Cursor::IsBOF() {
  return Trap(u"Cursor.BOF"sv, [&] { return AtStart(); });
}

bool Cursor::IsLoadOK(TTestBit TestBit) {
  return Trap(u"Cursor.IsLoadOK"sv, [&] {
    if (TestBit == TB_TestUpper) return m_TopLoaded;
    if (TestBit == TB_TestLower) return m_BottomLoaded;
    return m_TopLoaded && m_BottomLoaded;
  });
}

int32_t Cursor::LoadedRowCount() {
  return Trap(u"Cursor.LoadedRowCount"sv, [&] {
    const int32_t count = CheckedSub(m_EndRow, m_BeginRow);
    return count < 0 ? 0 : count;
  });
}

int32_t Cursor::CurrentRow() {
  return Trap(u"Cursor.CurrentRow"sv, [&] { return CheckedAdd(m_CurrentRow, 1); });
}

// No error trap: an overflow reaches the caller as the platform raised it.
int32_t Cursor::AbsoluteRow() { return CheckedAdd(m_CurrentRow, 1); }

int32_t Cursor::BeginRow() {
  return Trap(u"Cursor.BeginRow"sv, [&] { return m_BeginRow == 0 ? 0 : CheckedAdd(m_BeginRow, 1); });
}

int32_t Cursor::EndRow() {
  return Trap(u"Cursor.EndRow"sv, [&] { return m_EndRow; });
}

TEditMode Cursor::EditMode() {
  return Trap(u"Cursor.EditMode"sv, [&] { return m_EditMode; });
}

}  // namespace dadaz
