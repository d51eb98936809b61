// One server call with a 10-parameter packet through the data-space gateway over loopback, against
// a bare gRPC unary call that carries the same number of bytes each way, in the same run; and
// calls per second with 16 concurrent clients.
#include <benchmark/benchmark.h>
#include <grpcpp/grpcpp.h>

#include <memory>
#include <mutex>

#include "appserver/app_server.h"
#include "bench_echo.grpc.pb.h"
#include "dadaz/common/convert.h"
#include "dadaz/packet/pack.h"
#include "dadaz/remote/remote_object.h"
#include "dadaz/remote/wire_codec.h"
#include "dadaz/services/class_registry.h"

namespace {

using namespace dadaz;

// A server object that reads the ten parameters of its request and answers ten values.
class Orders : public Object {
 public:
  String ClassName() const override { return u"Orders"; }
  // The member name and call kind are ignored, so "Process" and any other method name run this
  // same code. The request must be the first argument, since at(0) throws when there is none.
  Variant Invoke(const String&, CallKind, std::vector<Variant>& args) override {
    Pack pack;
    pack.InParam(args.at(0));
    for (int i = 0; i < 10; ++i) {
      // Builds the name from a single digit: i = 3 gives u'0' + 3, hence "P3". This holds for 0 to
      // 9 only, and the names must match those that Request sets.
      const String name{u'P', static_cast<char16_t>(u'0' + i)};
      pack.SendOutParam(name, pack.GetInParam(name));
    }
    return pack.OutParam();
  }
};

// The thread number travels as P1, so concurrent clients send different packets, while the other
// nine values stay fixed and mix text, numbers, a flag, a currency and a date.
Variant Request(int thread) {
  Pack p;
  p.ClearOutParam(Variant(u"ERP1!{3F2504E0-4F89-11D3-9A0C-0305E82C3301}"));
  p.SendOutParam(u"P0", Variant(u"VerifyUserID"));
  p.SendOutParam(u"P1", Variant(int32_t{thread}));
  p.SendOutParam(u"P2", Variant(u"alice"));
  p.SendOutParam(u"P3", Variant(Currency::FromScaled(1234500)));
  p.SendOutParam(u"P4", Variant(3.25));
  p.SendOutParam(u"P5", Variant(true));
  p.SendOutParam(u"P6", Variant(Date::FromSerial(45000.5)));
  p.SendOutParam(u"P7", Variant(u"host01"));
  p.SendOutParam(u"P8", Variant(int16_t{7}));
  p.SendOutParam(u"P9", Variant(u"a longer text value of about forty chars"));
  return p.OutParam();
}

// A payload that makes a Blob message exactly `messageBytes` long (tag, length, payload).
std::string Payload(size_t messageBytes, char fill) {
  // Searches downward because the length prefix itself grows with the payload. With a one-byte
  // tag, a target of 300 tries 300 (303 bytes in all), 299, 298, and stops at 297: 1 + 2 + 297 =
  // 300.
  for (size_t n = messageBytes; n > 0; --n) {
    dadaz::bench::Blob blob;
    blob.set_payload(std::string(n, fill));
    if (blob.ByteSizeLong() == messageBytes) return blob.payload();
  }
  // Reached when no payload length gives the exact total, as for a target of 0, where the loop
  // never runs.
  return std::string();
}

class Baseline final : public dadaz::bench::Echo::CallbackService {
 public:
  // The reply text is sized once here, so the search in Payload stays out of the timed calls.
  explicit Baseline(size_t replyBytes) : m_Reply(Payload(replyBytes, 'r')) {}
  grpc::ServerUnaryReactor* Echo(grpc::CallbackServerContext* context, const dadaz::bench::Blob*,
                                 dadaz::bench::Blob* reply) override {
    // The reply has to be filled before Finish, which hands it to gRPC for sending.
    reply->set_payload(m_Reply);
    auto* reactor = context->DefaultReactor();
    reactor->Finish(grpc::Status::OK);
    return reactor;
  }

 private:
  std::string m_Reply;
};

// Everything the benchmarks share, made once.
struct World {
  std::unique_ptr<appserver::AppServer> host;
  String hostString;
  size_t requestBytes = 0;
  size_t replyBytes = 0;
  std::unique_ptr<Baseline> baseline;
  std::unique_ptr<grpc::Server> baselineServer;
  std::shared_ptr<grpc::Channel> baselineChannel;

