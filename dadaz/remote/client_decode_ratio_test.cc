// The client's decode ratio from its environment: CTest runs this program with
// DADAZ_DECODE_RATIO=1, so a reply is held to max(64 MiB, its size), and an array charged exactly
// 64 MiB passes while one cell more is refused, naming the variable.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dadaz/common/array.h"
#include "dadaz/remote/connection.h"
#include "dadaz/remote/decode_budget.h"
#include "dadaz/remote/remote_errors.h"
#include "dadaz/remote/remote_object.h"
#include "dadaz/remote/testing/scripted_host.h"
#include "dadaz/testing/raised.h"

namespace dadaz::remote {
namespace {

TEST(ClientDecodeRatio, TheEnvironmentSetsTheBudgetOfAReply) {
  ASSERT_EQ(ClientDecodeRatio(), 1u) << "run with DADAZ_DECODE_RATIO=1";
  // 48 + 16 * cells: 4,194,301 cells are exactly the floor.
  constexpr size_t kAtFloor = (DecodeBudget::kFloorBytes - DecodeBudget::kStoreBytes) / DecodeBudget::kCellBytes;
  size_t cells = kAtFloor;
  testing::ScriptedHost host([&](wire::InvokeReply& reply) {
    wire::PackedArray& a = *reply.mutable_result()->mutable_value()->mutable_packed_array();
    a.add_upper_bounds(static_cast<int32_t>(cells) - 1);
    a.set_kinds(std::string(cells, static_cast<char>(wire::Value::kEmptyFieldNumber)));
  });
  auto object = RemoteObject::Create(Connection::Open(host.HostString()), u"Test.Cells", CallSettings{});
  std::vector<Variant> none;
  EXPECT_EQ(object->Invoke(u"Cells", CallKind::Method, none).AsArray().Count(), kAtFloor);
  cells = kAtFloor + 1;
  const ErrorInfo e = testing::Raised([&] { object->Invoke(u"Cells", CallKind::Method, none); });
  EXPECT_EQ(e.Number(), ErrRemoteTooLarge);
  EXPECT_NE(e.Description().find(u"more than 67108864 bytes"), String::npos) << e.what();
  EXPECT_NE(e.Description().find(u"1 times its size"), String::npos) << e.what();
  EXPECT_NE(e.Description().find(u"DADAZ_DECODE_RATIO"), String::npos) << e.what();
}

}  // namespace
}  // namespace dadaz::remote
