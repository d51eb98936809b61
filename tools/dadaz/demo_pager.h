#ifndef TOOLS_DADAZ_DEMO_PAGER_H_
#define TOOLS_DADAZ_DEMO_PAGER_H_

#include <chrono>
#include <cstdint>
#include <memory>

#include "dadaz/client/client.h"
#include "dadaz/cursor/cursor.h"
#include "dadaz/cursor/cursor_events.h"

namespace dadaz::cli {

// The demo's cursor events: LoadNextBlock asks the order server for the block beyond the loaded
// rows (the boundary row's ORDER_NO read with GetValueList) through the Client's parameter
// channel; CursorChange counts the blocks and draws the progress bar.
class DemoPager : public CursorEvents {
 public:
  DemoPager(Client& client, ObjectRef orders, Cursor& cursor, int32_t blockSize, bool showProgress)
      : m_Client(client), m_Orders(std::move(orders)), m_Cursor(cursor), m_BlockSize(blockSize),
        m_ShowProgress(showProgress) {}

  void LoadNextBlock(TMoveMethod LoadMethod, Variant& ICursor) override;
  void CursorChange(TMoveMethod LoadMethod) override;

  int32_t Blocks() const { return m_Blocks; }
  // Ends the progress bar's line.
  void FinishProgress();

 private:
  Client& m_Client;
  ObjectRef m_Orders;
  Cursor& m_Cursor;
  int32_t m_BlockSize;
  bool m_ShowProgress;
  static constexpr std::chrono::milliseconds kRedrawInterval{100};
  void Draw();

  int32_t m_Blocks = 0;
  bool m_BarDrawn = false;
  bool m_Pending = false;  // a change since the last drawing is not drawn yet
  std::chrono::steady_clock::time_point m_LastDraw;
};

}  // namespace dadaz::cli

#endif  // TOOLS_DADAZ_DEMO_PAGER_H_
