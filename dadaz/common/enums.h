#ifndef DADAZ_COMMON_ENUMS_H_
#define DADAZ_COMMON_ENUMS_H_

#include <cstdint>

namespace dadaz {

// The enumerations passed through the cursor interfaces. They are unscoped with a fixed 32-bit
// type so that any value, also one without a member, can be passed and is handled as documented
// by the member that receives it.

// Column types of a cursor.
enum TDataType : int32_t {
  DT_String = 0,
  DT_Number = 1,
  DT_Date = 2,
  DT_Time = 3,
  DT_CurrencyRate = 4,
  DT_UID = 5,
  DT_Blob = 10,
  DT_LongBlob = 11,
};

// Moves of DBMove and load methods of blocks and events.
enum TMoveMethod : int32_t {
  MM_First = 0,
  MM_Next = 1,
  MM_Previous = 2,
  MM_Last = 3,
  MM_Absolute = 4,
};

// Search directions of Cursor.Find; only the low four bits are read.
enum TFindMethod : int32_t {
  FM_First = 0,
  FM_Next = 1,
  FM_Previous = 2,
  FM_Last = 3,
};

// The pending edit of a cursor.
enum TEditMode : int32_t {
  EM_None = 0,
  EM_Insert = 1,
  EM_Update = 2,
};

// Properties of a cursor transport value set and read through the Client.
enum TParametersID : int32_t {
  CP_LastBlock = 0x10001,
  CP_FirstBlock = 0x10002,
  CP_LoadMethod = 0x10003,
  CP_ColumnCount = 0x20001,
  CP_RowCount = 0x20002,
  CP_ColumnName = 0x30000,
  CP_Cmd_AddColumn = 0x40000,
  CP_Cmd_CreateCursor = 0x40001,
};

// Which end of the data Cursor.IsLoadOK tests; any value but 0 and 1 tests both.
enum TTestBit : int32_t {
  TB_TestUpper = 0,
  TB_TestLower = 1,
  TB_TestAll = 2,
};

}  // namespace dadaz

#endif  // DADAZ_COMMON_ENUMS_H_
