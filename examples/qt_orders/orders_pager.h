#ifndef EXAMPLES_QT_ORDERS_ORDERS_PAGER_H_
#define EXAMPLES_QT_ORDERS_ORDERS_PAGER_H_

#include <cstdint>

#include "dadaz/client/client.h"
#include "dadaz/cursor/cursor.h"
#include "dadaz/cursor/cursor_events.h"

namespace orders {

// The order cursor's LoadNextBlock: asks the order server for the block beyond the loaded rows
// (the edge row's ORDER_NO read with GetValueList) through the Client's parameter channel.
// A server error is shown by the host (IsSuccess) and a failed call by ErrorHandle, which also
// ends the busy pointer; both are raised again so that the cursor does not take a failed load
// for the end of the rows.
class OrdersPager : public dadaz::CursorEvents {
 public:
  OrdersPager(dadaz::Client& client, dadaz::ObjectRef orders, dadaz::Cursor& cursor, int32_t blockSize)
      : m_Client(client), m_Orders(std::move(orders)), m_Cursor(cursor), m_BlockSize(blockSize) {}

  void LoadNextBlock(dadaz::TMoveMethod LoadMethod, dadaz::Variant& ICursor) override;

  // Blocks answered so far.
  int32_t Blocks() const { return m_Blocks; }

 private:
  dadaz::Client& m_Client;
  dadaz::ObjectRef m_Orders;
  dadaz::Cursor& m_Cursor;
  int32_t m_BlockSize;
  int32_t m_Blocks = 0;
};

}  // namespace orders

#endif  // EXAMPLES_QT_ORDERS_ORDERS_PAGER_H_
