// The remote path against bare gRPC carrying the same bytes, in the same run, with the host in a
// process of its own (this program started again with --serve, on loopback):
//   - paging 8-column rows through a server object in blocks of 1,000 and 10,000 rows, 100k and
//     1M rows in all (the growth exponent over the rows is printed), against bare unary calls
//     whose requests and replies have the sizes of the remote path's messages;
//   - an uncached GetUserRight of a Client whose session has a host string (the object proxy:
//     create, UserRight2, release), against one bare call of the same bytes;
//   - a call with a 10-parameter packet on a kept object, against one bare call of the same bytes.
// The figures end with a table of the ratios.
#include <benchmark/benchmark.h>
#include <grpcpp/grpcpp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "appserver/options.h"
#include "appserver/run_host.h"
#include "bench_echo.grpc.pb.h"
#include "dadaz/client/client.h"
#include "dadaz/common/array.h"
#include "dadaz/common/convert.h"
#include "dadaz/packet/pack.h"
#include "dadaz/remote/remote_object.h"
#include "dadaz/remote/wire_codec.h"
#include "dadaz/services/class_registry.h"
#include "dadaz/services/shared_services.h"

extern char** environ;

namespace {

using namespace dadaz;
using Clock = std::chrono::steady_clock;

constexpr int32_t kColumns = 8;

// A cursor transport value of count rows from first: 8 columns (Long, three Strings, two
// Currencies, a Date, a Double), the spare column and the spare row.
Variant RowBlock(int32_t first, int32_t count) {
  static const char16_t* names[kColumns] = {u"ORDER_NO", u"CUSTOMER", u"ITEM",      u"QTY",
                                            u"AMOUNT",   u"STATUS",   u"ORDER_DATE", u"WEIGHT"};
  std::vector<Variant> columns;
  for (const char16_t* name : names) columns.emplace_back(Array{Variant(name), Variant(int32_t{5}), Variant(int32_t{0})});
  columns.emplace_back(Array{Variant(), Variant(int16_t{0}), Variant(int16_t{0})});
  static const char16_t* items[] = {u"Bolt M6", u"Washer 6mm", u"Bearing 608", u"Belt 600mm"};
  static const char16_t* statuses[] = {u"OPEN", u"SHIPPED", u"INVOICED"};
  Array data = Array::Matrix(kColumns, count);
  for (int32_t j = 0; j < count; ++j) {
    const int32_t n = first + j;
    data(0, j) = Variant(n);
    data(1, j) = Variant(u"Customer " + FromUtf8(std::to_string(1000 + (n * 7919) % 997)));
    data(2, j) = Variant(items[n % 4]);
    data(3, j) = Variant(Currency::FromScaled((1 + n % 40) * 10000));
    data(4, j) = Variant(Currency::FromScaled((1 + n % 40) * 12345));
    data(5, j) = Variant(statuses[n % 3]);
    data(6, j) = Variant(Date::FromSerial(45000.0 + n % 365));
    data(7, j) = Variant(0.25 * (n % 97));
  }
  return Variant(Array{Variant(Array(std::move(columns))), Variant(std::move(data)),
                       Variant(Array{Variant(first == 0), Variant(false), Variant(int32_t{2})})});
}

// Serves blocks of rows. A block of each size is built once: the benchmark measures the way to
// the client, not the making of rows.
class Rows : public Object {
 public:
  String ClassName() const override { return u"Rows"; }
  Variant Invoke(const String&, CallKind, std::vector<Variant>& args) override {
    const int32_t count = CLng(args.at(1));
    auto it = m_Blocks.find(count);
    if (it == m_Blocks.end()) it = m_Blocks.emplace(count, RowBlock(0, count)).first;
    return it->second;
  }

