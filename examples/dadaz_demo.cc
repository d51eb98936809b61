// The main job of the library, end to end in one process: a server object registered under its
// ProgID answers one call through a parameter packet, reached through a late-bound call exactly as
// a remote one would be.
#include <iostream>
#include <memory>

#include "dadaz/dadaz.h"

namespace {

using dadaz::CallKind;
using dadaz::String;
using dadaz::Variant;

// A business object of the application server: it reads the request with its own Pack and answers
// with the reply of that Pack.
class OrderServer : public dadaz::Object {
 public:
  String ClassName() const override { return u"OrderServer"; }

  Variant Invoke(const String& member, CallKind kind, std::vector<Variant>& args) override {
    if (!dadaz::TextEquals(member, u"PriceQuote") || kind != CallKind::Method || args.size() != 1) {
      return Object::Invoke(member, kind, args);  // 438 for anything else
    }
    auto pack = dadaz::CreateObject(u"DADAz.Pack");
    CallByName(pack, u"InParam", CallKind::PropertyLet, {args[0]});
    const String item = dadaz::CStr(CallByName(pack, u"GetInParam", CallKind::Method, {Variant(u"Item")}));
    const int32_t quantity =
        dadaz::CLng(CallByName(pack, u"GetInParam", CallKind::Method, {Variant(u"Quantity"), Variant(u"Auto"), Variant(1)}));
    const auto unit = dadaz::Currency::FromScaled(12'5000);  // 12.50 a piece
    CallByName(pack, u"SendOutParam", CallKind::PropertyLet, {Variant(u"Item"), Variant(item)});
    CallByName(pack, u"SendOutParam", CallKind::PropertyLet,
               {Variant(u"Total"), Variant(dadaz::Currency::FromScaled(unit.Scaled() * quantity))});
    if (quantity > 100) {
      CallByName(pack, u"SetErr", CallKind::Method, {Variant(-1), Variant(u"large order: check stock")});
    }
    return CallByName(pack, u"OutParam", CallKind::PropertyGet);
  }
};

void Print(const char* label, const String& text) { std::cout << label << dadaz::ToUtf8(text) << "\n"; }

}  // namespace

int main() {
  try {
    dadaz::RegisterClass(u"Demo.OrderServer", [] { return std::make_shared<OrderServer>(); });

    // Client side: build the request.
    dadaz::Pack request;
    request.ClearOutParam(Variant(u"{DEMO-GUID}"));
    request.SendOutParam(u"Item", Variant(u"Widget"));
    request.SendOutParam(u"Quantity", Variant(120));

    // The call: a late-bound method on a server object created by ProgID.
    auto server = dadaz::CreateObject(u"Demo.OrderServer");
    Variant reply = dadaz::CallByName(server, u"PriceQuote", CallKind::Method, {request.OutParam()});

    // Client side: accept the reply and read the result.
    request.InParam(reply);
    Print("GUID code: ", dadaz::CStr(request.hCode()));
    Print("Item:      ", dadaz::CStr(request.GetInParam(u"item")));
    Print("Total:     ", dadaz::CStr(request.GetInParam(u"TOTAL")));
    std::cout << "Result:    " << request.ErrCode() << " " << dadaz::ToUtf8(request.ErrMsg()) << "\n";
    return 0;
  } catch (const dadaz::ErrorInfo& e) {
    std::cerr << "error " << e.Number() << " in " << dadaz::ToUtf8(e.Source()) << ": " << e.what() << "\n";
    return 1;
  }
}
