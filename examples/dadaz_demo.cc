// The main job of the library, end to end in one process: a server object registered under its
// ProgID answers one call through a parameter packet, reached through a late-bound call exactly as
// a remote one would be; then a user logs on against an in-process private server and asks for
// rights. The README shows the marked parts of this file; CTest runs it and checks what it prints.
#include <iostream>
#include <memory>
#include <vector>

#include "dadaz/dadaz.h"

namespace {

using dadaz::CallKind;
using dadaz::String;
using dadaz::Variant;

// [readme:server-object]
class Quotes : public dadaz::Object {
 public:
  dadaz::String ClassName() const override { return u"Quotes"; }
  dadaz::Variant Invoke(const dadaz::String& m, dadaz::CallKind k, std::vector<dadaz::Variant>& a) override {
    if (!dadaz::TextEquals(m, u"PriceQuote")) return Object::Invoke(m, k, a);  // 438
    dadaz::Pack pack;
    pack.InParam(a.at(0));  // the request becomes a reply with its GUID code
    try {
      const int32_t quantity = dadaz::CLng(pack.GetInParam(u"Quantity"));
      const auto unit = dadaz::Currency::FromScaled(12'5000);  // 12.50 a piece
      pack.SendOutParam(u"Item", pack.GetInParam(u"Item"));
      pack.SendOutParam(u"Total", dadaz::Variant(dadaz::Currency::FromScaled(unit.Scaled() * quantity)));
      if (quantity > 100) pack.SetErr(-1, u"large order: check stock");  // a warning
    } catch (const dadaz::ErrorInfo& e) {
      pack.SetErr(e.Number(), e.Description());  // the client shows and logs it
    }
    return pack.OutParam();
  }
};
// [readme:server-object]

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
      // names. Mask 2 sets bit 1: EDIT (column 1) is granted; VIEW (column 0) is not.
      dadaz::Array names = dadaz::Array::Matrix(1, 1);
      names(0, 0) = Variant(u"VIEW");
      names(0, 1) = Variant(u"EDIT");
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

bool ServerCall() {
  using namespace dadaz;
  // [readme:server-call]
  // Client side: a request with two parameters.
  Pack request;
  request.ClearOutParam(Variant(u"{session GUID}"));
  request.SendOutParam(u"Item", Variant(u"Widget"));
  request.SendOutParam(u"Quantity", Variant(120));

  // The call: a late-bound method of a server object created by ProgID.
  ObjectRef server = CreateObject(u"Demo.Quotes");
  request.InParam(CallByName(server, u"PriceQuote", CallKind::Method, {request.OutParam()}));

  // The reply.
  int32_t code = request.ErrCode();  // 0 on success, -1 for a warning
  String total = CStr(request.GetInParam(u"Total"));
  // [readme:server-call]
  Print("GUID code: ", CStr(request.hCode()));
  Print("Item:      ", CStr(request.GetInParam(u"item")));
  Print("Total:     ", total);
  std::cout << "Result:    " << code << " " << ToUtf8(request.ErrMsg()) << "\n\n";
  return code == -1 && total == u"1500";  // 120 at 12.50, with the large-order warning
}

bool LogOn(const dadaz::String& password) {
  // [readme:login]
  dadaz::Client& client = dadaz::Client::Global();      // this thread's predeclared Client
  if (client.ERPLogin(u"erp01", u"alice", password)) {  // OVRAServer.PrivateServer.ServerCheck
    dadaz::String right = u"SALES.EDIT";
    bool mayEdit = client.GetUserRight(right);  // UserRight2 once per key, then cached
    std::cout << "SALES.EDIT: " << (mayEdit ? "True" : "False") << "\n";
  }
  // [readme:login]
  const bool loggedOn = client.IsLogin();
  std::cout << "ERPLogin:  " << YesNo(loggedOn) << "\n"
            << "IsLogin:   " << YesNo(client.IsLogin()) << "\n";
  Print("UserName:  ", client.UserName());
  Print("Full name: ", dadaz::CStr(client.GetUserValue(u"SYS.UserName")) + u" / " +
                           dadaz::CStr(dadaz::SharedServices::Instance().GetSessionValue(dadaz::DefaultSessionHandle,
                                                                                         u"FullUserName")));
  String view = u"SALES.VIEW";
  std::cout << "SALES.VIEW: " << YesNo(client.GetUserRight(view)) << "\n";
  return loggedOn;
}

}  // namespace

int main() {
  try {
    // [readme:register]
    dadaz::RegisterClass(u"Demo.Quotes", [] { return std::make_shared<Quotes>(); });
    // [readme:register]
    const bool called = ServerCall();

    // Log-on and rights through the Client, against the in-process private server.
    dadaz::RegisterClass(u"OVRAServer.PrivateServer", [] { return std::make_shared<DemoPrivateServer>(); });
    const bool loggedOn = LogOn(u"wonderland");
    return called && loggedOn ? 0 : 1;
  } catch (const dadaz::ErrorInfo& e) {
    std::cerr << "error " << e.Number() << " in " << dadaz::ToUtf8(e.Source()) << ": " << e.what() << "\n";
    return 1;
  }
}