 private:
  std::map<int32_t, Variant> m_Blocks;
};

// The rights answer of a private server: every project has the rights R0 to R3, R1 and R2 granted.
class Rights : public Object {
 public:
  String ClassName() const override { return u"PrivateServer"; }
  Variant Invoke(const String&, CallKind, std::vector<Variant>& args) override {
    Pack pack;
    pack.InParam(args.at(0));
    Array names = Array::Matrix(1, 3);
    for (int32_t c = 0; c <= 3; ++c) {
      names(0, c) = Variant(FromUtf8("R" + std::to_string(c)));
      names(1, c) = Variant(c);
    }
    pack.SendOutParam(u"ResultArray", Variant(Array{pack.GetInParam(u"ProjectName"), Variant(u""),
                                                    Variant(int32_t{6}), Variant(std::move(names))}));
    return pack.OutParam();
  }
};

// Reads the ten parameters of its request and answers ten values.
class Orders : public Object {
 public:
  String ClassName() const override { return u"Orders"; }
  Variant Invoke(const String&, CallKind, std::vector<Variant>& args) override {
    Pack pack;
    pack.InParam(args.at(0));
    for (int i = 0; i < 10; ++i) {
      const String name{u'P', static_cast<char16_t>(u'0' + i)};
      pack.SendOutParam(name, pack.GetInParam(name));
    }
    return pack.OutParam();
  }
};

void RegisterBenchClasses() {
  RegisterClass(u"Bench.Rows", [] { return std::make_shared<Rows>(); });
  RegisterClass(u"Bench.Orders", [] { return std::make_shared<Orders>(); });
  RegisterClass(u"OVRAServer.PrivateServer", [] { return std::make_shared<Rights>(); });
}

Variant OrdersRequest() {
  Pack p;
  p.ClearOutParam(Variant(u"ERP1!{3F2504E0-4F89-11D3-9A0C-0305E82C3301}"));
  p.SendOutParam(u"P0", Variant(u"VerifyUserID"));
  p.SendOutParam(u"P1", Variant(int32_t{1}));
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

// ---- the baseline: a bare unary call ----

// The payload that makes a Blob with reply_bytes set exactly messageBytes long.
size_t PayloadFor(size_t messageBytes, uint32_t replyBytes) {
  for (size_t n = messageBytes; n > 0; --n) {
    bench::Blob blob;
    blob.set_payload(std::string(n, 'x'));
    blob.set_reply_bytes(replyBytes);
    if (blob.ByteSizeLong() <= messageBytes) return n;
  }
  return 0;
}

class Baseline final : public bench::Echo::CallbackService {
 public:
  grpc::ServerUnaryReactor* Echo(grpc::CallbackServerContext* context, const bench::Blob* request,
                                 bench::Blob* reply) override {
    {
      std::lock_guard lock(m_Mutex);
      auto it = m_Payloads.find(request->reply_bytes());
      if (it == m_Payloads.end()) it = m_Payloads.emplace(request->reply_bytes(), std::string(request->reply_bytes(), 'r')).first;
      reply->set_payload(it->second);
    }
    auto* reactor = context->DefaultReactor();
    reactor->Finish(grpc::Status::OK);
    return reactor;
  }

 private:
  std::mutex m_Mutex;
  std::map<uint32_t, std::string> m_Payloads;
};

// ---- the host process ----

// The host as the host programs run it (RunHost: their allocator settings, thread pool, drain on
// SIGTERM), with the benchmark's classes built in; beside it, in the same process, the baseline.
int Serve() {
  appserver::PrepareHostSignals();
  RegisterBenchClasses();
  Baseline baseline;
  grpc::ServerBuilder builder;
  int port = 0;
  builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port);
  builder.SetMaxReceiveMessageSize(64 << 20);
  builder.SetMaxSendMessageSize(64 << 20);
  builder.RegisterService(&baseline);
  std::unique_ptr<grpc::Server> echo = builder.BuildAndStart();
  std::printf("echo %d\n", port);
  std::fflush(stdout);
  appserver::ProgramOptions options;
  options.Listen = "127.0.0.1:0";
  const int status = appserver::RunHost(options, "remote_bench host");
  echo->Shutdown(std::chrono::system_clock::now());
  return status;
}

struct HostProcess {
  pid_t pid = -1;
  std::string hostAddress;
  std::string echoAddress;