  World() {
    RegisterClass(u"Bench.Orders", [] { return std::make_shared<Orders>(); });
    appserver::ServerOptions options;
    options.Listen = "127.0.0.1:0";
    host = std::make_unique<appserver::AppServer>(options);
    hostString = FromUtf8("grpc://" + host->Address());
    // The bytes one call of the gateway's object puts on the wire, each way.
    wire::InvokeRequest request;
    // This message is only measured, not sent, so the handle needs plausible field sizes rather
    // than a real object behind it.
    request.mutable_handle()->set_host_instance(1);
    request.mutable_handle()->set_token(std::string(16, 't'));
    remote::EncodeText(u"Process", *request.mutable_member_utf16());
    request.set_kind(wire::METHOD);
    const Variant packet = Request(0);
    remote::EncodeArguments({&packet, 1}, *request.mutable_arguments(), u"Process");
    requestBytes = request.ByteSizeLong();
    // Calls Orders directly to get the reply packet, so its size is known before Baseline is built
    // with it.
    std::vector<Variant> args{Request(0)};
    wire::InvokeReply reply;
    remote::EncodeValue(Orders().Invoke(u"Process", CallKind::Method, args), *reply.mutable_result()->mutable_value(),
                        u"reply");
    replyBytes = reply.ByteSizeLong();

    baseline = std::make_unique<Baseline>(replyBytes);
    grpc::ServerBuilder builder;
    int port = 0;
    builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port);
    builder.RegisterService(baseline.get());
    // Port 0 lets the system pick a free port; BuildAndStart writes the choice into port, so the
    // channel can be created only afterwards.
    baselineServer = builder.BuildAndStart();
    baselineChannel = grpc::CreateChannel("127.0.0.1:" + std::to_string(port), grpc::InsecureChannelCredentials());
  }
};

World& TheWorld() {
  // Initialization of a local static is thread-safe: when 16 threads arrive together, one builds
  // the World and the others wait.
  static World* world = new World;  // lives to the end of the process, as its servers serve
  return *world;
}

ObjectRef NewOrders() {
  ObjectRef gateway = CreateObject(u"RDS.DataSpace");
  CallByName(gateway, u"InternetTimeout", CallKind::PropertyLet, {Variant(int16_t{0})});
  // Evaluating TheWorld() for the argument registers Bench.Orders and starts the host before the
  // call is made.
  return CallByName(gateway, u"CreateObject", CallKind::Method, {Variant(u"Bench.Orders"), Variant(TheWorld().hostString)})
      .AsObject();
}

void BM_GatewayCall10Params(benchmark::State& state) {
  ObjectRef orders = NewOrders();
  // Each thread builds its own object and packet ahead of the loop, leaving only the call and the
  // reading of its reply to be timed.
  const Variant request = Request(state.thread_index());
  Pack reply;
  for (auto _ : state) {
    reply.InParam(CallByName(orders, u"Process", CallKind::Method, {request}));
    benchmark::DoNotOptimize(reply.ErrCode());
  }
  state.SetItemsProcessed(state.iterations());
  // Counters are summed over threads; kAvgThreads divides by their number, so 16 clients still
  // show the size of one call.
  state.counters["request_bytes"] = benchmark::Counter(static_cast<double>(TheWorld().requestBytes), benchmark::Counter::kAvgThreads);
  state.counters["reply_bytes"] = benchmark::Counter(static_cast<double>(TheWorld().replyBytes), benchmark::Counter::kAvgThreads);
}

void BM_BareGrpcUnarySameBytes(benchmark::State& state) {
  World& world = TheWorld();
  auto stub = dadaz::bench::Echo::NewStub(world.baselineChannel);
  dadaz::bench::Blob request;
  request.set_payload(Payload(world.requestBytes, 'q'));
  dadaz::bench::Blob reply;
  for (auto _ : state) {
    // A ClientContext serves a single call, so each iteration needs a new one.
    grpc::ClientContext context;
    grpc::Status status = stub->Echo(&context, request, &reply);
    if (!status.ok()) state.SkipWithError(status.error_message().c_str());
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["request_bytes"] = benchmark::Counter(static_cast<double>(request.ByteSizeLong()), benchmark::Counter::kAvgThreads);
  state.counters["reply_bytes"] = benchmark::Counter(static_cast<double>(reply.ByteSizeLong()), benchmark::Counter::kAvgThreads);
}

// Wall time is the measure because a client mostly waits for the server, which its own CPU time
// would not show.
BENCHMARK(BM_GatewayCall10Params)->UseRealTime();
BENCHMARK(BM_BareGrpcUnarySameBytes)->UseRealTime();
BENCHMARK(BM_GatewayCall10Params)->Threads(16)->UseRealTime();
BENCHMARK(BM_BareGrpcUnarySameBytes)->Threads(16)->UseRealTime();

}  // namespace
