// The host's side of the wire contract, sent straight to its service: the retired per-element
// forms and fields unknown inside values are refused, fields unknown around values are ignored,
// and a request's values are held to the decode budget that --decode-ratio sets.
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "appserver/testing/in_process_host.h"
#include "dadaz/common/array.h"
#include "dadaz/common/convert.h"
#include "dadaz/remote/remote_errors.h"
#include "dadaz/remote/wire_codec.h"
#include "dadaz_remote.grpc.pb.h"

namespace dadaz::appserver {
namespace {

using remote::EncodeText;
using testing::InProcessHost;

// One Test.Echo object on a host of its own, called with raw requests.
class WireContract {
 public:
  explicit WireContract(ServerOptions options = {}) : m_Host(std::move(options)) {
    grpc::ChannelArguments arguments;
    arguments.SetMaxReceiveMessageSize(-1);
    m_Stub = wire::ObjectHost::NewStub(
        grpc::CreateCustomChannel(m_Host.Server().Address(), grpc::InsecureChannelCredentials(), arguments));
    wire::CreateRequest create;
    create.set_prog_id_utf16(EncodeText(u"Test.Echo"));
    wire::CreateReply created;
    grpc::ClientContext context;
    EXPECT_TRUE(m_Stub->Create(&context, create, &created).ok());
    m_Handle = created.created().handle();
    m_CreateForms = created.reads_forms();
  }
  // Releases the object, so that the host's stop has nothing to wait for.
  ~WireContract() {
    wire::ReleaseRequest release;
    *release.mutable_handle() = m_Handle;
    wire::ReleaseReply released;
    grpc::ClientContext context;
    EXPECT_TRUE(m_Stub->Release(&context, release, &released).ok());
  }
  WireContract(const WireContract&) = delete;
  WireContract& operator=(const WireContract&) = delete;

  // A call of Echo (or of member); extra: raw bytes appended to the serialized request (fields of any number).
  wire::InvokeRequest Echo(const wire::PackedArray& arguments, const std::string& extra = {},
                           const String& member = u"Echo") const {
    wire::InvokeRequest r;
    *r.mutable_handle() = m_Handle;
    r.set_member_utf16(EncodeText(member));
    r.set_kind(wire::METHOD);
    *r.mutable_arguments() = arguments;
    wire::InvokeRequest withExtra;
    EXPECT_TRUE(withExtra.ParseFromString(r.SerializeAsString() + extra));
    return withExtra;
  }

  // The value forms the host's answer to the creation said it reads.
  uint32_t CreateForms() const { return m_CreateForms; }

  wire::InvokeReply Send(const wire::InvokeRequest& request) const {
    wire::InvokeReply reply;
    grpc::ClientContext context;
    const grpc::Status status = m_Stub->Invoke(&context, request, &reply);
    EXPECT_TRUE(status.ok()) << status.error_message();
    return reply;
  }