  HostProcess() {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char self[] = "/proc/self/exe";
    char serve[] = "--serve";
    char* argv[] = {self, serve, nullptr};
    if (posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, environ) != 0) throw std::runtime_error("spawn");
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    auto line = [&] {
      std::string text;
      char c;
      while (::read(out[0], &c, 1) == 1 && c != '\n') text += c;
      return text;
    };
    const std::string echo = line();     // "echo PORT"
    const std::string listen = line();   // "listening on HOST:PORT"
    ::close(out[0]);
    if (echo.rfind("echo ", 0) != 0 || listen.rfind("listening on ", 0) != 0) {
      Stop();
      throw std::runtime_error("the host process did not start");
    }
    echoAddress = "127.0.0.1:" + echo.substr(5);
    hostAddress = listen.substr(13, listen.find(' ', 13) - 13);
  }
  ~HostProcess() { Stop(); }

  void Stop() {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 200 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) ::usleep(50000);
    if (::waitpid(pid, &status, WNOHANG) == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
    pid = -1;
  }
};

// ---- the client side ----

struct World {
  HostProcess host;
  String hostString = FromUtf8("grpc://" + host.hostAddress);
  std::shared_ptr<grpc::Channel> echoChannel;
  std::unique_ptr<bench::Echo::Stub> echo;

  World() {
    grpc::ChannelArguments args;
    args.SetMaxReceiveMessageSize(64 << 20);
    args.SetMaxSendMessageSize(64 << 20);
    echoChannel = grpc::CreateCustomChannel(host.echoAddress, grpc::InsecureChannelCredentials(), args);
    echo = bench::Echo::NewStub(echoChannel);
  }
};

World* g_World = nullptr;  // made on first use, ended (with the host process) at the end of main

World& TheWorld() {
  if (g_World == nullptr) g_World = new World;
  return *g_World;
}

// The per-iteration times of each benchmark (seconds), for the table of ratios of medians.
std::map<std::string, std::vector<double>>& Figures() {
  static std::map<std::string, std::vector<double>> figures;
  return figures;
}

void Record(const std::string& name, double seconds) { Figures()[name].push_back(seconds); }

double Median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

ObjectRef CreateOnHost(const String& progId) {
  ObjectRef gateway = CreateObject(u"RDS.DataSpace");
  return CallByName(gateway, u"CreateObject", CallKind::Method, {Variant(progId), Variant(TheWorld().hostString)})
      .AsObject();
}

// The bytes of an Invoke of member with args and of its answer result.
std::pair<size_t, size_t> MessageBytes(const String& member, const std::vector<Variant>& args, const Variant& result) {
  wire::InvokeRequest request;
  request.mutable_handle()->set_host_instance(1);
  request.mutable_handle()->set_token(std::string(16, 't'));
  remote::EncodeText(member, *request.mutable_member_utf16());
  request.set_kind(wire::METHOD);
  remote::EncodeArguments(args, *request.mutable_arguments(), member);
  wire::InvokeReply reply;
  remote::EncodeValue(result, *reply.mutable_result()->mutable_value(), u"result");
  return {request.ByteSizeLong(), reply.ByteSizeLong()};
}

// One bare call per iteration with these message sizes, `calls` times.
void BareCalls(benchmark::State& state, const std::string& name, size_t requestBytes, size_t replyBytes, int64_t calls) {
  World& world = TheWorld();
  bench::Blob request;
  request.set_reply_bytes(static_cast<uint32_t>(PayloadFor(replyBytes, 0)));
  request.set_payload(std::string(PayloadFor(requestBytes, request.reply_bytes()), 'q'));
  bench::Blob reply;
  for (auto _ : state) {
    const auto start = Clock::now();
    for (int64_t i = 0; i < calls; ++i) {
      grpc::ClientContext context;
      const grpc::Status status = world.echo->Echo(&context, request, &reply);
      if (!status.ok()) state.SkipWithError(status.error_message().c_str());
    }
    Record(name, std::chrono::duration<double>(Clock::now() - start).count());
  }
  state.counters["request_bytes"] = static_cast<double>(request.ByteSizeLong());
  state.counters["reply_bytes"] = static_cast<double>(reply.ByteSizeLong());
}

