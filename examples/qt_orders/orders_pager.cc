/*
 * Fetches one further block of orders: it stages three parameters on the client, calls LoadOrders
 * with them and hands the returned Block to the cursor, while a failure leaves by exception.
 */
#include "examples/qt_orders/orders_pager.h"

#include "dadaz/common/error_info.h"
#include "dadaz/common/variant.h"
#include "dadaz/services/object.h"

namespace orders {

using namespace dadaz;

void OrdersPager::LoadNextBlock(TMoveMethod LoadMethod, Variant& ICursor) {
  const bool edge = LoadMethod == MM_Next || LoadMethod == MM_Previous;
  m_Client.ClientInitilize();
  m_Client.SendParam(Variant(u"Method"), Variant(static_cast<int32_t>(LoadMethod)));
  // A next or previous move continues from an edge row; any other move has none, so its Boundary
  // is empty.
  m_Client.SendParam(Variant(u"Boundary"), Variant(edge ? m_Cursor.GetValueList(u"ORDER_NO", LoadMethod) : String()));
  m_Client.SendParam(Variant(u"BlockSize"), Variant(m_BlockSize));
  try {
    m_Client.GetParams(CallByName(m_Orders, u"LoadOrders", CallKind::Method, {m_Client.SendParams()}));
  } catch (const ErrorInfo& e) {
    m_Client.ErrorHandle(Variant(u"OrdersPager.LoadNextBlock"), &e);  // logs, shows, ends the busy pointer
    throw;
  }
  if (!m_Client.IsSuccess(0)) {
    throw ErrorInfo(m_Client.ErrorCode(), u"OrdersPager.LoadNextBlock", m_Client.ErrorMsg());
  }
  ICursor = m_Client.GetParam(Variant(u"Block"));
  // Counted last, so a load that threw is not included.
  ++m_Blocks;
}

}  // namespace orders
