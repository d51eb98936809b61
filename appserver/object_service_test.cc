// Malformed and hostile requests sent straight to the host's service: each is refused with a clear
// error and the host keeps serving.
#include <gmock/gmock.h>
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "appserver/testing/in_process_host.h"
#include "dadaz/common/ustring.h"
#include "dadaz/remote/connection.h"
#include "dadaz/remote/remote_errors.h"
#include "dadaz/remote/remote_object.h"
#include "dadaz/remote/wire_codec.h"
#include "dadaz/testing/scoped_env.h"
#include "dadaz/testing/temp_dir.h"
#include "dadaz_remote.grpc.pb.h"

namespace dadaz::appserver {
namespace {

using remote::EncodeText;
using testing::InProcessHost;

// Googletest builds a new fixture for each test, so each one talks to its own host and starts with
// one live Test.Echo object, made in SetUp. The tests take a well-formed request from Call, spoil
// one thing in it, pass it to Send and then use ExpectAlive to see that the same object still
// answers.
class ObjectServiceTest : public ::testing::Test {
 protected:
  // A failed ASSERT here makes googletest skip the test body, so the tests may take m_Handle as
  // valid without checking it again.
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
    // The arguments are a packed array in columns: bounds, one kind byte per element, and a
    // separate list for each sort of payload. The upper bound of 0 means one element, counted from
    // 0, and the kind byte is the field number of the matching member of wire::Value. The function
    // writes bounds and kind itself, so fill can leave the payload missing or wrong.
    wire::PackedArray& args = *r.mutable_arguments();
    args.add_upper_bounds(0);
    args.mutable_kinds()->push_back(static_cast<char>(kind));
    fill(args);
  }

  // Well-formed as it stands, with the fixture's handle, a method call kind and no arguments.
  // Tests change one field afterwards, so that the fault they get can come only from that change.
  wire::InvokeRequest Call(const String& member) {
    wire::InvokeRequest r;
    *r.mutable_handle() = m_Handle;
    r.set_member_utf16(EncodeText(member));
    r.set_kind(wire::METHOD);
    return r;
  }

  // A fault inside the reply still travels with an OK status. Without a status pointer a failed
  // transport therefore fails the test; with one, the caller must judge the status itself, because
  // the returned reply is then empty and has neither result nor fault.
  wire::InvokeReply Send(const wire::InvokeRequest& request, grpc::Status* status = nullptr) {
    wire::InvokeReply reply;
    grpc::ClientContext context;
    grpc::Status s = m_Stub->Invoke(&context, request, &reply);
    if (status)
      *status = s;
    else
      EXPECT_TRUE(s.ok()) << s.error_message();
    return reply;
  }

  // An empty requestId stands for a creation without an id. The transport has to succeed either
  // way, so the caller looks in the reply to see whether it holds created or a fault.
  wire::CreateReply Create(const String& progId, const std::string& requestId = std::string()) {
    wire::CreateRequest create;
    create.set_prog_id_utf16(EncodeText(progId));
    create.set_request_id(requestId);
    wire::CreateReply created;
    grpc::ClientContext context;
    EXPECT_TRUE(m_Stub->Create(&context, create, &created).ok());
    return created;
  }

  // The object still answers: the host stayed up and the object survived.
  void ExpectAlive() {
    // The ASSERT below leaves this function only, not the test that called it: a test goes on
    // after a failed ExpectAlive, though it is marked as failed.
    wire::InvokeReply reply = Send(Call(u"Counter"));
    ASSERT_TRUE(reply.has_result());
    EXPECT_GT(reply.result().value().long_value(), 0);
  }

