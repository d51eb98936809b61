// Malformed and hostile requests sent straight to the host's service: each is refused with a clear
// error and the host keeps serving.
#include <gtest/gtest.h>
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/grpcpp.h>

#include <fstream>
#include <future>
#include <optional>
#include <sstream>

#include "appserver/log_line.h"
#include "appserver/testing/in_process_host.h"
#include "dadaz/common/ustring.h"
#include "dadaz/testing/temp_dir.h"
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

  wire::CreateReply Create(const String& progId) {
    wire::CreateRequest create;
    create.set_prog_id_utf16(EncodeText(progId));
    wire::CreateReply created;
    grpc::ClientContext context;
    EXPECT_TRUE(m_Stub->Create(&context, create, &created).ok());
    return created;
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
  {
    wire::InvokeRequest r = Call(u"Counter");
    r.clear_handle();
    cases.push_back({"no object handle", r, remote::ErrRemoteBadMessage});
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
  // The library's own classes are not served: the host is no relay to other hosts.
  for (const char16_t* own : {u"DADAz.Client", u"DADAZObject.DADAZProxy", u"RDS.DataSpace"}) {
    ask.set_prog_id_utf16(EncodeText(own));
    grpc::ClientContext context;
    ASSERT_TRUE(m_Stub->HasClass(&context, ask, &has).ok());
    EXPECT_FALSE(has.registered()) << ToUtf8(String(own));
    EXPECT_EQ(Create(own).fault().number(), err::kCantCreate) << ToUtf8(String(own));
  }
  wire::ReleaseRequest release;
  {
    wire::ReleaseReply released;
    grpc::ClientContext context;
    EXPECT_EQ(m_Stub->Release(&context, release, &released).error_code(), grpc::StatusCode::INVALID_ARGUMENT)
        << "a release without a handle";
  }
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

namespace dadaz::appserver {
namespace {

TEST(ObjectServiceLines, OutsideTextReachesTheLogWithItsControlCharactersEscaped) {
  InProcessHost host;
  auto stub = wire::ObjectHost::NewStub(grpc::CreateChannel(host.Server().Address(), grpc::InsecureChannelCredentials()));
  wire::CreateRequest create;
  create.set_prog_id_utf16(EncodeText(String(u"Evil\x1B]0;owned\x07\u009B2J\r\nforged line") + u'\0' + u"end"));
  wire::CreateReply created;
  grpc::ClientContext context;
  ASSERT_TRUE(stub->Create(&context, create, &created).ok());
  ASSERT_TRUE(created.has_fault());
  const auto lines = host.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Evil\\x1B]0;owned\\x07\\u009B2J  forged line\\x00end"), std::string::npos) << lines[0];
  for (char c : lines[0]) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << lines[0];
}

TEST(PrintableLine, EscapesControlsAndKeepsTheRest) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain text", "plain text"},
      {"a\r\nb", "a  b"},
      {std::string("nul\0", 4) + "x", "nul\\x00x"},
      {"\x1B[31mred\x7F", "\\x1B[31mred\\x7F"},
      {"c1 \xC2\x9B and \xC2\xA0 nbsp", "c1 \\u009B and \xC2\xA0 nbsp"},
      {"漢字 \xF0\x9F\x98\x80", "漢字 \xF0\x9F\x98\x80"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(PrintableLine(in), out) << in;
}

}  // namespace
}  // namespace dadaz::appserver

namespace dadaz::appserver {
namespace {

// A certificate authority, a server certificate for 127.0.0.1 and client certificates, made by
// openssl in a scratch directory.
class ClientCertificates : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string d = m_Dir.Path();
    const std::string script =
        "cd " + d + " && "
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=test-ca -keyout ca.key -out ca.pem && "
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=other-ca -keyout other.key -out other.pem && "
        "printf 'subjectAltName=IP:127.0.0.1\\n' > server.ext && "
        "openssl req -newkey rsa:2048 -nodes -subj /CN=localhost -keyout server.key -out server.csr && "
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 1 -extfile server.ext "
        "-out server.pem && "
        "openssl req -newkey rsa:2048 -nodes -subj /CN=alice -keyout alice.key -out alice.csr && "
        "openssl x509 -req -in alice.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 1 -out alice.pem && "
        "openssl req -newkey rsa:2048 -nodes -subj /CN=mallory -keyout mallory.key -out mallory.csr && "
        "openssl x509 -req -in mallory.csr -CA other.pem -CAkey other.key -CAcreateserial -days 1 -out mallory.pem";
    ASSERT_EQ(std::system(("(" + script + ") >/dev/null 2>&1").c_str()), 0) << "openssl could not make the certificates";
  }

  std::string Read(const std::string& name) {
    std::ifstream in(m_Dir.Path() + "/" + name);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Creates Test.Echo over TLS, presenting the client certificate name (none for ""), and asks it
  // for the peer identity it sees; std::nullopt when the call does not get through.
  std::optional<std::string> PeerSeenBy(const std::string& address, const std::string& name) {
    grpc::SslCredentialsOptions ssl;
    ssl.pem_root_certs = Read("ca.pem");
    if (!name.empty()) {
      ssl.pem_private_key = Read(name + ".key");
      ssl.pem_cert_chain = Read(name + ".pem");
    }
    auto stub = wire::ObjectHost::NewStub(grpc::CreateChannel(address, grpc::SslCredentials(ssl)));
    wire::CreateRequest create;
    create.set_prog_id_utf16(EncodeText(u"Test.Echo"));
    wire::CreateReply created;
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(5));
    if (!stub->Create(&context, create, &created).ok() || !created.has_created()) return std::nullopt;
    wire::InvokeRequest invoke;
    *invoke.mutable_handle() = created.created().handle();
    invoke.set_member_utf16(EncodeText(u"Peer"));
    invoke.set_kind(wire::METHOD);
    wire::InvokeReply reply;
    grpc::ClientContext call;
    if (!stub->Invoke(&call, invoke, &reply).ok() || !reply.has_result()) return std::nullopt;
    return ToUtf8(remote::DecodeValue(reply.result().value()).AsString());
  }

  dadaz::testing::TempDir m_Dir;
};

TEST_F(ClientCertificates, AreRequiredAndTheirIdentityReachesTheObjects) {
  ServerOptions options;
  options.TlsCertFile = m_Dir.Path() + "/server.pem";
  options.TlsKeyFile = m_Dir.Path() + "/server.key";
  options.TlsClientCaFile = m_Dir.Path() + "/ca.pem";
  InProcessHost host(options);
  EXPECT_EQ(PeerSeenBy(host.Server().Address(), "alice"), std::optional<std::string>("alice"));
  EXPECT_EQ(PeerSeenBy(host.Server().Address(), ""), std::nullopt) << "no client certificate";
  EXPECT_EQ(PeerSeenBy(host.Server().Address(), "mallory"), std::nullopt) << "a certificate of another CA";

  options.TlsClientCaFile.clear();  // TLS without client certificates: no identity
  InProcessHost open(options);
  EXPECT_EQ(PeerSeenBy(open.Server().Address(), ""), std::optional<std::string>(""));
}

}  // namespace
}  // namespace dadaz::appserver
