// Malformed and hostile requests sent straight to the host's service: each is refused with a clear
// error and the host keeps serving.
#include <gtest/gtest.h>
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/grpcpp.h>

#include <future>

#include "appserver/testing/in_process_host.h"
#include "dadaz/remote/remote_errors.h"
#include "dadaz/remote/wire_codec.h"
#include "dadaz_remote.grpc.pb.h"

namespace dadaz::appserver {
namespace {

using remote::EncodeText;
using testing::InProcessHost;

// A length-delimited protobuf field: tag, varint length, bytes.
std::string Field(int number, const std::string& bytes) {
  std::string out(1, static_cast<char>(number << 3 | 2));
  size_t n = bytes.size();
  do {
    const uint8_t low = n & 0x7f;
    n >>= 7;
    out += static_cast<char>(low | (n ? 0x80 : 0));
  } while (n);
  return out + bytes;
}

class ObjectServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_Channel = grpc::CreateChannel(m_Host.Server().Address(), grpc::InsecureChannelCredentials());
    m_Stub = wire::ObjectHost::NewStub(m_Channel);
    wire::CreateRequest create;
    create.set_prog_id_utf16(EncodeText(u"Test.Echo"));
    wire::CreateReply created;
    grpc::ClientContext context;
    ASSERT_TRUE(m_Stub->Create(&context, create, &created).ok());
    ASSERT_TRUE(created.has_created());
    m_Handle = created.created().handle();
  }

  wire::InvokeRequest Call(const String& member) {
    wire::InvokeRequest r;
    *r.mutable_handle() = m_Handle;
    r.set_member_utf16(EncodeText(member));
    r.set_kind(wire::METHOD);
    return r;
  }

  wire::InvokeReply Send(const wire::InvokeRequest& request, grpc::Status* status = nullptr) {
    wire::InvokeReply reply;
    grpc::ClientContext context;
    grpc::Status s = m_Stub->Invoke(&context, request, &reply);
    if (status) *status = s;
    else EXPECT_TRUE(s.ok()) << s.error_message();
    return reply;
  }

  // The object still answers: the host stayed up and the object survived.
  void ExpectAlive() {
    wire::InvokeReply reply = Send(Call(u"Counter"));
    ASSERT_TRUE(reply.has_result());
    EXPECT_GT(reply.result().value().long_value(), 0);
  }

  InProcessHost m_Host;
  std::shared_ptr<grpc::Channel> m_Channel;
  std::unique_ptr<wire::ObjectHost::Stub> m_Stub;
  wire::ObjectHandle m_Handle;
};

TEST_F(ObjectServiceTest, MalformedRequestsAreRefusedInTheReply) {
  struct Case {
    const char* name;
    wire::InvokeRequest request;
    int32_t number;
  };
  std::vector<Case> cases;
  {
    wire::InvokeRequest r = Call(u"Echo");
    r.add_args()->set_integer(70000);
    cases.push_back({"Integer out of range", r, remote::ErrRemoteBadMessage});
  }
  {
    wire::InvokeRequest r = Call(u"Echo");
    wire::ArrayValue* a = r.add_args()->mutable_array();
    a->add_upper_bounds(1000000);
    a->add_upper_bounds(1000000);
    a->add_elements()->set_empty(true);
    cases.push_back({"bounds that do not match the elements", r, remote::ErrRemoteBadMessage});
  }
  {
    wire::InvokeRequest r = Call(u"Echo");
    r.add_args();
    cases.push_back({"argument without a type tag", r, remote::ErrRemoteBadMessage});
  }
  {
    wire::InvokeRequest r = Call(u"Echo");
    r.add_args()->set_string_utf16("odd");
    cases.push_back({"text of odd length", r, remote::ErrRemoteBadMessage});
  }
  {
    wire::InvokeRequest r = Call(u"Echo");
    r.set_kind(wire::CALL_KIND_UNSPECIFIED);
    cases.push_back({"no call kind", r, remote::ErrRemoteBadMessage});
  }
  {
    wire::InvokeRequest r = Call(u"");
    cases.push_back({"no member name", r, remote::ErrRemoteBadMessage});
  }
  {
    wire::InvokeRequest r = Call(String(5000, u'm'));
    cases.push_back({"oversized member name", r, remote::ErrRemoteBadMessage});
  }
  {
    wire::InvokeRequest r = Call(u"Counter");
    r.mutable_handle()->set_token("guessed-token!!!");
    cases.push_back({"unknown object", r, remote::ErrRemoteNoObject});
  }
  {
    wire::InvokeRequest r = Call(u"Counter");
    r.mutable_handle()->set_host_instance(m_Handle.host_instance() ^ 1);
    cases.push_back({"object of an earlier run", r, remote::ErrRemoteObjectGone});
  }
  {
    wire::InvokeRequest r = Call(u"NoSuchMember");
    cases.push_back({"unknown member", r, err::kNotSupported});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const wire::InvokeReply reply = Send(c.request);
    ASSERT_TRUE(reply.has_fault());
    EXPECT_EQ(reply.fault().number(), c.number);
    EXPECT_FALSE(reply.fault().description_utf16().empty());
    ExpectAlive();
  }
  EXPECT_EQ(m_Host.Lines().size(), cases.size());
}

