// Navigation: moving the position over the loaded rows, asking the owner for blocks of rows
// through LoadNextBlock when the position leaves them, and emptying the cursor.
#include <string_view>
#include "dadaz/common/convert.h"
#include "dadaz/cursor/checked_math.h"
#include "dadaz/cursor/cursor.h"
#include "dadaz/services/class_registry.h"

namespace dadaz {

using namespace std::string_view_literals;

Variant Cursor::RequestBlock(TMoveMethod method) {
  Variant answer;
  auto alive = KeepAlive();
  m_Sinks.RaiseLoadNextBlock(method, answer);
  return answer;
}

// A block answered for rows before the loaded ones is counted in a scratch cursor of the
// registered cursor class first: only a block that holds rows is merged.
int32_t Cursor::CountRowsOf(const Variant& answer) {
  ObjectRef scratch = CreateObject(u"DADAz.Cursor");
  CallByName(scratch, u"ICursor", CallKind::PropertyLet, {answer});
  return CLng(CallByName(scratch, u"LoadedRowCount", CallKind::Method));
}

// The position lies before the loaded rows: load blocks before them until it lies inside.
void Cursor::LoadBefore() {
  if (m_TopLoaded) return;  // the position stays negative: BOF
  for (;;) {
    Variant answer = RequestBlock(MM_Previous);
    if (CountRowsOf(answer) <= 0) {
      m_TopLoaded = true;
      break;
    }
    ICursor(std::move(answer));
    if (m_TopLoaded || m_CurrentRow >= 0) break;
  }
  if (m_CurrentRow < 0) m_CurrentRow = 0;
}

// The position lies past the loaded rows: load blocks after them until it lies inside or no rows
// follow.
void Cursor::LoadAfter() {
  if (m_BottomLoaded) {
    m_CurrentRow = m_EndRow;  // the end position: EOF
    return;
  }
  do {
    Variant answer = RequestBlock(MM_Next);
    if (answer.IsEmpty()) {
      m_BottomLoaded = true;
      break;
    }
    ICursor(std::move(answer));
  } while (!m_BottomLoaded && m_CurrentRow >= m_EndRow);
  if (m_CurrentRow > m_EndRow) m_CurrentRow = m_EndRow;
}

void Cursor::Move(TMoveMethod MoveMethod, int32_t Num) {
  if (!m_Declared) {
    if (MoveMethod != MM_First && MoveMethod != MM_Last) return;
    Variant answer = RequestBlock(MoveMethod);
    // An Empty answer marks the top as loaded in both directions.
    if (answer.IsEmpty()) {
      m_TopLoaded = true;
    } else {
      ICursor(std::move(answer));
    }
    return;
  }
  switch (MoveMethod) {
    case MM_First:
      if (!m_TopLoaded) {
        Variant answer = RequestBlock(MM_First);
        if (answer.IsEmpty()) {
          m_TopLoaded = true;
          m_CurrentRow = 0;
        } else {
          ICursor(std::move(answer));
        }
        return;
      }
      m_CurrentRow = 0;
      break;
    case MM_Next: m_CurrentRow = CheckedAdd(m_CurrentRow, Num); break;
    case MM_Previous: m_CurrentRow = CheckedSub(m_CurrentRow, Num); break;
    case MM_Last:
      if (!m_BottomLoaded) {
        Variant answer = RequestBlock(MM_Last);
        if (answer.IsEmpty()) {
          m_BottomLoaded = true;
        } else {
          ICursor(std::move(answer));
        }
        return;
      }
      m_CurrentRow = CheckedSub(m_EndRow, 1);
      break;
    case MM_Absolute: m_CurrentRow = CheckedSub(Num, 1); break;
    default: break;  // no move, but the position is still checked against the loaded rows
  }
  if (m_CurrentRow < 0) {
    LoadBefore();
  } else if (m_CurrentRow >= m_EndRow) {
    LoadAfter();
  }
}

bool Cursor::DBMove(TMoveMethod MoveMethod, int32_t Num) {
  return Trap(u"Cursor.DBMove"sv, [&] {
    Move(MoveMethod, Num);
    return false;  // callers learn the outcome from EOF, BOF and CurrentRow
  });
}

bool Cursor::DBClose() {
  return Trap(u"Cursor.DBClose"sv, [&] {
    m_Declared = false;
    SetRows(Variant());
    m_ExtraRows = Variant();
    m_EditValues = Array();
    m_CurrentRow = 0;
    m_EditMode = EM_None;
    m_EndRow = 0;
    m_BeginRow = 0;
    m_EditRow = 0;
    m_TopLoaded = false;
    m_BottomLoaded = false;
    // The columns survive, so that PreInsert can start new rows with them.
    return false;
  });
}

}  // namespace dadaz
