// A cursor fed block by block: an order server (here in-process, registered by ProgID) builds each
// block with a cursor of its own and marks the last one; the client's pager asks for the next
// block through the parameter channel whenever the cursor runs past its loaded rows. The README
// shows the marked parts of this file; CTest runs it and checks what it prints.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "dadaz/dadaz.h"

namespace {

constexpr int32_t kOrders = 2500;     // orders the server holds
constexpr int32_t kBlockRows = 1000;  // rows in one block

// [readme:block-server]
class Orders : public dadaz::Object {
 public:
  dadaz::String ClassName() const override { return u"Orders"; }
  dadaz::Variant Invoke(const dadaz::String& m, dadaz::CallKind k, std::vector<dadaz::Variant>& a) override {
    if (!dadaz::TextEquals(m, u"LoadOrders")) return Object::Invoke(m, k, a);  // 438
    dadaz::Pack pack;
    pack.InParam(a.at(0));
    const auto method = static_cast<dadaz::TMoveMethod>(dadaz::CLng(pack.GetInParam(u"Method")));
    const dadaz::String boundary = dadaz::CStr(pack.GetInParam(u"Boundary"));  // "" for the first block
    int32_t next = method == dadaz::MM_First ? 1 : dadaz::CLng(dadaz::Variant(boundary)) + 1;
    if (method != dadaz::MM_First && method != dadaz::MM_Next) next = kOrders + 1;  // nothing that way
    if (next <= kOrders) {
      dadaz::Cursor block;
      block.CreateCursor(u"ORDER_NO NUMBER, CUSTOMER CHAR(20), AMOUNT NUMBER");
      for (int32_t i = 0; i < kBlockRows && next <= kOrders; ++i, ++next) {
        block.PreInsert();
        block.Value(u"ORDER_NO", dadaz::Variant(next));
        block.Value(u"CUSTOMER", dadaz::Variant(u"Customer " + dadaz::FromUtf8(std::to_string(next % 97))));
        block.Value(u"AMOUNT", dadaz::Variant(dadaz::Currency::FromScaled(int64_t{next} * 2'5000)));
        block.Update();
      }
      dadaz::Variant packed = block.Pack(0);
      dadaz::Client& client = dadaz::Client::Global();
      client.SetCursorProperty(packed, dadaz::CP_LoadMethod, dadaz::Variant(int32_t(method)));
      client.SetCursorProperty(packed, dadaz::CP_LastBlock, dadaz::Variant(next > kOrders));
      pack.SendOutParam(u"Block", packed);
    }
    return pack.OutParam();  // no "Block" parameter: no rows that way
  }
};
// [readme:block-server]

// [readme:pager]
struct Pager : dadaz::CursorEvents {
  Pager(dadaz::Client& client, dadaz::ObjectRef orders, dadaz::Cursor& cursor)
      : client(client), orders(std::move(orders)), cursor(&cursor) {}

  void LoadNextBlock(dadaz::TMoveMethod method, dadaz::Variant& block) override {
    client.ClientInitilize();
    client.SendParam(u"Method", dadaz::Variant(int32_t(method)));
    client.SendParam(u"Boundary", cursor->GetValueList(u"ORDER_NO", method));  // edge row that way
    client.GetParams(dadaz::CallByName(orders, u"LoadOrders", dadaz::CallKind::Method, {client.SendParams()}));
    if (!client.IsSuccess(1)) throw dadaz::ErrorInfo(client.ErrorCode(), u"Pager", client.ErrorMsg());
    block = client.GetParam(u"Block", dadaz::Variant());  // a transport value; Empty means no more rows
  }
  void CursorChange(dadaz::TMoveMethod) override { ++blocks; }

  dadaz::Client& client;
  dadaz::ObjectRef orders;
  dadaz::Cursor* cursor;
  int blocks = 0;
};
// [readme:pager]

}  // namespace

int main() {
  try {
    dadaz::RegisterClass(u"Demo.PagedOrders", [] { return std::make_shared<Orders>(); });
    dadaz::Client& client = dadaz::Client::Global();
    dadaz::ObjectRef orders = client.CreateServerObject(u"Demo.PagedOrders");
    auto cursor = std::make_shared<dadaz::Cursor>();
    auto pager = std::make_shared<Pager>(client, orders, *cursor);
    int64_t cents = 0;
    int32_t rows = 0;
    // [readme:paging-loop]
    cursor->Advise(pager);
    int32_t last = 0;
    for (cursor->DBMove(dadaz::MM_First); !cursor->IsEOF() && !cursor->IsBOF(); cursor->DBMove(dadaz::MM_Next)) {
      if (cursor->CurrentRow() == last) continue;  // the move that merged a block stayed on its row
      last = cursor->CurrentRow();
      ++rows;
      cents += cursor->Value(u"AMOUNT").AsCurrency().Scaled() / 100;
    }
    // [readme:paging-loop]
    std::printf("rows %d in %d blocks, amount %lld.%02lld\n", rows, pager->blocks, static_cast<long long>(cents / 100),
                static_cast<long long>(cents % 100));
    const bool ok = rows == kOrders && cursor->LoadedRowCount() == kOrders;
    return ok ? 0 : 1;
  } catch (const dadaz::ErrorInfo& e) {
    std::fprintf(stderr, "error %d in %s: %s\n", e.Number(), dadaz::ToUtf8(e.Source()).c_str(), e.what());
    return 1;
  }
}
