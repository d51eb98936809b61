// The client's side of the wire contract: a host's reply in the retired per-element form, or with
// a field unknown inside a value, is refused by RemoteObject::Invoke, and the caller's arguments
// stay as they were.
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dadaz/common/convert.h"
#include "dadaz/remote/connection.h"
#include "dadaz/remote/remote_errors.h"
#include "dadaz/remote/remote_object.h"
#include "dadaz/remote/testing/scripted_host.h"
#include "dadaz/remote/wire_codec.h"
#include "dadaz/testing/raised.h"
#include "dadaz_remote.grpc.pb.h"

namespace dadaz::remote {
namespace {

TEST(ClientWireContract, RepliesInTheRetiredFormOrWithUnknownValueFieldsAreRefused) {
  wire::Value one;
  one.set_long_value(1);
  const std::string valid = one.SerializeAsString();
  const std::string retired("\x7a\x02\x08\x01", 4);                    // Value field 15
  const std::string unknown = valid + std::string("\x98\x06\x01", 3);  // a Long and field 99
  const struct {
    const char* name;
    std::string result, changed;
    const char16_t* refusal;  // nullptr: accepted
  } cases[] = {
      {"valid", valid, valid, nullptr},
      {"retired result", retired, valid, u"(Value field 15) is retired"},
      {"retired changed argument", valid, retired, u"(Value field 15) is retired"},
      {"result with field 99", unknown, valid, u"a value carries field 99"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScriptedHost host([&](wire::InvokeReply& reply) {
      ASSERT_TRUE(reply.mutable_result()->mutable_value()->ParseFromString(c.result));
      wire::ArgUpdate& update = *reply.mutable_result()->add_changed_args();
      update.set_index(0);
      ASSERT_TRUE(update.mutable_value()->ParseFromString(c.changed));
    });
    auto object = RemoteObject::Create(Connection::Open(host.HostString()), u"Test.Echo", CallSettings{});
    std::vector<Variant> args = {Variant(u"kept")};
    if (c.refusal == nullptr) {
      EXPECT_EQ(CLng(object->Invoke(u"Echo", CallKind::Method, args)), 1);
      EXPECT_EQ(CLng(args[0]), 1);
      continue;
    }
    const ErrorInfo e = testing::Raised([&] { object->Invoke(u"Echo", CallKind::Method, args); });
    EXPECT_EQ(e.Number(), ErrRemoteBadMessage);
    EXPECT_NE(e.Description().find(c.refusal), String::npos) << e.what();
    EXPECT_EQ(CStr(args[0]), u"kept");
  }
}

// A host of an older version refuses the compact forms as unknown fields: the client writes them
// only to a host whose creation said it reads them, and marks every call as reading them itself.
TEST(ClientWireContract, CompactArgumentsOnlyToAHostThatReadsThem) {
  for (const uint32_t forms : {uint32_t{kClassicForms}, uint32_t{kCompactArrays}}) {
    SCOPED_TRACE(forms == kClassicForms ? "a host of an older version" : "a host that reads the compact forms");
    testing::ScriptedHost host(
        [](wire::InvokeReply& reply) { reply.mutable_result()->mutable_value()->set_empty(true); });
    host.SetReadsForms(forms);
    auto object = RemoteObject::Create(Connection::Open(host.HostString()), u"Test.Echo", CallSettings{});
    std::vector<Variant> args = {Variant(u"caf\xE9"), Variant(int32_t{1})};
    object->Invoke(u"Echo", CallKind::Method, args);
    const wire::InvokeRequest request = host.LastRequest();
    EXPECT_EQ(request.reads_forms(), uint32_t{kCompactArrays});
    EXPECT_EQ(request.arguments().texts_latin1().empty(), forms == kClassicForms);
    EXPECT_EQ(request.arguments().texts_utf16().empty(), forms == kCompactArrays);
  }
}

}  // namespace
}  // namespace dadaz::remote
