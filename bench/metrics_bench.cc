// The cost of a host's figures, in the same run:
//   - a call on a kept object through gRPC with the figures on, against the same call on a host
//     that keeps none, interleaved block by block (the ratio is the on_over_off counter);
//   - one update of the figures alone;
//   - a scrape of /metrics over HTTP with 256, 1,024 and 4,096 live objects (its size in bytes,
//     and the growth exponent), against the census of the objects it includes.
#include <benchmark/benchmark.h>
#include <grpcpp/grpcpp.h>
#include <httplib.h>

#include <chrono>
#include <memory>
#include <vector>

#include "appserver/app_server.h"
#include "appserver/metrics/host_metrics.h"
#include "appserver/metrics/metrics_server.h"
#include "bench/growth.h"
#include "dadaz/remote/wire_codec.h"
#include "dadaz/services/class_registry.h"
#include "dadaz_remote.grpc.pb.h"

namespace {

using namespace dadaz;
using appserver::AppServer;
using appserver::ServerOptions;

// A member that does almost nothing, so that the call's own path is what is measured.
class Tiny : public Object {
 public:
  String ClassName() const override { return u"Tiny"; }
  Variant Invoke(const String&, CallKind, std::vector<Variant>&) override { return Variant(int32_t{1}); }
};

std::unique_ptr<AppServer> StartHost(bool figures, size_t maxObjects = 8192) {
  RegisterClass(u"Bench.Tiny", [] { return std::make_shared<Tiny>(); });
  ServerOptions o;
  o.Listen = "127.0.0.1:0";
  o.Log = nullptr;
  o.Objects.MaxObjects = maxObjects;
  o.Objects.MaxObjectsPerPeer = maxObjects;
  o.Objects.Lease = std::chrono::milliseconds(0);
  if (figures) o.Metrics = std::make_shared<appserver::metrics::HostMetrics>();
  return std::make_unique<AppServer>(std::move(o));
}

class Caller {
 public:
  explicit Caller(const AppServer& server)
      : m_Stub(wire::ObjectHost::NewStub(grpc::CreateChannel(server.Address(), grpc::InsecureChannelCredentials()))) {
    m_Call.set_member_utf16(remote::EncodeText(u"Ping"));
    m_Call.set_kind(wire::METHOD);
    *m_Call.mutable_handle() = Create();
  }
  wire::ObjectHandle Create() {
    wire::CreateRequest request;
    request.set_prog_id_utf16(remote::EncodeText(u"Bench.Tiny"));
    wire::CreateReply reply;
    grpc::ClientContext context;
    m_Stub->Create(&context, request, &reply);
    return reply.created().handle();
  }
  bool Call() {
    wire::InvokeReply reply;
    grpc::ClientContext context;
    return m_Stub->Invoke(&context, m_Call, &reply).ok() && !reply.has_fault();
  }

 private:
  std::unique_ptr<wire::ObjectHost::Stub> m_Stub;
  wire::InvokeRequest m_Call;
};

// Blocks of calls on both hosts in turn, the order swapped every block, so that drift of the
// machine (other work, frequency) falls on both sides alike.
void BM_CallFiguresOnAgainstOff(benchmark::State& state) {
  auto on = StartHost(true);
  auto off = StartHost(false);
  Caller withFigures(*on);
  Caller without(*off);
  constexpr int kBlock = 64;
  using Clock = std::chrono::steady_clock;
  Clock::duration onTime{}, offTime{};
  int64_t calls = 0;
  bool onFirst = true;
  auto block = [](Caller& c) {
    const auto start = Clock::now();
    for (int i = 0; i < kBlock; ++i) {
      if (!c.Call()) std::abort();
    }
    return Clock::now() - start;
  };
  for (auto _ : state) {
    if (onFirst) {
      onTime += block(withFigures);
      offTime += block(without);
    } else {
      offTime += block(without);
      onTime += block(withFigures);
    }
    onFirst = !onFirst;
    calls += kBlock;
  }
  const double onNs = std::chrono::duration<double, std::nano>(onTime).count() / static_cast<double>(calls);
  const double offNs = std::chrono::duration<double, std::nano>(offTime).count() / static_cast<double>(calls);
  state.counters["on_ns_per_call"] = onNs;
  state.counters["off_ns_per_call"] = offNs;
  state.counters["on_over_off"] = onNs / offNs;
}
BENCHMARK(BM_CallFiguresOnAgainstOff)->Iterations(400)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FigureUpdateAlone(benchmark::State& state) {
  appserver::metrics::HostMetrics m;
  const String progId = u"Demo.Orders", member = u"GetOrder";
  for (auto _ : state) m.Call(progId, member, 12345, 0);
}
BENCHMARK(BM_FigureUpdateAlone);

struct ScrapeFixture {
  explicit ScrapeFixture(int64_t objects) : Host(StartHost(true)), Metrics(*Host, "127.0.0.1:0", "") {
    Caller caller(*Host);
    for (int64_t i = 1; i < objects; ++i) caller.Create();  // the caller's own object makes the last
  }
  std::unique_ptr<AppServer> Host;
  appserver::metrics::MetricsServer Metrics;
};

void BM_ScrapeMetrics(benchmark::State& state) {
  ScrapeFixture f(state.range(0));
  httplib::Client client("127.0.0.1", f.Metrics.Port());
  size_t bytes = 0;
  for (auto _ : state) {
    auto res = client.Get("/metrics");
    if (!res || res->status != 200) std::abort();
    bytes = res->body.size();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["objects"] = static_cast<double>(f.Host->Status(false).Objects);
}
BENCHMARK(BM_ScrapeMetrics)->Arg(256)->Arg(1024)->Arg(4096)->Unit(benchmark::kMicrosecond)->UseRealTime();

// What a scrape walks at the least: the census of the objects.
void BM_CensusOnly(benchmark::State& state) {
  ScrapeFixture f(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(f.Host->Status(true));
}
BENCHMARK(BM_CensusOnly)->Arg(256)->Arg(1024)->Arg(4096)->Unit(benchmark::kMicrosecond)->UseRealTime();
DADAZ_BASELINE(BM_ScrapeMetrics, BM_CensusOnly);

}  // namespace

DADAZ_GROWTH_MAIN();