std::string PagingName(const char* what, int64_t rows, int64_t block) {
  return std::string(what) + " rows=" + std::to_string(rows) + " block=" + std::to_string(block);
}

void BM_PageRowsThroughTheHost(benchmark::State& state) {
  const int64_t rows = state.range(0), block = state.range(1);
  ObjectRef server = CreateOnHost(u"Bench.Rows");
  for (auto _ : state) {
    const auto start = Clock::now();
    for (int64_t first = 0; first < rows; first += block) {
      Variant b = CallByName(server, u"Block", CallKind::Method, {Variant(static_cast<int32_t>(first)), Variant(static_cast<int32_t>(block))});
      benchmark::DoNotOptimize(b);
    }
    Record(PagingName("remote", rows, block), std::chrono::duration<double>(Clock::now() - start).count());
  }
  state.counters["rows_per_s"] = benchmark::Counter(static_cast<double>(rows * state.iterations()), benchmark::Counter::kIsRate);
  const auto [requestBytes, replyBytes] =
      MessageBytes(u"Block", {Variant(int32_t{0}), Variant(static_cast<int32_t>(block))}, RowBlock(0, static_cast<int32_t>(block)));
  state.counters["request_bytes"] = static_cast<double>(requestBytes);
  state.counters["reply_bytes"] = static_cast<double>(replyBytes);
}

void BM_PageBareGrpcSameBytes(benchmark::State& state) {
  const int64_t rows = state.range(0), block = state.range(1);
  const auto [requestBytes, replyBytes] =
      MessageBytes(u"Block", {Variant(int32_t{0}), Variant(static_cast<int32_t>(block))}, RowBlock(0, static_cast<int32_t>(block)));
  BareCalls(state, PagingName("bare", rows, block), requestBytes, replyBytes, rows / block);
}

// Where the paging time goes without the network: encoding a block (the host's part) and
// decoding it into Variants and freeing it (the client's part), 1M rows in 10,000-row blocks.
void BM_CodecOnlyMillionRows(benchmark::State& state) {
  const Variant block = RowBlock(0, 10000);
  wire::InvokeReply reply;
  remote::EncodeValue(block, *reply.mutable_result()->mutable_value(), u"result");
  const std::string bytes = reply.SerializeAsString();
  const bool encode = state.range(0) == 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    for (int i = 0; i < 100; ++i) {
      if (encode) {
        wire::InvokeReply out;
        remote::EncodeValue(block, *out.mutable_result()->mutable_value(), u"result");
        std::string wireBytes = out.SerializeAsString();
        benchmark::DoNotOptimize(wireBytes);
      } else {
        wire::InvokeReply in;
        in.ParseFromString(bytes);
        Variant v = remote::DecodeValue(in.result().value());
        benchmark::DoNotOptimize(v);
      }
    }
    Record(encode ? "encode" : "decode", std::chrono::duration<double>(Clock::now() - start).count());
  }
  state.SetLabel(encode ? "encode and serialize" : "parse, decode and free");
}

// Every question asks a project not asked before in this run: each one goes to the server.
void BM_RemoteGetUserRightUncached(benchmark::State& state) {
  SharedServices::Instance().SetSessionValue(DefaultSessionHandle, u"HostString", Variant(TheWorld().hostString));
  auto client = std::make_shared<Client>();
  int64_t project = 0;
  for (auto _ : state) {
    char text[32];
    std::snprintf(text, sizeof text, "P%lld.R1", static_cast<long long>(++project));
    String right = FromUtf8(text);
    const auto start = Clock::now();
    const bool granted = client->GetUserRight(right);
    Record("remote GetUserRight", std::chrono::duration<double>(Clock::now() - start).count());
    if (!granted) state.SkipWithError("R1 is granted");
  }
}