TEST_F(ObjectServiceTest, BytesThatAreNoMessageAndNestingBeyondTheParserFailInTransport) {
  grpc::GenericStub generic(m_Channel);
  auto send = [&](const std::string& bytes) {
    grpc::Slice slice(bytes);
    grpc::ByteBuffer request(&slice, 1);
    grpc::ByteBuffer response;
    grpc::ClientContext context;
    std::promise<grpc::Status> done;
    generic.UnaryCall(&context, "/dadaz.wire.ObjectHost/Invoke", grpc::StubOptions(), &request, &response,
                      [&](grpc::Status s) { done.set_value(s); });
    return done.get_future().get();
  };
  EXPECT_FALSE(send("\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff garbage").ok());
  // 300 nested arrays, built by hand: deeper than protobuf parses, refused before the service
  // sees it (the encoder would refuse to write it).
  auto nested = [](int depth) {
    wire::Value leaf;
    leaf.set_long_value(1);
    std::string value = leaf.SerializeAsString();
    for (int i = 0; i < depth; ++i) {
      wire::ArrayValue bounds;
      bounds.add_upper_bounds(0);
      value = Field(15, bounds.SerializeAsString() + Field(2, value));  // Value.array{elements: value}
    }
    return value;
  };
  wire::Value shallow;  // the hand-made form is right: 20 levels parse and decode
  ASSERT_TRUE(shallow.ParseFromString(nested(20)));
  EXPECT_EQ(remote::DecodeValue(shallow).AsArray()(0).AsArray()(0).IsArray(), true);
  const std::string value = nested(300);
  const std::string request = Call(u"Echo").SerializeAsString() + Field(4, value);  // one more argument
  EXPECT_FALSE(send(request).ok());
  ExpectAlive();
}

TEST_F(ObjectServiceTest, ReleaseAndClassQuestions) {
  wire::HasClassRequest ask;
  ask.set_prog_id_utf16(EncodeText(u"test.echo"));
  wire::HasClassReply has;
  {
    grpc::ClientContext context;
    ASSERT_TRUE(m_Stub->HasClass(&context, ask, &has).ok());
    EXPECT_TRUE(has.registered());
  }
  ask.set_prog_id_utf16(EncodeText(u"No.Such"));
  {
    grpc::ClientContext context;
    ASSERT_TRUE(m_Stub->HasClass(&context, ask, &has).ok());
    EXPECT_FALSE(has.registered());
  }
  wire::ReleaseRequest release;
  *release.mutable_handle() = m_Handle;
  for (bool expected : {true, false}) {
    wire::ReleaseReply released;
    grpc::ClientContext context;
    ASSERT_TRUE(m_Stub->Release(&context, release, &released).ok());
    EXPECT_EQ(released.released(), expected);
  }
  EXPECT_EQ(Send(Call(u"Counter")).fault().number(), remote::ErrRemoteNoObject);
}

}  // namespace
}  // namespace dadaz::appserver
