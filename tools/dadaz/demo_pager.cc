#include "tools/dadaz/demo_pager.h"

#include <cstdio>

#include "dadaz/common/convert.h"
#include "tools/dadaz/cli_error.h"
#include "tools/dadaz/demo_order_server.h"

namespace dadaz::cli {

void DemoPager::LoadNextBlock(TMoveMethod LoadMethod, Variant& ICursor) {
  const bool edge = LoadMethod == MM_Next || LoadMethod == MM_Previous;
  m_Client.ClientInitilize();
  m_Client.SendParam(Variant(u"Method"), Variant(static_cast<int32_t>(LoadMethod)));
  m_Client.SendParam(Variant(u"Boundary"), Variant(edge ? m_Cursor.GetValueList(u"ORDER_NO", LoadMethod) : String()));
  m_Client.SendParam(Variant(u"BlockSize"), Variant(m_BlockSize));
  m_Client.GetParams(CallByName(m_Orders, u"LoadOrders", CallKind::Method, {m_Client.SendParams()}));
  if (!m_Client.IsSuccess(1)) {
    // Leaving ICursor Empty would read as "no more rows": a failed load must not look like the end.
    throw ErrorInfo(m_Client.ErrorCode(), u"DemoPager.LoadNextBlock", m_Client.ErrorMsg());
  }
  ICursor = m_Client.GetParam(Variant(u"Block"));
}

void DemoPager::CursorChange(TMoveMethod) {
  ++m_Blocks;
  if (!m_ShowProgress) return;
  // At most 10 redraws a second, whatever the block rate; the last state is drawn by
  // FinishProgress, so the bar always ends complete.
  const auto now = std::chrono::steady_clock::now();
  if (m_BarDrawn && now - m_LastDraw < kRedrawInterval) {
    m_Pending = true;
    return;
  }
  m_LastDraw = now;
  Draw();
}

void DemoPager::Draw() {
  m_Pending = false;
  const int32_t rows = m_Cursor.LoadedRowCount();
  constexpr int kWidth = 40;
  const int filled = static_cast<int>(static_cast<int64_t>(rows) * kWidth / kOrderCount);
  std::fprintf(stderr, "\r  [%.*s%.*s] %7d / %d rows", filled, "########################################",
               kWidth - filled, "........................................", rows, kOrderCount);
  std::fflush(stderr);
  m_BarDrawn = true;
}

void DemoPager::FinishProgress() {
  if (m_Pending) Draw();
  if (m_BarDrawn) std::fputc('\n', stderr);
  m_BarDrawn = false;
}

}  // namespace dadaz::cli
