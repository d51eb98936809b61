// The main job of a client program: a cursor filled block by block by an in-process server object
// that builds each block with a cursor of its own and marks it through the Client.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "dadaz/client/client.h"
#include "dadaz/cursor/cursor.h"

namespace dadaz {
namespace {

class OrderServer : public CursorEvents {
 public:
  explicit OrderServer(int32_t orders) : m_Orders(orders) {}

  void LoadNextBlock(TMoveMethod LoadMethod, Variant& ICursor) override {
    if (LoadMethod == MM_First) m_Next = 0;
    if (LoadMethod != MM_First && LoadMethod != MM_Next) return;  // nothing before the first order
    if (LoadMethod == MM_Next && m_Next >= m_Orders) return;      // Empty: no more rows
    Cursor block;
    block.CreateCursor(u"ORDER_NO CHAR(10), AMOUNT NUMBER");
    for (int32_t i = 0; i < kBlockRows && m_Next < m_Orders; ++i, ++m_Next) {
      block.PreInsert();
      block.Value(u"ORDER_NO", Variant(u"SO" + FromUtf8(std::to_string(1000 + m_Next))));
      block.Value(u"AMOUNT", Variant(m_Next * 10));
      block.Update();
    }
    ICursor = block.Pack(0);
    Client& client = Client::Global();
    client.SetCursorProperty(ICursor, CP_LoadMethod, Variant(static_cast<int32_t>(LoadMethod)));
    client.SetCursorProperty(ICursor, CP_LastBlock, Variant(m_Next >= m_Orders));
  }

  static constexpr int32_t kBlockRows = 4;

 private:
  int32_t m_Orders;
  int32_t m_Next = 0;
};

TEST(CursorPaging, AnEmptyFirstAnswerLeavesTheCursorAtBOF) {
  Cursor cursor;
  cursor.Advise(std::make_shared<CursorEvents>());  // answers nothing
  cursor.DBMove(MM_First);
  EXPECT_TRUE(cursor.IsBOF());
  EXPECT_FALSE(cursor.IsEOF());  // so a paging loop tests BOF as well
}

TEST(CursorPaging, AProgramPagesThroughEveryRowOfABlockServer) {
  for (int32_t orders : {0, 1, 3, 4, 10}) {
    SCOPED_TRACE(orders);
    auto cursor = std::make_shared<Cursor>();
    cursor->Advise(std::make_shared<OrderServer>(orders));
    std::vector<String> seen;
    int64_t total = 0;
    int32_t last = 0;
    for (cursor->DBMove(MM_First); !cursor->IsEOF() && !cursor->IsBOF(); cursor->DBMove(MM_Next)) {
      if (cursor->CurrentRow() == last) continue;  // the move that loaded a block stayed on its row
      last = cursor->CurrentRow();
      seen.push_back(cursor->Value(u"order_no").AsString());
      total += cursor->Value(u"AMOUNT").AsCurrency().Scaled();
    }
    ASSERT_EQ(seen.size(), static_cast<size_t>(orders));
    for (int32_t i = 0; i < orders; ++i) EXPECT_EQ(seen[static_cast<size_t>(i)], u"SO" + FromUtf8(std::to_string(1000 + i)));
    EXPECT_EQ(total, 10LL * orders * (orders - 1) / 2 * 10000);
    EXPECT_EQ(cursor->LoadedRowCount(), orders);
  }
}

}  // namespace
}  // namespace dadaz