  // A decode ratio of 8: a result of a few MiB that decodes to far more goes beyond the host's
  // budget, which at the default ratio no well-formed message can.
  static ServerOptions HostOptions() {
    // Static, because the initializer of m_Host calls it while the fixture is still being
    // constructed.
    ServerOptions options;
    options.DecodeRatio = 8;
    return options;
  }
  // Declared before the channel and the stub. Members are destroyed in reverse order, so the
  // client side is gone before the host stops.
  InProcessHost m_Host{HostOptions()};
  std::shared_ptr<grpc::Channel> m_Channel;
  std::unique_ptr<wire::ObjectHost::Stub> m_Stub;
  wire::ObjectHandle m_Handle;
};

// Each case differs from a good request in one respect and must come back as a fault in the reply,
// with the gRPC status still OK. The expected numbers separate a message that cannot be read, a
// handle that leads nowhere and an error about the member itself.
TEST_F(ObjectServiceTest, MalformedRequestsAreRefusedInTheReply) {
  struct Case {
    const char* name;
    wire::InvokeRequest request;
    int32_t number;
  };
  std::vector<Case> cases;
  {
    wire::InvokeRequest r = Call(u"Echo");
    // The integers list serves the Long kind too, so protobuf accepts 70000 without complaint.
    // Only the host's decoder, which reads the kind byte beside it, can tell that the number does
    // not fit an Integer.
    OneArgument(r, wire::Value::kIntegerFieldNumber, [](wire::PackedArray& a) { a.add_integers(70000); });
    cases.push_back({"Integer out of range", r, remote::ErrRemoteBadMessage});
  }
  {
    wire::InvokeRequest r = Call(u"Echo");
    wire::Value matrix;
    // Two dimensions of 1000001 elements each claim about 10^12 cells, while kinds holds a single
    // byte. The decoder has to compare the claim with what arrived before it reserves room for the
    // array.
    matrix.mutable_packed_array()->add_upper_bounds(1000000);
    matrix.mutable_packed_array()->add_upper_bounds(1000000);
    matrix.mutable_packed_array()->set_kinds("\x01");
    // An inner array is carried as serialized bytes in nested, with its byte count in
    // nested_lengths. Both agree here, so the outer array is sound and only the bounds of the
    // inner one are wrong.
    OneArgument(r, wire::Value::kPackedArrayFieldNumber, [&](wire::PackedArray& a) {
      a.set_nested(matrix.SerializeAsString());
      a.add_nested_lengths(static_cast<uint32_t>(a.nested().size()));
    });
    cases.push_back({"bounds that do not match the elements", r, remote::ErrRemoteBadMessage});
  }
  {
    wire::InvokeRequest r = Call(u"Echo");
    // Protobuf field numbers start at 1, so a kind byte of 0 can match no member of wire::Value.
    // The lambda adds no payload, as there is no list it could belong to.
    OneArgument(r, 0, [](wire::PackedArray&) {});
    cases.push_back({"argument without a type tag", r, remote::ErrRemoteBadMessage});
  }
  {
    wire::InvokeRequest r = Call(u"Echo");
    OneArgument(r, wire::Value::kStringUtf16FieldNumber, [](wire::PackedArray& a) {
      // Two UTF-16 units need 4 bytes and "odd" supplies 3, so reading the declared length would
      // run past the end of the text.
      a.add_text_units(2);
      a.set_texts_utf16("odd");
    });
    cases.push_back({"text longer than its bytes", r, remote::ErrRemoteBadMessage});
  }
  {
    wire::InvokeRequest r = Call(u"Echo");
    // Overwrites the METHOD that Call has set; the host must not fall back to a default kind.
    r.set_kind(wire::CALL_KIND_UNSPECIFIED);
    cases.push_back({"no call kind", r, remote::ErrRemoteBadMessage});
  }
  {
    wire::InvokeRequest r = Call(u"");
    cases.push_back({"no member name", r, remote::ErrRemoteBadMessage});
  }
  {
    // The expected number is that of a bad message, not the kNotSupported of the unknown member
    // below: the length is judged before the name is looked up on the object.
    wire::InvokeRequest r = Call(String(5000, u'm'));
    cases.push_back({"oversized member name", r, remote::ErrRemoteBadMessage});
  }
  {
    wire::InvokeRequest r = Call(u"Counter");
    // The text has 16 characters, the length of a real token, and host_instance stays correct. The
    // request therefore gets as far as the lookup in the object table and fails there.
    r.mutable_handle()->set_token("guessed-token!!!");
    cases.push_back({"unknown object", r, remote::ErrRemoteNoObject});
  }
  {
    wire::InvokeRequest r = Call(u"Counter");
    // Flipping the lowest bit always gives a different instance, whatever the real one is. The
    // token is still that of a live object, so this also shows that the instance is compared
    // before the token is looked up.
    r.mutable_handle()->set_host_instance(m_Handle.host_instance() ^ 1);
    cases.push_back({"object of an earlier run", r, remote::ErrRemoteObjectGone});
  }
  {
    // The message and the handle are good here, so the number is the ordinary error for a missing
    // member and not one of the remote errors.
    wire::InvokeRequest r = Call(u"NoSuchMember");
    cases.push_back({"unknown member", r, err::kNotSupported});
  }
  {
    // A missing handle is a fault of the message, unlike a handle that is present but unknown,
    // which gives ErrRemoteNoObject above.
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
  // One log line for each refusal: the 11 cases account for all of them, so neither the creation
  // in SetUp nor the successful calls of ExpectAlive may write a line.
  EXPECT_EQ(m_Host.Lines().size(), cases.size());
}

TEST_F(ObjectServiceTest, BytesThatAreNoMessageFailInTransport) {
  // The generated stub can send only messages it has serialized itself. The generic stub takes raw
  // bytes and a method path, which lets the test put something on the wire that is no protobuf
  // message.
  grpc::GenericStub generic(m_Channel);
  // A varint has at most ten bytes, and the top bit of 0xff says that another byte follows. Ten of
  // them never end the first field tag, so parsing fails at the very start.
  grpc::Slice slice(std::string("\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff garbage"));
  grpc::ByteBuffer request(&slice, 1);
  grpc::ByteBuffer response;
  grpc::ClientContext context;
  // UnaryCall returns at once and reports through its callback on another thread. The context and
  // both buffers live on this stack frame, so the test must block on the future before it leaves.
  std::promise<grpc::Status> done;
  generic.UnaryCall(&context, "/dadaz.wire.ObjectHost/Invoke", grpc::StubOptions(), &request, &response,
                    [&](grpc::Status s) { done.set_value(s); });
  // gRPC itself answers bytes it cannot parse as the call's request, with UNIMPLEMENTED (the
  // status docs/wire.md names for it); the service never sees them.
  const grpc::Status s = done.get_future().get();
  EXPECT_EQ(s.error_code(), grpc::StatusCode::UNIMPLEMENTED) << s.error_message();
  ExpectAlive();
}

// A result beyond the decode budget is answered as a fault that names the member, not sent for
// the client to refuse after the member ran; the host keeps serving.
TEST_F(ObjectServiceTest, AResultAClientWouldRefuseToDecodeIsAnsweredAsAFaultNamingTheMember) {
  wire::InvokeRequest small = Call(u"Empties");  // 1000 Empty cells: sent
  // The argument is the number of Empty cells that the member returns. The small call shows that
  // Empties works and that its result can be sent, so the fault of the large one is down to size.
  OneArgument(small, wire::Value::kLongValueFieldNumber, [](wire::PackedArray& a) { a.add_integers(1000); });
  grpc::Status status;
  EXPECT_TRUE(Send(small, &status).has_result()) << status.error_message();
  wire::InvokeRequest large = Call(u"Empties");  // 5 Mi Empty cells in 5 MiB: 80 MiB decoded, over 64 MiB
  // 5 << 20 is 5242880 cells. On the wire each costs one kind byte, but decoded it takes 16 bytes,
  // which gives the 80 MiB.
  OneArgument(large, wire::Value::kLongValueFieldNumber, [](wire::PackedArray& a) { a.add_integers(5 << 20); });
  // The status is taken separately to show that an oversized result is still an ordinary reply:
  // status OK, with the fault inside it.
  const wire::InvokeReply reply = Send(large, &status);
  ASSERT_TRUE(status.ok()) << status.error_message();
  ASSERT_TRUE(reply.has_fault());
  EXPECT_EQ(reply.fault().number(), remote::ErrRemoteTooLarge);
  EXPECT_EQ(remote::DecodeText(reply.fault().source_utf16(), u""), u"dadaz-appserver");
  // The description is searched for a part only, so the rest of its wording may change. What
  // counts is that the caller learns which member gave the result.
  EXPECT_NE(remote::DecodeText(reply.fault().description_utf16(), u"").find(u"the result of Empties"), String::npos);
  ExpectAlive();
}

// Nested arrays travel as bytes inside their parent, so protobuf parses one level at a time and
// the decoder's own depth limit refuses deep nesting, in the reply, and the host keeps serving.
// (The decode budget of requests has tests of its own, beside the retired forms.)
TEST_F(ObjectServiceTest, DeepNestingIsRefusedInTheReply) {
  // Wraps a value as the only element of a new array. The inner message is appended as bytes, and
  // its whole size becomes the one entry of nested_lengths.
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
  // An upper bound of -1 means no elements, so the innermost array is valid without any kinds or
  // payload.
  deep.mutable_packed_array()->add_upper_bounds(-1);
  // Each round adds one level around the last. After 300 rounds there are 301 arrays, the empty
  // one included; the outermost becomes the argument list below, which leaves 300 nested arrays as
  // its single argument.
  for (int i = 0; i < 300; ++i) deep = around(deep);
  wire::InvokeRequest nested = Call(u"Echo");
  *nested.mutable_arguments() = deep.packed_array();

  // The request is held by reference, so nested has to outlive this table.
  const struct {
    const char* name;
    const wire::InvokeRequest& request;
    int32_t number;
  } cases[] = {{"300 nested arrays", nested, remote::ErrRemoteBadMessage}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Passing a status pointer keeps Send from judging the call. The check for OK below then
    // proves that the refusal came from the decoder and not from protobuf or gRPC.
    grpc::Status status;
    const wire::InvokeReply reply = Send(c.request, &status);
    ASSERT_TRUE(status.ok()) << status.error_message();
    ASSERT_TRUE(reply.has_fault());
    EXPECT_EQ(reply.fault().number(), c.number);
    ExpectAlive();
  }
}

// A client that lost the reply may repeat a creation with the same id and gets the first object
// back. The test reads the host's object table directly, because the replies alone could not show
// that a second object was left behind.
TEST_F(ObjectServiceTest, ACreationRepeatedWithItsRequestIdMakesNoSecondObject) {
  ObjectTable& objects = m_Host.Server().Objects();
  // Counts are compared with this start value, since SetUp has already created one object.
  const size_t before = objects.Count();
  const wire::CreateReply first = Create(u"Test.Echo", "id-1");
  const wire::CreateReply repeat = Create(u"Test.Echo", "id-1");
  ASSERT_TRUE(first.has_created() && repeat.has_created());
  EXPECT_FALSE(first.created().repeated());
  // Only the repeat carries the repeated mark; in handle and class name it equals the first reply.
  EXPECT_TRUE(repeat.created().repeated());
  EXPECT_EQ(repeat.created().handle().token(), first.created().handle().token());
  EXPECT_EQ(repeat.created().class_name_utf16(), first.created().class_name_utf16());
  EXPECT_EQ(objects.Count(), before + 1);
  // Another id, or none, is a creation of its own.
  EXPECT_NE(Create(u"Test.Echo", "id-2").created().handle().token(), first.created().handle().token());
  // Without an id nothing links two requests, so even equal ones make two objects.
  EXPECT_NE(Create(u"Test.Echo").created().handle().token(), Create(u"Test.Echo").created().handle().token());
  // One object from id-1, one from id-2 and two from the creations without an id: 1 + 1 + 2 = 4.
  EXPECT_EQ(objects.Count(), before + 4);
  // An id beyond 64 bytes is refused before anything is made.
  EXPECT_TRUE(Create(u"Test.Echo", std::string(64, 'x')).has_created());
  // The 64-character id above is still accepted and makes the fifth object. The one of 65 adds
  // none, so the count below rises by one only.
  EXPECT_EQ(Create(u"Test.Echo", std::string(65, 'x')).fault().number(), remote::ErrRemoteBadMessage);
  EXPECT_EQ(objects.Count(), before + 5);
}

// The order matters: the questions about classes need no object, while the releases at the end use
// up the fixture's object, so ExpectAlive could not be called after them.
TEST_F(ObjectServiceTest, ReleaseAndClassQuestions) {
  wire::HasClassRequest ask;
  // Lower case on purpose: SetUp creates the class as Test.Echo, and program ids are matched
  // without regard to case.
  ask.set_prog_id_utf16(EncodeText(u"test.echo"));
  wire::HasClassReply has;
  {
    // A ClientContext serves a single call, hence the blocks that give each call a new one.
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
    // Both ways of asking must agree: HasClass says no, and Create answers kCantCreate, the number
    // an absent class gives. A client cannot tell from this that the host knows the class.
    ask.set_prog_id_utf16(EncodeText(own));
    grpc::ClientContext context;
    ASSERT_TRUE(m_Stub->HasClass(&context, ask, &has).ok());
    EXPECT_FALSE(has.registered()) << ToUtf8(String(own));
    EXPECT_EQ(Create(own).fault().number(), err::kCantCreate) << ToUtf8(String(own));
  }
  // Sent first with no handle set, which is an invalid request and fails in the status. The same
  // message then gets the handle for the calls below.
  wire::ReleaseRequest release;
  {
    wire::ReleaseReply released;
    grpc::ClientContext context;
    EXPECT_EQ(m_Stub->Release(&context, release, &released).error_code(), grpc::StatusCode::INVALID_ARGUMENT)
        << "a release without a handle";
  }
  *release.mutable_handle() = m_Handle;
  // Releasing twice is no error: the first call reports true, and the second finds nothing to
  // release and reports false, both with an OK status.
  for (bool expected : {true, false}) {
    wire::ReleaseReply released;
    grpc::ClientContext context;
    ASSERT_TRUE(m_Stub->Release(&context, release, &released).ok());
    EXPECT_EQ(released.released(), expected);
  }
  // Afterwards the handle gives the answer for an unknown object, not the one for an object of an
  // earlier run, because the host instance still matches.
  EXPECT_EQ(Send(Call(u"Counter")).fault().number(), remote::ErrRemoteNoObject);
}

}  // namespace
}  // namespace dadaz::appserver

