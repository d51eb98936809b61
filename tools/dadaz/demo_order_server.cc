/*
 * Serves demo orders whose cells are computed from the order number, so no rows are stored. Invoke
 * picks a handler by method name, unpacks the request into a Pack, and the handler puts its result
 * into that same Pack, which becomes the reply. The one piece of mutable state is the OrderBook:
 * SaveOrder writes statuses into it under its lock, and they take precedence over the computed
 * ones when rows are built.
 */
#include "tools/dadaz/demo_order_server.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "dadaz/common/array.h"
#include "dadaz/common/convert.h"
#include "dadaz/common/enums.h"
#include "dadaz/common/error_info.h"
#include "dadaz/common/text_case.h"
#include "dadaz/cursor/cursor.h"
#include "dadaz/packet/pack.h"
#include "dadaz/services/class_registry.h"

namespace dadaz::cli {

namespace {

constexpr int32_t kErrOrder = static_cast<int32_t>(0x80044E10u);
constexpr int32_t kDefaultBlock = 2000;
constexpr int32_t kMaxBlock = 20000;

constexpr const char16_t* kItems[] = {u"Bolt M6",    u"Nut M6",     u"Washer 6mm",   u"Hinge",
                                      u"Bracket",    u"Gasket",     u"Spring",       u"Bearing 608",
                                      u"Pulley 40",  u"Belt 600mm", u"Shaft 8x200",  u"Coupling"};
// Runs parallel to kItems: FillRow uses one index for both, so the two arrays must keep the same
// length and order, and its % 12 must match that length. 1200 stands for 0.12.
constexpr int64_t kPrices[] = {1200, 450, 90, 38500, 12750, 6300, 2100, 41900, 87000, 53500, 99900, 142000};  // x 10,000
constexpr const char16_t* kStatuses[] = {u"OPEN", u"SHIPPED", u"INVOICED"};

// Shared by every object of one registration: the statuses that SaveOrder stored.
struct OrderBook {
  std::mutex Lock;
  std::map<int32_t, String> Statuses;
};

Array Columns() {
  auto column = [](const char16_t* name, TDataType type, int32_t size) {
    return Variant(Array{Variant(name), Variant(static_cast<int32_t>(type)), Variant(size)});
  };
  // The order of the entries fixes the column indexes that FillRow writes, 0 for ORDER_NO to 5 for
  // STATUS. The nameless seventh entry is not counted in kColumns.
  return Array{column(u"ORDER_NO", DT_UID, 0),  column(u"CUSTOMER", DT_String, 24), column(u"ITEM", DT_String, 20),
               column(u"QTY", DT_Number, 0),    column(u"AMOUNT", DT_Number, 0),    column(u"STATUS", DT_String, 10),
               Variant(Array{Variant(), Variant(int16_t{0}), Variant(int16_t{0})})};
}
constexpr int32_t kColumns = 6;

class OrderServer : public Object {
 public:
  explicit OrderServer(std::shared_ptr<OrderBook> book) : m_Book(std::move(book)) {}
  String ClassName() const override { return u"OrderServer"; }

  Variant Invoke(const String& member, CallKind kind, std::vector<Variant>& args) override {
    using Handler = void (OrderServer::*)(Pack&, Pack&);
    Handler handler = nullptr;
    if (TextEquals(member, u"LoadOrders")) handler = &OrderServer::LoadOrders;
    if (TextEquals(member, u"GetOrder")) handler = &OrderServer::GetOrder;
    if (TextEquals(member, u"SaveOrder")) handler = &OrderServer::SaveOrder;
    // Unknown names, and known names used as anything but a method call, are left to the base
    // class.
    if (handler == nullptr || kind != CallKind::Method) return Object::Invoke(member, kind, args);
    if (args.size() != 1) throw PlatformError(err::kWrongArgCount);
    Pack pack;
    // This runs outside the try block below, so an exception that leaves it goes to the caller
    // instead of into the reply packet.
    Trap(u"OrderServer." + member, [&] { pack.InParam(args[0]); });
    // One Pack serves as both input and output. Each handler therefore reads its parameters first
    // and sends its result as its last step.
    try {
      (this->*handler)(pack, pack);
    } catch (...) {
      const ErrorInfo e = CurrentError();
      // An exception without a number gets kErrOrder, so an error is never put into the reply with
      // number 0.
      pack.SetErr(e.Number() != 0 ? e.Number() : kErrOrder, e.Description());
    }
    return pack.OutParam();
  }

 private:
  // Row j of data: the order orderNo, cell by cell.
  void FillRow(Array& data, int32_t j, int32_t orderNo) {
    // Order 1 gives item 31 % 12 = 7 (Bearing 608), quantity 18, customer 1940 and amount 18 *
    // 41900 = 754200, which is 75.42. The largest product, 100,000 * 7919, still fits in int32_t;
    // a kOrderCount above about 271,000 would overflow it.
    const int32_t item = (orderNo * 31) % 12;
    const int64_t qty = 1 + (orderNo * 17) % 40;
    data(0, j) = Variant(orderNo);
    data(1, j) = Variant(u"Customer " + FromUtf8(std::to_string(1000 + (orderNo * 7919) % 997)));
    data(2, j) = Variant(kItems[item]);
    data(3, j) = Variant(Currency::FromScaled(qty * 10000));
    data(4, j) = Variant(Currency::FromScaled(qty * kPrices[item]));
    data(5, j) = Variant(StatusOf(orderNo));
  }

