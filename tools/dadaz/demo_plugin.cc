// The demo's order server "Demo.OrderServer" as a plugin of dadaz-appserver, so that
// `dadaz demo --host` also runs against
//   dadaz-appserver --plugin libdadaz_private_server.so --plugin libdadaz_demo_orders.so
#include "dadaz/appserver/plugin_api.h"
#include "tools/dadaz/demo_order_server.h"

DADAZ_APPSERVER_PLUGIN {
  dadaz::cli::RegisterDemoOrderServer();
  return 0;
}
