// The main job of the library, end to end in one process: a server object registered under its
// ProgID answers one call through a parameter packet, reached through a late-bound call exactly as
// a remote one would be; then a user logs on against an in-process private server and asks for
// rights.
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

// The private server object: ServerCheck confirms the user, UserRight2 answers the rights set of a
// project key. Both read the request with a server-side Pack and answer with its reply. It checks
// no real password: that is what the reference server of the `dadaz` command does.
class DemoPrivateServer : public dadaz::Object {
 public:
  String ClassName() const override { return u"PrivateServer"; }
  Variant Invoke(const String& member, CallKind kind, std::vector<Variant>& args) override {
    if (kind != CallKind::Method || args.size() != 1) return Object::Invoke(member, kind, args);
    dadaz::Pack pack;
    pack.InParam(args[0]);
    if (dadaz::TextEquals(member, u"ServerCheck")) {
      const bool known = dadaz::TextEquals(dadaz::CStr(pack.GetInParam(u"USERID")), u"alice") &&
                         !dadaz::CStr(pack.GetInParam(u"Password")).empty();
      pack.SendOutParam(u"FullUserName", Variant(u"Alice Example"));
      pack.SendOutParam(u"result", Variant(known));
    } else if (dadaz::TextEquals(member, u"UserRight2")) {
      // The rights set of the key: the key, no rights text, the bit mask and the table of right
      // names. Mask 2 sets bit 1: WRITE (column 1) is granted; READ (column 0) is not.
      dadaz::Array names = dadaz::Array::Matrix(1, 1);
      names(0, 0) = Variant(u"READ");
      names(0, 1) = Variant(u"WRITE");
      pack.SendOutParam(u"ResultArray", Variant(dadaz::Array{pack.GetInParam(u"ProjectName"), Variant(u""),
                                                             Variant(int32_t{2}), Variant(std::move(names))}));
    } else {
      return Object::Invoke(member, kind, args);
    }
    return pack.OutParam();
  }
};

const char* YesNo(bool b) { return b ? "True" : "False"; }

void Print(const char* label, const String& text) { std::cout << label << dadaz::ToUtf8(text) << "\n"; }

}  // namespace

int main() {
  try {
    dadaz::RegisterClass(u"Demo.Quotes", [] { return std::make_shared<OrderServer>(); });

    // Client side: build the request.
    dadaz::Pack request;
    request.ClearOutParam(Variant(u"{DEMO-GUID}"));
    request.SendOutParam(u"Item", Variant(u"Widget"));
    request.SendOutParam(u"Quantity", Variant(120));

    // The call: a late-bound method on a server object created by ProgID.
    auto server = dadaz::CreateObject(u"Demo.Quotes");
    Variant reply = dadaz::CallByName(server, u"PriceQuote", CallKind::Method, {request.OutParam()});

    // Client side: accept the reply and read the result.
    request.InParam(reply);
    Print("GUID code: ", dadaz::CStr(request.hCode()));
    Print("Item:      ", dadaz::CStr(request.GetInParam(u"item")));
    Print("Total:     ", dadaz::CStr(request.GetInParam(u"TOTAL")));
    std::cout << "Result:    " << request.ErrCode() << " " << dadaz::ToUtf8(request.ErrMsg()) << "\n\n";

    // Log-on and rights through the Client, against the in-process private server.
    dadaz::RegisterClass(u"OVRAServer.PrivateServer", [] { return std::make_shared<DemoPrivateServer>(); });
    dadaz::Client& client = dadaz::Client::Global();
    const bool loggedOn = client.ERPLogin(u"host01", u"alice", u"wonderland");
    std::cout << "ERPLogin:  " << YesNo(loggedOn) << "\n"
              << "IsLogin:   " << YesNo(client.IsLogin()) << "\n";
    Print("UserName:  ", client.UserName());
    Print("Full name: ", dadaz::CStr(client.GetUserValue(u"SYS.UserName")) + u" / " +
                             dadaz::CStr(dadaz::SharedServices::Instance().GetSessionValue(
                                 dadaz::DefaultSessionHandle, u"FullUserName")));
    for (const char16_t* name : {u"SALES.WRITE", u"SALES.READ"}) {
      String right = name;
      std::cout << dadaz::ToUtf8(String(name)) << ": " << YesNo(client.GetUserRight(right)) << "\n";
    }
    return loggedOn ? 0 : 1;
  } catch (const dadaz::ErrorInfo& e) {
    std::cerr << "error " << e.Number() << " in " << dadaz::ToUtf8(e.Source()) << ": " << e.what() << "\n";
    return 1;
  }
}