  String StatusOf(int32_t orderNo) {
    // The lock is taken anew for each row, so a save may land between two rows of one block. The
    // mutex is not recursive: a caller must not hold it already.
    const std::lock_guard lock(m_Book->Lock);
    const auto it = m_Book->Statuses.find(orderNo);
    return it != m_Book->Statuses.end() ? it->second : String(kStatuses[orderNo % 3]);
  }

  // A transport value of the orders first, first + step, ... (count of them).
  Variant Block(int32_t first, int32_t count, int32_t step, bool last, TMoveMethod method) {
    Array data = Array::Matrix(kColumns, count);  // a spare column and a spare row, as the format has
    // With step -1, first 100000 and count 3 the rows are 100000, 99999, 99998. A count of 0 fills
    // no row.
    for (int32_t j = 0; j < count; ++j) FillRow(data, j, first + j * step);
    return Variant(Array{Variant(Columns()), Variant(std::move(data)),
                         Variant(Array{Variant(true), Variant(last), Variant(static_cast<int32_t>(method))})});
  }

  static int32_t Boundary(Pack& in) {
    const String text = CStr(in.GetInParam(u"Boundary", u"Auto", Variant(String())));
    // An empty boundary is refused, not read as 0, so MM_Next cannot silently start again at order
    // 1.
    if (text.empty() || !IsNumeric(Variant(text))) {
      throw ErrorInfo(kErrOrder, u"OrderServer", u"a block after or before the loaded rows needs its Boundary");
    }
    return CLng(Variant(text));
  }

  void LoadOrders(Pack& in, Pack& out) {
    const auto method = static_cast<TMoveMethod>(CLng(in.GetInParam(u"Method")));
    // A size of 0 or less becomes 1, which also keeps the bounds of the later clamps in order.
    const int32_t size = std::clamp(CLng(in.GetInParam(u"BlockSize", u"Auto", Variant(kDefaultBlock))), 1, kMaxBlock);
    Variant block;
    switch (method) {
      case MM_First: {
        const int32_t n = std::min(size, kOrderCount);
        block = Block(1, n, 1, n == kOrderCount, MM_First);
        break;
      }
      case MM_Next: {
        // Boundary 99000 with size 2000 gives first 99001 and n 1000; 100001 is past the end, so
        // the block is marked last. Boundary 100000 gives an empty block that is also marked last.
        const int32_t first = std::max(Boundary(in) + 1, 1);
        const int32_t n = std::clamp(kOrderCount - first + 1, 0, size);
        block = Block(first, n, 1, first + n > kOrderCount, MM_Next);
        break;
      }
      case MM_Previous: {
        // Boundary 2001 with size 2000 gives orders 2000 down to 1, marked last because 2000 -
        // 2000 < 1. Boundary 1 gives an empty last block.
        const int32_t first = std::min(Boundary(in) - 1, kOrderCount);
        const int32_t n = std::clamp(first, 0, size);
        block = Block(first, n, -1, first - n < 1, MM_Previous);
        break;
      }
      case MM_Last: {
        const int32_t n = std::min(size, kOrderCount);
        block = Block(kOrderCount, n, -1, n == kOrderCount, MM_Last);
        break;
      }
      default:
        throw ErrorInfo(kErrOrder, u"OrderServer", u"no blocks are served for the load method " + CStr(Variant(method)));
    }
    out.SendOutParam(u"Block", block);
  }

  void GetOrder(Pack& in, Pack& out) {
    const int32_t orderNo = CLng(in.GetInParam(u"OrderNo"));
    if (orderNo < 1 || orderNo > kOrderCount) throw ErrorInfo(kErrOrder, u"OrderServer", u"no such order");
    out.SendOutParam(u"Row", Block(orderNo, 1, 1, true, MM_First));
  }

  void SaveOrder(Pack& in, Pack& out) {
    // The row arrives as a transport value; a server-side cursor reads it by column name and type.
    Cursor row;
    row.ICursor(in.GetInParam(u"Row"));
    if (row.LoadedRowCount() != 1) throw ErrorInfo(kErrOrder, u"OrderServer", u"SaveOrder takes exactly one row");
    const int32_t orderNo = CLng(row.Value(Variant(u"ORDER_NO")));
    // Upper-casing first lets "shipped" pass the check and stores one spelling. Apart from
    // ORDER_NO and STATUS, the cells of the row are not read.
    const String status = UCase(CStr(row.Value(Variant(u"STATUS"))));
    if (orderNo < 1 || orderNo > kOrderCount) throw ErrorInfo(kErrOrder, u"OrderServer", u"no such order");
    if (status != u"OPEN" && status != u"SHIPPED" && status != u"INVOICED" && status != u"CANCELLED") {
      throw ErrorInfo(kErrOrder, u"OrderServer", u"unknown status " + status);
    }
    {
      // Validation is finished by now, so a refused row leaves the book unchanged and the lock
      // covers just the write.
      const std::lock_guard lock(m_Book->Lock);
      m_Book->Statuses[orderNo] = status;
    }
    out.SendOutParam(u"Saved", Variant(orderNo));
  }

  std::shared_ptr<OrderBook> m_Book;
};

}  // namespace

void RegisterDemoOrderServer() {
  auto book = std::make_shared<OrderBook>();
  // The factory's copy of the pointer keeps the book alive between objects. Calling this function
  // again registers a factory with a new, empty book.
  RegisterClass(kOrderServerProgId, [book] { return std::make_shared<OrderServer>(book); });
}

}  // namespace dadaz::cli
