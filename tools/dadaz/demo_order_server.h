#ifndef TOOLS_DADAZ_DEMO_ORDER_SERVER_H_
#define TOOLS_DADAZ_DEMO_ORDER_SERVER_H_

#include <cstdint>

namespace dadaz::cli {

// ProgID of the demo's order server.
inline constexpr char16_t kOrderServerProgId[] = u"Demo.OrderServer";

// Number of orders the server holds: order numbers 1 to kOrderCount.
inline constexpr int32_t kOrderCount = 100'000;

// Registers "Demo.OrderServer": a server object that serves kOrderCount order rows, computed from
// their order numbers, as cursor transport values in blocks. Methods (all take a request packet and
// return a reply packet):
//   LoadOrders  Method (TMoveMethod of the block request), Boundary (the ORDER_NO of the edge row in
//               that direction, as text; "" for MM_First and MM_Last), BlockSize (default 2000)
//               -> Block: the rows after / before the boundary, or the first / last rows; MM_Previous
//               and MM_Last blocks in reverse order, as a cursor merges them.
//   GetOrder    OrderNo -> Row: a one-row transport value.
//   SaveOrder   Row (a transport value packed from a cursor) -> Saved: the ORDER_NO whose STATUS
//               was stored (OPEN, SHIPPED, INVOICED or CANCELLED).
// Saved statuses are kept for the life of the registration, shared by all its objects.
void RegisterDemoOrderServer();

}  // namespace dadaz::cli

#endif  // TOOLS_DADAZ_DEMO_ORDER_SERVER_H_
