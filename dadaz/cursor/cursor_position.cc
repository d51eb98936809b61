// Position queries: the end tests, the load state of both ends and the row numbers.
#include <cstdint>

#include "dadaz/common/error_info.h"
#include "dadaz/cursor/cursor.h"
#include "dadaz/cursor/checked_math.h"

namespace dadaz {

// Past the end with no rows after it; an empty cursor with the bottom loaded is always at the end.
bool Cursor::AtEnd() const { return m_BottomLoaded && (m_CurrentRow >= m_EndRow || m_EndRow == 0); }

// Before the start with no rows before it; an empty cursor with the top loaded is at the start.
bool Cursor::AtStart() const {
  return m_TopLoaded && ((m_CurrentRow == 0 && m_EndRow == 0) || m_CurrentRow < 0);
}

bool Cursor::IsEOF() {
  return Trap(u"Cursor.EOF", [&] { return AtEnd(); });
}

bool Cursor::IsBOF() {
  return Trap(u"Cursor.BOF", [&] { return AtStart(); });
}

bool Cursor::IsLoadOK(TTestBit TestBit) {
  return Trap(u"Cursor.IsLoadOK", [&] {
    if (TestBit == TB_TestUpper) return m_TopLoaded;
    if (TestBit == TB_TestLower) return m_BottomLoaded;
    return m_TopLoaded && m_BottomLoaded;
  });
}

int32_t Cursor::LoadedRowCount() {
  return Trap(u"Cursor.LoadedRowCount", [&] {
    const int32_t count = CheckedSub(m_EndRow, m_BeginRow);
    return count < 0 ? 0 : count;
  });
}

int32_t Cursor::CurrentRow() {
  return Trap(u"Cursor.CurrentRow", [&] { return CheckedAdd(m_CurrentRow, 1); });
}

// No error trap: an overflow reaches the caller as the platform raised it.
int32_t Cursor::AbsoluteRow() { return CheckedAdd(m_CurrentRow, 1); }

int32_t Cursor::BeginRow() {
  return Trap(u"Cursor.BeginRow", [&] { return m_BeginRow == 0 ? 0 : CheckedAdd(m_BeginRow, 1); });
}

int32_t Cursor::EndRow() {
  return Trap(u"Cursor.EndRow", [&] { return m_EndRow; });
}

TEditMode Cursor::EditMode() {
  return Trap(u"Cursor.EditMode", [&] { return m_EditMode; });
}

}  // namespace dadaz
