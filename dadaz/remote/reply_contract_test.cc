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
#include "dadaz/testing/raised.h"
#include "dadaz_remote.grpc.pb.h"

namespace dadaz::remote {
namespace {

// A host whose every Invoke reply holds the result and changed argument it was given as bytes.
class ScriptedHost final : public wire::ObjectHost::Service {
 public:
  ScriptedHost(std::string result, std::string changed) : m_Result(std::move(result)), m_Changed(std::move(changed)) {
    grpc::ServerBuilder builder;
    builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &m_Port);
    builder.RegisterService(this);
    m_Server = builder.BuildAndStart();
  }
  ~ScriptedHost() override { m_Server->Shutdown(); }

  String HostString() const { return FromUtf8("grpc://127.0.0.1:" + std::to_string(m_Port)); }

  grpc::Status Create(grpc::ServerContext*, const wire::CreateRequest*, wire::CreateReply* reply) override {
    reply->mutable_created()->mutable_handle()->set_token("t");
    return grpc::Status::OK;
  }
  grpc::Status Invoke(grpc::ServerContext*, const wire::InvokeRequest*, wire::InvokeReply* reply) override {
    if (!reply->mutable_result()->mutable_value()->ParseFromString(m_Result)) return grpc::Status::CANCELLED;
    wire::ArgUpdate& update = *reply->mutable_result()->add_changed_args();
    update.set_index(0);
    if (!update.mutable_value()->ParseFromString(m_Changed)) return grpc::Status::CANCELLED;
    return grpc::Status::OK;
  }
  grpc::Status Release(grpc::ServerContext*, const wire::ReleaseRequest*, wire::ReleaseReply*) override {
    return grpc::Status::OK;
  }

 private:
  std::string m_Result;
  std::string m_Changed;
  int m_Port = 0;
  std::unique_ptr<grpc::Server> m_Server;
};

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
    ScriptedHost host(c.result, c.changed);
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

}  // namespace
}  // namespace dadaz::remote