namespace dadaz::appserver {
namespace {

// A program id that names no class is quoted in the log line about its refusal. Whatever it
// contains, the refusal must stay one line of printable text.
TEST(ObjectServiceLines, OutsideTextReachesTheLogWithItsControlCharactersEscaped) {
  InProcessHost host;
  auto stub =
      wire::ObjectHost::NewStub(grpc::CreateChannel(host.Server().Address(), grpc::InsecureChannelCredentials()));
  wire::CreateRequest create;
  // The NUL is added as a separate character, because a String built from a plain literal would
  // end at it. The text also holds an escape, a bell, the control character U+009B and a line
  // break.
  create.set_prog_id_utf16(EncodeText(String(u"Evil\x1B]0;owned\x07\u009B2J\r\nforged line") + u'\0' + u"end"));
  wire::CreateReply created;
  grpc::ClientContext context;
  ASSERT_TRUE(stub->Create(&context, create, &created).ok());
  ASSERT_TRUE(created.has_fault());
  const auto lines = host.Lines();
  // One refusal gives one line. If the CR LF got through, the text after it would look like an
  // entry of its own.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Evil\\x1B]0;owned\\x07\\u009B2J  forged line\\x00end"), std::string::npos) << lines[0];
  // The cast is needed where char is signed: the bytes of UTF-8 text from 0x80 up would otherwise
  // be negative and fail the comparison.
  for (char c : lines[0]) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << lines[0];
}

}  // namespace
}  // namespace dadaz::appserver

