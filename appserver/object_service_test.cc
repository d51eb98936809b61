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

  // The request's arguments: one cell of the given kind, its payload set by fill.
  template <typename Fill>
  static void OneArgument(wire::InvokeRequest& r, int kind, Fill fill) {
    wire::PackedArray& args = *r.mutable_arguments();
    args.add_upper_bounds(0);
    args.mutable_kinds()->push_back(static_cast<char>(kind));
    fill(args);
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
    OneArgument(r, wire::Value::kIntegerFieldNumber, [](wire::PackedArray& a) { a.add_integers(70000); });
    cases.push_back({"Integer out of range", r, remote::ErrRemoteBadMessage});
  }
  {
    wire::InvokeRequest r = Call(u"Echo");
    wire::Value matrix;
    matrix.mutable_packed_array()->add_upper_bounds(1000000);
    matrix.mutable_packed_array()->add_upper_bounds(1000000);
    matrix.mutable_packed_array()->set_kinds("\x01");
    OneArgument(r, wire::Value::kPackedArrayFieldNumber, [&](wire::PackedArray& a) {
      a.set_nested(matrix.SerializeAsString());
      a.add_nested_lengths(static_cast<uint32_t>(a.nested().size()));
    });
    cases.push_back({"bounds that do not match the elements", r, remote::ErrRemoteBadMessage});
  }
  {
    wire::InvokeRequest r = Call(u"Echo");
    OneArgument(r, 0, [](wire::PackedArray&) {});
    cases.push_back({"argument without a type tag", r, remote::ErrRemoteBadMessage});
  }
  {
    wire::InvokeRequest r = Call(u"Echo");
    OneArgument(r, wire::Value::kStringUtf16FieldNumber, [](wire::PackedArray& a) {
      a.add_text_units(2);
      a.set_texts_utf16("odd");
    });
    cases.push_back({"text longer than its bytes", r, remote::ErrRemoteBadMessage});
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

TEST_F(ObjectServiceTest, BytesThatAreNoMessageFailInTransport) {
  grpc::GenericStub generic(m_Channel);
  grpc::Slice slice(std::string("\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff garbage"));
  grpc::ByteBuffer request(&slice, 1);
  grpc::ByteBuffer response;
  grpc::ClientContext context;
  std::promise<grpc::Status> done;
  generic.UnaryCall(&context, "/dadaz.wire.ObjectHost/Invoke", grpc::StubOptions(), &request, &response,
                    [&](grpc::Status s) { done.set_value(s); });
  EXPECT_FALSE(done.get_future().get().ok());
  ExpectAlive();
}

// Nested arrays travel as bytes inside their parent, so protobuf parses one level at a time and
// the decoder's own depth limit refuses deep nesting; a message that would expand far beyond its
// size is refused before its cells are built. Both in the reply, and the host keeps serving.
TEST_F(ObjectServiceTest, DeepNestingAndMemoryAmplificationAreRefusedInTheReply) {
  auto around = [](const wire::Value& inner) {
    wire::Value outer;
    wire::PackedArray& a = *outer.mutable_packed_array();
    a.add_upper_bounds(0);
    a.mutable_kinds()->push_back(static_cast<char>(wire::Value::kPackedArrayFieldNumber));
    inner.AppendToString(a.mutable_nested());
    a.add_nested_lengths(static_cast<uint32_t>(a.nested().size()));
    return outer;
  };
  wire::Value deep;
  deep.mutable_packed_array()->add_upper_bounds(-1);
  for (int i = 0; i < 300; ++i) deep = around(deep);
  wire::InvokeRequest nested = Call(u"Echo");
  *nested.mutable_arguments() = deep.packed_array();

  wire::InvokeRequest empties = Call(u"Echo");  // 5 Mi Empty cells in 5 MiB: 80 MiB decoded
  OneArgument(empties, wire::Value::kPackedArrayFieldNumber, [](wire::PackedArray& a) {
    wire::Value cells;
    cells.mutable_packed_array()->add_upper_bounds((5 << 20) - 1);
    cells.mutable_packed_array()->set_kinds(std::string(5u << 20, '\x01'));
    a.set_nested(cells.SerializeAsString());
    a.add_nested_lengths(static_cast<uint32_t>(a.nested().size()));
  });
  const struct {
    const char* name;
    const wire::InvokeRequest& request;
    int32_t number;
  } cases[] = {{"300 nested arrays", nested, remote::ErrRemoteBadMessage},
               {"5 Mi empty cells", empties, remote::ErrRemoteTooLarge}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    grpc::Status status;
    const wire::InvokeReply reply = Send(c.request, &status);
    ASSERT_TRUE(status.ok()) << status.error_message();
    ASSERT_TRUE(reply.has_fault());
    EXPECT_EQ(reply.fault().number(), c.number);
    ExpectAlive();
  }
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