 private:
  InProcessHost m_Host;
  std::unique_ptr<wire::ObjectHost::Stub> m_Stub;
  wire::ObjectHandle m_Handle;
  uint32_t m_CreateForms = 0;
};

wire::PackedArray Arguments(std::initializer_list<Variant> args) {
  wire::PackedArray out;
  const std::vector<Variant> list(args);
  remote::EncodeArguments(list, out, u"Echo");
  return out;
}

String FaultText(const wire::InvokeReply& reply) {
  return remote::DecodeText(reply.fault().description_utf16(), u"the description");
}

TEST(HostWireContract, RetiredFormsAndUnknownValueFieldsAreRefusedUnknownCallFieldsIgnored) {
  const WireContract host;
  // A one-cell argument vector whose nested Value carries extra after its own bytes.
  auto nestedWith = [](const std::string& extra) {
    wire::Value inner;
    inner.mutable_packed_array()->add_upper_bounds(-1);
    const std::string bytes = inner.SerializeAsString() + extra;
    wire::PackedArray a;
    a.add_upper_bounds(0);
    a.set_kinds(std::string(1, static_cast<char>(wire::Value::kPackedArrayFieldNumber)));
    a.set_nested(bytes);
    a.add_nested_lengths(static_cast<uint32_t>(bytes.size()));
    return a;
  };
  const std::string field4("\x22\x02\x08\x01", 4);   // InvokeRequest field 4: one Empty argument
  const std::string field15("\x7a\x02\x08\x01", 4);  // Value field 15
  const std::string field99("\x98\x06\x01", 3);      // an unknown varint field 99
  const struct {
    const char* name;
    wire::InvokeRequest request;
    const char16_t* refusal;  // nullptr: the call succeeds
  } cases[] = {
      {"field 4 alone", host.Echo(wire::PackedArray(), field4), u"(InvokeRequest field 4) is retired"},
      {"field 4 beside valid arguments", host.Echo(Arguments({Variant(int32_t{7})}), field4),
       u"(InvokeRequest field 4) is retired"},
      {"field 15 inside an argument", host.Echo(nestedWith(field15)), u"(Value field 15) is retired"},
      {"unknown field inside an argument", host.Echo(nestedWith(field99)), u"a value carries field 99"},
      {"unknown field of the argument vector",
       [&] {
         wire::PackedArray a = Arguments({Variant(int32_t{7})});
         wire::PackedArray withExtra;
         EXPECT_TRUE(withExtra.ParseFromString(a.SerializeAsString() + std::string("\xa0\x01\x01", 3)));
         return host.Echo(withExtra);
       }(),
       u"an array carries field 20"},
      {"unknown field of the request", host.Echo(Arguments({Variant(int32_t{7})}), field99), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const wire::InvokeReply reply = host.Send(c.request);
    if (c.refusal == nullptr) {
      ASSERT_TRUE(reply.has_result());
      EXPECT_EQ(reply.result().value().long_value(), 7);
      continue;
    }
    ASSERT_TRUE(reply.has_fault());
    EXPECT_EQ(reply.fault().number(), remote::ErrRemoteBadMessage);
    EXPECT_NE(FaultText(reply).find(c.refusal), String::npos) << ToUtf8(FaultText(reply));
  }
}

// A client of an older version refuses the compact forms as unknown fields: the host answers in
// them only a request that says it reads them, and reads both forms in every request.
TEST(HostWireContract, CompactAnswersOnlyToARequestThatReadsThem) {
  const WireContract host;
  EXPECT_EQ(host.CreateForms(), uint32_t{remote::kCompactArrays});
  Array rows = Array::Matrix(1, 9);
  for (int32_t j = 0; j < 10; ++j) {
    rows(0, j) = Variant(j);
    rows(1, j) = Variant(u"row \xE9");
  }
  const std::vector<Variant> args = {Variant(rows)};
  for (const uint32_t argumentForms : {uint32_t{remote::kClassicForms}, uint32_t{remote::kCompactArrays}}) {
    for (const bool marked : {false, true}) {
      SCOPED_TRACE(std::string(argumentForms == remote::kClassicForms ? "classic" : "compact") + " arguments, " +
                   (marked ? "a request that reads the compact forms" : "a request of an older client"));
      wire::PackedArray arguments;
      remote::EncodeArguments(args, arguments, u"Echo", argumentForms);
      wire::InvokeRequest request = host.Echo(arguments);
      if (marked) request.set_reads_forms(remote::kCompactArrays);
      const wire::InvokeReply reply = host.Send(request);
      ASSERT_TRUE(reply.has_result()) << ToUtf8(FaultText(reply));
      EXPECT_EQ(reply.reads_forms(), uint32_t{remote::kCompactArrays});
      const wire::PackedArray& result = reply.result().value().packed_array();
      EXPECT_EQ(result.kind_pattern().empty(), !marked);
      EXPECT_EQ(result.texts_latin1().empty(), !marked);
      EXPECT_EQ(result.kinds().empty(), marked);
      EXPECT_EQ(result.texts_utf16().empty(), marked);
      const Variant back = remote::DecodeValue(reply.result().value());
      EXPECT_EQ(back.AsArray()(1, 9).AsString(), u"row \xE9");
      EXPECT_EQ(back.AsArray()(0, 9).AsLong(), 9);
    }
  }
}

// Five Mi Empty cells: a 5 MiB request whose cells take 80 MiB decoded. The default ratio lets it
// through; a host set to ratio 8 refuses it at the floor of 64 MiB, naming the budget, the
// request's size and its option.
TEST(HostWireContract, TheDecodeRatioOfTheHostBoundsARequest) {
  constexpr int32_t kCells = 5 << 20;
  wire::Value cells;
  cells.mutable_packed_array()->add_upper_bounds(kCells - 1);
  cells.mutable_packed_array()->set_kinds(std::string(kCells, static_cast<char>(wire::Value::kEmptyFieldNumber)));
  wire::PackedArray args;
  args.add_upper_bounds(0);
  args.set_kinds(std::string(1, static_cast<char>(wire::Value::kPackedArrayFieldNumber)));
  args.set_nested(cells.SerializeAsString());
  args.add_nested_lengths(static_cast<uint32_t>(args.nested().size()));
  {
    // Counter ignores its arguments, so only the request is large.
    const WireContract host;
    const wire::InvokeReply reply = host.Send(host.Echo(args, {}, u"Counter"));
    ASSERT_TRUE(reply.has_result()) << ToUtf8(FaultText(reply));
  }
  {
    ServerOptions options;
    options.DecodeRatio = 8;
    const WireContract host(options);
    const wire::InvokeRequest request = host.Echo(args, {}, u"Counter");
    const wire::InvokeReply reply = host.Send(request);
    ASSERT_TRUE(reply.has_fault());
    EXPECT_EQ(reply.fault().number(), remote::ErrRemoteTooLarge);
    const std::string text = ToUtf8(FaultText(reply));
    for (const std::string& part : {std::string("more than 67108864 bytes"),
                                    "a message of " + std::to_string(request.ByteSizeLong()) + " bytes (8 times",
                                    std::string("--decode-ratio")}) {
      EXPECT_NE(text.find(part), std::string::npos) << text;
    }
  }
}

}  // namespace
}  // namespace dadaz::appserver