namespace dadaz::appserver {
namespace {

// One thread keeps the client's only work slot occupied while the main thread collects 200
// refusals. The number of log lines about them is then held against the time that passed.
TEST(BusyRefusals, AreLoggedAtMostOnceASecondWithTheCountOfThoseLeftOut) {
  ServerOptions options;
  // With a share of one, a single running call fills it, and any further call of the same client
  // is refused at once.
  options.Objects.MaxWorkPerPeer = 1;
  InProcessHost host(options);
  auto stub =
      wire::ObjectHost::NewStub(grpc::CreateChannel(host.Server().Address(), grpc::InsecureChannelCredentials()));
  // Both lambdas expect an OK status even for a refused request, as busy is a fault in the reply.
  // If a creation were refused, the returned handle would be empty.
  auto create = [&] {
    wire::CreateRequest request;
    request.set_prog_id_utf16(EncodeText(u"Test.Echo"));
    wire::CreateReply reply;
    grpc::ClientContext context;
    EXPECT_TRUE(stub->Create(&context, request, &reply).ok());
    return reply.created().handle();
  };
  auto invoke = [&](const wire::ObjectHandle& handle, const String& member, int32_t argument) {
    wire::InvokeRequest request;
    *request.mutable_handle() = handle;
    request.set_member_utf16(EncodeText(member));
    request.set_kind(wire::METHOD);
    remote::EncodeArguments(std::vector<Variant>{Variant(argument)}, *request.mutable_arguments(), member);
    wire::InvokeReply reply;
    grpc::ClientContext context;
    EXPECT_TRUE(stub->Invoke(&context, request, &reply).ok());
    return reply;
  };
  // Two objects, so that the calls of the main thread do not wait behind Hold in the same
  // apartment; what stands in their way is the client's share.
  const wire::ObjectHandle holder = create();
  const wire::ObjectHandle other = create();
  // Taken before the first call that can be refused, so the measured time covers all refusals that
  // the main thread counts.
  const auto start = std::chrono::steady_clock::now();
  // The client's whole share, asked again while another call of the client holds it.
  std::thread hold([&] {
    // The main thread may be inside Echo just now and have the slot, in which case Hold is the
    // call refused as busy. It is repeated until it gets in or fails for another reason.
    for (;;) {
      const wire::InvokeReply reply = invoke(holder, u"Hold", 2000);
      if (!reply.has_fault() || reply.fault().number() != remote::ErrRemoteHostBusy) return;
    }
  });
  int busy = 0;
  // The upper limit lets the test end with a clear failure if no call is ever refused. Calls that
  // succeed before Hold has the slot are simply not counted.
  for (int i = 0; i < 100000 && busy < 200; ++i) {
    const wire::InvokeReply reply = invoke(other, u"Echo", 1);
    if (reply.has_fault() && reply.fault().number() == remote::ErrRemoteHostBusy) ++busy;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Joined before the ASSERT: returning from the test with a thread still joinable would end the
  // whole process.
  hold.join();
  ASSERT_EQ(busy, 200) << "the client's second call was never refused as busy";
  size_t lines = 0;
  // Only lines with this error number are counted, so other entries in the log do not disturb the
  // result.
  for (const std::string& line : host.Lines()) lines += line.find("0x8004500B") != std::string::npos ? 1 : 0;
  EXPECT_GE(lines, 1u);
  // The first line may come at once and then one more for each second. After 2.5 seconds the limit
  // is 3.5, so 3 lines pass and 4 do not.
  EXPECT_LE(static_cast<double>(lines), seconds + 1) << "more than one line a second about busy refusals";
}

// A certificate authority, a server certificate for 127.0.0.1 and client certificates, made by
// openssl in a scratch directory.
class ClientCertificates : public ::testing::Test {
 protected:
  // Certificates for the server, alice and balancer are signed by ca.pem; mallory's is signed by a
  // second authority that the host is never told about. The common names matter, as the tests
  // expect them back as identities.
  void SetUp() override {
    const std::string d = m_Dir.Path();
    // The subjectAltName entry is needed because clients connect to an IP address, which TLS
    // checks against that extension. The option -nodes leaves the keys without a passphrase, so
    // they can be passed to gRPC as read. Each step depends on the one before, and && stops at the
    // first failure.
    const std::string script =
        "cd " + d +
        " && "
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=test-ca -keyout ca.key -out ca.pem && "
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=other-ca -keyout other.key -out other.pem && "
        "printf 'subjectAltName=IP:127.0.0.1\\n' > server.ext && "
        "openssl req -newkey rsa:2048 -nodes -subj /CN=localhost -keyout server.key -out server.csr && "
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 1 -extfile server.ext "
        "-out server.pem && "
        "openssl req -newkey rsa:2048 -nodes -subj /CN=alice -keyout alice.key -out alice.csr && "
        "openssl x509 -req -in alice.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 1 -out alice.pem && "
        "openssl req -newkey rsa:2048 -nodes -subj /CN=balancer -keyout balancer.key -out balancer.csr && "
        "openssl x509 -req -in balancer.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 1 -out balancer.pem && "
        "openssl req -newkey rsa:2048 -nodes -subj /CN=mallory -keyout mallory.key -out mallory.csr && "
        "openssl x509 -req -in mallory.csr -CA other.pem -CAkey other.key -CAcreateserial -days 1 -out mallory.pem";
    // The parentheses run the chain in a subshell, so the redirection covers the output of all its
    // commands and not just that of the last.
    ASSERT_EQ(std::system(("(" + script + ") >/dev/null 2>&1").c_str()), 0)
        << "openssl could not make the certificates";
  }

  // A file that cannot be opened gives an empty string, not an error; a mistyped name shows up
  // later as a failed TLS call.
  std::string Read(const std::string& name) {
    std::ifstream in(m_Dir.Path() + "/" + name);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Creates Test.Echo over TLS, presenting the client certificate name (none for ""), and asks it
  // for the peer identity it sees; std::nullopt when the call does not get through.
  std::optional<std::string> PeerSeenBy(const std::string& address, const std::string& name,
                                        const std::multimap<std::string, std::string>& metadata = {},
                                        const char16_t* member = u"Peer") {
    // The root certificate lets the client check the server; key and chain are added only when a
    // name is given. With an empty name the client still speaks TLS but has no certificate to
    // present.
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
    // Creating a channel does not connect, so a refused handshake first shows in this call. The
    // deadline limits how long the test waits for it.
    context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(5));
    for (const auto& [key, value] : metadata) context.AddMetadata(key, value);
    if (!stub->Create(&context, create, &created).ok() || !created.has_created()) return std::nullopt;
    wire::InvokeRequest invoke;
    *invoke.mutable_handle() = created.created().handle();
    invoke.set_member_utf16(EncodeText(member));
    invoke.set_kind(wire::METHOD);
    wire::InvokeReply reply;
    grpc::ClientContext call;
    // The host judges each call by its own metadata, so the headers of the creation have to be
    // sent again.
    for (const auto& [key, value] : metadata) call.AddMetadata(key, value);
    if (!stub->Invoke(&call, invoke, &reply).ok() || !reply.has_result()) return std::nullopt;
    // An empty string and std::nullopt differ here: the first means that the call got through and
    // the object saw no identity.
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
  // The identity is the common name of the certificate's subject, CN=alice in SetUp.
  EXPECT_EQ(PeerSeenBy(host.Server().Address(), "alice"), std::optional<std::string>("alice"));
  EXPECT_EQ(PeerSeenBy(host.Server().Address(), ""), std::nullopt) << "no client certificate";
  EXPECT_EQ(PeerSeenBy(host.Server().Address(), "mallory"), std::nullopt) << "a certificate of another CA";

  options.TlsClientCaFile.clear();  // TLS without client certificates: no identity
  // The server's own certificate is still in use, so this client connects over TLS as before; only
  // the demand for a client certificate is gone.
  InProcessHost open(options);
  EXPECT_EQ(PeerSeenBy(open.Server().Address(), ""), std::optional<std::string>(""));
}

TEST_F(ClientCertificates, ABalancerTrustedByItsCertificateNamesItsClientAndNoOneElseDoes) {
  ServerOptions options;
  options.TlsCertFile = m_Dir.Path() + "/server.pem";
  options.TlsKeyFile = m_Dir.Path() + "/server.key";
  options.TlsClientCaFile = m_Dir.Path() + "/ca.pem";
  options.TrustedProxyNetworks = {"balancer"};
  InProcessHost host(options);
  const std::string at = host.Server().Address();
  // The same claims are sent by the balancer and by alice. Only the certificate differs, so the
  // different results show what the host goes by.
  const std::multimap<std::string, std::string> claims = {{"x-forwarded-for", "192.0.2.5"},
                                                          {"dadaz-client-identity", "bob"}};
  const std::multimap<std::string, std::string> addressOnly = {{"x-forwarded-for", "192.0.2.5"}};
  // Headers points to the maps above and a null pointer is not allowed for. A forwarded address is
  // reported with port 0, as the header names none, while a direct connection shows its real port,
  // which the pattern requires to start with a nonzero digit.
  const struct {
    const char* What;
    const char* Certificate;
    const std::multimap<std::string, std::string>* Headers;
    const char16_t* Member;
    std::string Expected;  // a regular expression
  } cases[] = {
      {"the balancer's client identity", "balancer", &claims, u"Peer", "^bob$"},
      {"the balancer's client address", "balancer", &claims, u"Address", "^ipv4:192\\.0\\.2\\.5:0$"},
      {"no identity forwarded: none, not the balancer's", "balancer", &addressOnly, u"Peer", "^$"},
      {"a client's own claim of identity", "alice", &claims, u"Peer", "^alice$"},
      {"a client's own claim of address", "alice", &claims, u"Address", "^ipv4:127\\.0\\.0\\.1:[1-9][0-9]*$"},
  };
  for (const auto& c : cases) {
    const std::optional<std::string> seen = PeerSeenBy(at, c.Certificate, *c.Headers, c.Member);
    ASSERT_TRUE(seen) << c.What;
    EXPECT_TRUE(std::regex_match(*seen, std::regex(c.Expected))) << c.What << ": " << *seen;
  }

  options.TlsClientCaFile.clear();  // an identity cannot be trusted without client certificates
  // The list of trusted proxies still names the balancer, so the host has to reject the
  // combination at construction and not start without the check.
  EXPECT_THROW(InProcessHost{options}, std::runtime_error);
}

// Here the client is the library itself, which takes its TLS files from environment variables. The
// four cases cover a good pair, a key with too open a mode, half a pair and no pair at all.
TEST_F(ClientCertificates, TheLibraryPresentsTheCertificateOfItsEnvironmentWithAPrivateKeyOnly) {
  ServerOptions options;
  options.TlsCertFile = m_Dir.Path() + "/server.pem";
  options.TlsKeyFile = m_Dir.Path() + "/server.key";
  options.TlsClientCaFile = m_Dir.Path() + "/ca.pem";
  InProcessHost host(options);
  const String hostString = FromUtf8("grpcs://" + host.Server().Address());
  const std::string d = m_Dir.Path() + "/";
  // The mode is set outright, because the one that openssl leaves depends on the tool and the
  // umask.
  ASSERT_EQ(::chmod((d + "alice.key").c_str(), 0600), 0);
  // The copy has the same contents as alice.key, so its mode is the only thing that can make the
  // library refuse it.
  ASSERT_EQ(std::system(("cp " + d + "alice.key " + d + "open.key && chmod 644 " + d + "open.key").c_str()), 0);
  const struct {
    const char* What;
    std::optional<std::string> Cert, Key;
    std::string Expected;  // the identity seen, or a part of the error's description
  } cases[] = {
      {"a key of mode 0600", d + "alice.pem", d + "alice.key", "alice"},
      {"a key others may read", d + "alice.pem", d + "open.key", "has mode 0644"},
      {"a certificate without its key", d + "alice.pem", std::nullopt, "needs both"},
      {"no certificate, to a host that requires one", std::nullopt, std::nullopt, "creating Test.Echo"},
  };
  for (const auto& c : cases) {
    dadaz::testing::ScopedEnv env;
    // All three variables are set in each case, std::nullopt included, so none runs with a value
    // meant for another.
    env.Set("DADAZ_TLS_CA_FILE", d + "ca.pem");
    env.Set("DADAZ_TLS_CERT_FILE", c.Cert);
    env.Set("DADAZ_TLS_KEY_FILE", c.Key);
    std::string seen;
    // A success and an error both end up in seen, which lets one check serve all cases. A call
    // that wrongly succeeds leaves "alice" there, which contains none of the error texts expected.
    try {
      auto object = remote::RemoteObject::Create(remote::Connection::Open(hostString), u"Test.Echo", {});
      std::vector<Variant> none;
      seen = ToUtf8(object->Invoke(u"Peer", CallKind::Method, none).AsString());
    } catch (const ErrorInfo& e) {
      seen = ToUtf8(e.Description());
    }
    EXPECT_NE(seen.find(c.Expected), std::string::npos) << c.What << ": " << seen;
  }
}

// A caller behind a balancer: what address the objects see, and what the per-client quota counts.
class ForwardedFor : public ::testing::Test {
 protected:
  // Creates Test.Echo with the given x-forwarded-for headers and asks it for the caller's
  // address; the object's creation fault text when it is refused.
  static std::string AddressSeen(const std::string& address, const std::vector<std::string>& forwardedFor) {
    // No TLS here, so the caller has no certificate identity and the host can go by addresses
    // alone.
    auto stub = wire::ObjectHost::NewStub(grpc::CreateChannel(address, grpc::InsecureChannelCredentials()));
    wire::CreateRequest create;
    create.set_prog_id_utf16(EncodeText(u"Test.Echo"));
    wire::CreateReply created;
    grpc::ClientContext context;
    // Each value is added as a header of its own, in the order given. The tests rely on that
    // order, since the last entry is the one that counts.
    for (const std::string& value : forwardedFor) context.AddMetadata("x-forwarded-for", value);
    if (!stub->Create(&context, create, &created).ok()) return "transport failure";
    if (!created.has_created())
      return "refused: " + ToUtf8(remote::DecodeText(created.fault().description_utf16(), u""));
    wire::InvokeRequest invoke;
    *invoke.mutable_handle() = created.created().handle();
    invoke.set_member_utf16(EncodeText(u"Address"));
    invoke.set_kind(wire::METHOD);
    wire::InvokeReply reply;
    grpc::ClientContext call;
    // Sent again with the call, because the address that Address reports comes from this call's
    // metadata and not from the creation.
    for (const std::string& value : forwardedFor) call.AddMetadata("x-forwarded-for", value);
    if (!stub->Invoke(&call, invoke, &reply).ok() || !reply.has_result()) return "call failed";
    return ToUtf8(remote::DecodeValue(reply.result().value()).AsString());
  }
};

// The same headers go to three hosts that differ only in whom they trust: the loopback network the
// test connects from, nobody, and networks that do not include the test.
TEST_F(ForwardedFor, IsBelievedFromATrustedBalancerOnly) {
  ServerOptions trusting;
  trusting.TrustedProxyNetworks = {"127.0.0.0/8"};
  InProcessHost behind(trusting);
  InProcessHost direct;
  ServerOptions elsewhere;
  elsewhere.TrustedProxyNetworks = {"10.0.0.0/8", "::1"};
  InProcessHost other(elsewhere);
  // The real address of the connection. Its port is never 0, so it cannot be mistaken for a
  // forwarded address, which ends in ":0".
  const std::string direct_peer = "^ipv4:127\\.0\\.0\\.1:[1-9][0-9]*$";
  struct Case {
    const char* Name;
    InProcessHost* Host;
    std::vector<std::string> Headers;
    std::string Expected;  // a regular expression
  } cases[] = {
      {"trusted balancer", &behind, {"192.0.2.5"}, "^ipv4:192\\.0\\.2\\.5:0$"},
      {"trusted, client's own header first", &behind, {"203.0.113.1", "192.0.2.5"}, "^ipv4:192\\.0\\.2\\.5:0$"},
      {"trusted, IPv6 client", &behind, {"2001:db8::7"}, "^ipv6:\\[2001:db8::7\\]:0$"},
      {"trusted, malformed", &behind, {"192.0.2.5; DROP"}, direct_peer},
      {"trusted, no header", &behind, {}, direct_peer},
      {"no balancer trusted", &direct, {"192.0.2.5"}, direct_peer},
      {"peer not among the trusted", &other, {"192.0.2.5"}, direct_peer},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(AddressSeen(c.Host->Server().Address(), c.Headers), ::testing::MatchesRegex(c.Expected)) << c.Name;
  }
}

TEST_F(ForwardedFor, GivesEachClientBehindTheBalancerItsOwnQuota) {
  ServerOptions options;
  options.TrustedProxyNetworks = {"127.0.0.1"};
  // With a quota of one, a single creation fills it. AddressSeen never releases its object, so
  // each successful call below uses up the quota of the address it names.
  options.Objects.MaxObjectsPerPeer = 1;
  InProcessHost host(options);
  const std::string address = host.Server().Address();
  // All these calls come from 127.0.0.1. If the quota went by the connection, the second client
  // would already be refused.
  EXPECT_EQ(AddressSeen(address, {"192.0.2.1"}), "ipv4:192.0.2.1:0");
  EXPECT_EQ(AddressSeen(address, {"192.0.2.2"}), "ipv4:192.0.2.2:0") << "another client is not refused";
  EXPECT_THAT(AddressSeen(address, {"192.0.2.1"}), ::testing::StartsWith("refused: ")) << "the first is at its quota";
  EXPECT_THAT(AddressSeen(address, {"192.0.2.2, 192.0.2.3"}), ::testing::StartsWith("ipv4:192.0.2.3"))
      << "a client naming another in its own header is keyed on the balancer's entry";
}

TEST(ForwardedForOptions, ABadTrustedProxyStopsTheHost) {
  ServerOptions options;
  // Port 0 lets the system choose a free one, so the listening address gives the constructor no
  // reason to throw.
  options.Listen = "127.0.0.1:0";
  // An IPv4 prefix has at most 32 bits, so /33 cannot be parsed. The constructor must throw and
  // not skip the entry.
  options.TrustedProxyNetworks = {"10.0.0.0/33"};
  EXPECT_THROW(AppServer{options}, std::runtime_error);
}

}  // namespace
}  // namespace dadaz::appserver
