// The block state of a cursor transport value, read and changed in the Variant itself. The value
// is an array whose element 2 is the block state (first-block flag, last-block flag, load
// method). Neither member ever raises, logs or shows an error: a value without a block state is
// left as it is and reads as Empty.
#include <utility>

#include "dadaz/client/client.h"
#include "dadaz/client/client_trap.h"

namespace dadaz {

namespace {

// Index within the block state of a supported identifier, -1 for any other value.
int BlockStateIndex(TParametersID id) {
  switch (id) {
    case CP_FirstBlock: return 0;
    case CP_LastBlock: return 1;
    case CP_LoadMethod: return 2;
    default: return -1;
  }
}

// The block state of a transport value when it has the element at index; nullptr otherwise.
const Array* BlockState(const Variant& value, int index) {
  const Array* outer = value.ArrayPointer();
  if (outer == nullptr || outer->Dims() != 1 || outer->UBound() < 2) return nullptr;
  const Array* state = (*outer)(2).ArrayPointer();
  if (state == nullptr || state->Dims() != 1 || state->UBound() < index) return nullptr;
  return state;
}

const char16_t* NoSupportText(TParametersID id) {
  switch (id) {
    case CP_ColumnCount: return u"GetCursorProperty ParametersID=CP_ColumnCount No Support";
    case CP_RowCount: return u"GetCursorProperty ParametersID=CP_RowCount No Support";
    case CP_ColumnName: return u"GetCursorProperty ParametersID=CP_ColumnName No Support";
    case CP_Cmd_AddColumn: return u"GetCursorProperty ParametersID=CP_Cmd_AddColumn No Support";
    case CP_Cmd_CreateCursor: return u"GetCursorProperty ParametersID=CP_Cmd_CreateCursor No Support";
    default: return nullptr;
  }
}

}  // namespace

void Client::SetCursorProperty(Variant& ICursor, TParametersID ParametersID, const Variant& NewValue) {
  const int index = BlockStateIndex(ParametersID);
  if (index < 0 || BlockState(std::as_const(ICursor), index) == nullptr) return;
  try {
    // The shape was checked above, so the write can fail only for want of memory while a store
    // shared with another value is copied; the caller's value then keeps its contents.
    ICursor.AsArray()(2).AsArray()(index) = NewValue;
  } catch (...) {
  }
}

Variant Client::GetCursorProperty(const Variant& ICursor, TParametersID ParametersID) {
  const int index = BlockStateIndex(ParametersID);
  if (index >= 0) {
    const Array* state = BlockState(ICursor, index);
    return state != nullptr ? (*state)(index) : Variant();
  }
  if (const char16_t* text = NoSupportText(ParametersID)) {
    detail::ShowErrorMessage(text, 0, u"DADAZ.Client=>GetCursorProperty", 0);
  }
  return Variant();
}

}  // namespace dadaz
