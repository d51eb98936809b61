// One server call to a running application server, as the README's first code sample shows it:
// the demo's order server "Demo.OrderServer" answers GetOrder with a one-row cursor.
//
//   build/bin/dadaz appserver --db /tmp/private.db            # prints "listening on 127.0.0.1:48100"
//   build/order_lookup grpc://127.0.0.1:48100 5
//
// (or dadaz-appserver --plugin libdadaz_private_server.so --plugin libdadaz_demo_orders.so).
// Links dadaz::remote, which registers the proxies that carry the call over the network.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dadaz/dadaz.h"

int main(int argc, char** argv) {
  using namespace dadaz;
  const std::string host = argc > 1 ? argv[1] : "grpc://127.0.0.1:48100";
  const int32_t orderNo = argc > 2 ? std::atoi(argv[2]) : 5;
  try {
    // [readme:first-call]
    // The session's host string sends every server object to that application server.
    SharedServices::Instance().SetSessionValue(DefaultSessionHandle, u"HostString", Variant(host.c_str()));
    Client client;
    ObjectRef orders = client.CreateServerObject(u"Demo.OrderServer");
    if (!orders) return 1;  // the Client has shown why

    // One call through the parameter channel: the request, the late-bound call, the reply.
    client.ClientInitilize();
    client.SendParam(Variant(u"OrderNo"), Variant(orderNo));
    client.GetParams(CallByName(orders, u"GetOrder", CallKind::Method, {client.SendParams()}));
    if (!client.IsSuccess(1)) {
      std::fprintf(stderr, "order %d: %s\n", orderNo, ToUtf8(client.ErrorMsg()).c_str());
      return 1;
    }

    // The answer "Row" is a cursor's transport value: columns, one row, block state.
    Cursor row;
    row.ICursor(client.GetParam(Variant(u"Row")));
    for (int16_t i = 0; i < row.ColumnCount(); ++i) {
      const String name = row.ColumnName(i);
      std::printf("%-10s %s\n", ToUtf8(name).c_str(), ToUtf8(CStr(row.Value(Variant(name)))).c_str());
    }
    // [readme:first-call]
    return 0;
  } catch (const ErrorInfo& e) {
    std::fprintf(stderr, "error %d: %s (%s)\n", e.Number(), ToUtf8(e.Description()).c_str(),
                 ToUtf8(e.Source()).c_str());
    return 1;
  }
}