void BM_BareGrpcCallRightsBytes(benchmark::State& state) {
  // The packet of a rights question and its answer, as the Client and the server build them.
  auto client = std::make_shared<Client>();
  client->ClientInitilize();
  client->SendParam(Variant(u"ProjectName"), Variant(u"P100000"));
  client->SendParam(Variant(u"UserName"), Variant(u"NEBRIX"));
  std::vector<Variant> args{client->SendParams()};
  const Variant answer = Rights().Invoke(u"UserRight2", CallKind::Method, args);
  const auto [requestBytes, replyBytes] = MessageBytes(u"UserRight2", args, answer);
  BareCalls(state, "bare rights call", requestBytes, replyBytes, 1);
}

void BM_KeptObjectCall10Params(benchmark::State& state) {
  ObjectRef orders = CreateOnHost(u"Bench.Orders");
  const Variant request = OrdersRequest();
  Pack reply;
  for (auto _ : state) {
    const auto start = Clock::now();
    reply.InParam(CallByName(orders, u"Process", CallKind::Method, {request}));
    Record("remote 10-parameter call", std::chrono::duration<double>(Clock::now() - start).count());
    benchmark::DoNotOptimize(reply.ErrCode());
  }
}

void BM_BareGrpcCall10ParamBytes(benchmark::State& state) {
  std::vector<Variant> args{OrdersRequest()};
  const Variant answer = Orders().Invoke(u"Process", CallKind::Method, args);
  const auto [requestBytes, replyBytes] = MessageBytes(u"Process", args, answer);
  BareCalls(state, "bare 10-parameter call", requestBytes, replyBytes, 1);
}

}  // namespace

BENCHMARK(BM_PageRowsThroughTheHost)->Args({100000, 1000})->Args({1000000, 1000})->Args({100000, 10000})->Args({1000000, 10000})
    ->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PageBareGrpcSameBytes)->Args({100000, 1000})->Args({1000000, 1000})->Args({100000, 10000})->Args({1000000, 10000})
    ->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CodecOnlyMillionRows)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RemoteGetUserRightUncached)->Iterations(2000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BareGrpcCallRightsBytes)->Iterations(2000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_KeptObjectCall10Params)->Iterations(2000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BareGrpcCall10ParamBytes)->Iterations(2000)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--serve") return Serve();
  // No registry file: the default remote path (the object proxy) is taken.
  ::setenv("DADAZ_REGISTRY", "/nonexistent/dadaz-bench.reg", 1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  const auto& f = Figures();
  auto ratio = [&](const std::string& a, const std::string& b) -> double {
    auto x = f.find(a), y = f.find(b);
    return x == f.end() || y == f.end() ? NAN : Median(x->second) / Median(y->second);
  };
  std::printf("\nratios to bare gRPC carrying the same bytes (medians of the iterations):\n");
  for (int64_t block : {1000, 10000}) {
    for (int64_t rows : {100000, 1000000}) {
      std::printf("  paging %7lld rows in %5lld-row blocks: %.2fx\n", static_cast<long long>(rows),
                  static_cast<long long>(block), ratio(PagingName("remote", rows, block), PagingName("bare", rows, block)));
    }
    const double grow = std::log(ratio(PagingName("remote", 1000000, block), PagingName("remote", 100000, block))) / std::log(10.0);
    const double bare = std::log(ratio(PagingName("bare", 1000000, block), PagingName("bare", 100000, block))) / std::log(10.0);
    std::printf("  growth exponent 100k -> 1M rows, %5lld-row blocks: remote %.2f, bare %.2f\n",
                static_cast<long long>(block), grow, bare);
  }
  std::printf("  uncached remote GetUserRight vs one bare call: %.2fx\n", ratio("remote GetUserRight", "bare rights call"));
  std::printf("  10-parameter call on a kept object vs one bare call: %.2fx\n",
              ratio("remote 10-parameter call", "bare 10-parameter call"));
  delete g_World;
  return 0;
}
