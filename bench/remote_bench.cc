// The remote path against plain gRPC, in the same run, with the host in a process of its own
// (this program started again with --serve, on loopback):
//   - paging 8-column rows through a server object in blocks of 1,000 and 10,000 rows, 100k and
//     1M rows in all (Complexity fits the growth over the rows), in three forms: the calls alone
//     (remote), the calls with every block loaded into a Cursor and every cell read (cursor), and
//     the same rows from a typed service with one packed column per field (typed, the anchor),
//     beside bare unary calls whose requests and replies have the sizes of the remote path's
//     messages (bare, the transport floor);
//   - the same four paging 1M rows in a fresh client process per iteration (this program started
//     again with --page), with texts that repeat and with one customer text per row: a client
//     whose heap earlier cases have grown pages faster than one that starts cold;
//   - an uncached GetUserRight of a Client whose session has a host string (the object proxy:
//     create, UserRight2, release), against one bare call of the same bytes;
//   - a call with a 10-parameter packet on a kept object, against one bare call of the same bytes.
// The figures end with a table of the ratios of medians. Run the sides interleaved, pinned:
//   taskset -c 2-5 remote_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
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
#include <tuple>
#include <utility>
#include <vector>

#include "appserver/options.h"
#include "appserver/run_host.h"
#include "bench_echo.grpc.pb.h"
#include "dadaz/client/client.h"
#include "dadaz/common/array.h"
#include "dadaz/common/convert.h"
#include "dadaz/cursor/cursor.h"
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
// Currencies, a date as its serial number and a Double), the spare column and the spare row;
// unique gives every row a customer text of its own.
Variant RowBlock(int32_t first, int32_t count, bool unique = false, int32_t method = 2) {
  static const char16_t* names[kColumns] = {u"ORDER_NO", u"CUSTOMER", u"ITEM",       u"QTY",
                                            u"AMOUNT",   u"STATUS",   u"ORDER_DATE", u"WEIGHT"};
  std::vector<Variant> columns;
  // Column types under which every cell reads without a refusal (the date as its serial number).
  static const int32_t types[kColumns] = {DT_UID,    DT_String, DT_String,       DT_Number,
                                          DT_Number, DT_String, DT_CurrencyRate, DT_CurrencyRate};
  for (int32_t c = 0; c < kColumns; ++c)
    columns.emplace_back(Array{Variant(names[c]), Variant(types[c]), Variant(int32_t{0})});
  columns.emplace_back(Array{Variant(), Variant(int16_t{0}), Variant(int16_t{0})});
  static const char16_t* items[] = {u"Bolt M6", u"Washer 6mm", u"Bearing 608", u"Belt 600mm"};
  static const char16_t* statuses[] = {u"OPEN", u"SHIPPED", u"INVOICED"};
  Array data = Array::Matrix(kColumns, count);
  for (int32_t j = 0; j < count; ++j) {
    const int32_t n = first + j;
    data(0, j) = Variant(n);
    data(1, j) = Variant(u"Customer " + FromUtf8(std::to_string(unique ? n : 1000 + (n * 7919) % 997)));
    data(2, j) = Variant(items[n % 4]);
    data(3, j) = Variant(Currency::FromScaled((1 + n % 40) * 10000));
    data(4, j) = Variant(Currency::FromScaled((1 + n % 40) * 12345));
    data(5, j) = Variant(statuses[n % 3]);
    data(6, j) = Variant(45000.0 + n % 365);  // a date as its serial number
    data(7, j) = Variant(0.25 * (n % 97));
  }
  return Variant(Array{Variant(Array(std::move(columns))), Variant(std::move(data)),
                       Variant(Array{Variant(first == 0), Variant(false), Variant(method)})});
}

// The same rows as typed packed columns.
bench::RowColumns TypedBlock(int32_t first, int32_t count, bool unique) {
  const Variant block = RowBlock(first, count, unique);
  const Array& data = block.AsArray()(1).AsArray();
  bench::RowColumns out;
  for (int32_t j = 0; j < count; ++j) {
    out.add_order_no(data(0, j).AsLong());
    out.add_customer(ToUtf8(data(1, j).AsString()));
    out.add_item(ToUtf8(data(2, j).AsString()));
    out.add_qty(data(3, j).AsCurrency().Scaled());
    out.add_amount(data(4, j).AsCurrency().Scaled());
    out.add_status(ToUtf8(data(5, j).AsString()));
    out.add_order_date(data(6, j).AsDouble());
    out.add_weight(data(7, j).AsDouble());
  }
  return out;
}

// Serves blocks of rows. A block of each size is built once: the benchmark measures the way to
// the client, not the making of rows.
class Rows : public Object {
 public:
  String ClassName() const override { return u"Rows"; }
  Variant Invoke(const String&, CallKind, std::vector<Variant>& args) override {
    const int32_t count = CLng(args.at(1));
    const bool unique = args.size() > 2 && CBool(args[2]);
    const int32_t method = args.size() > 3 ? CLng(args[3]) : 2;
    const auto key = std::make_tuple(count, unique, method);
    auto it = m_Blocks.find(key);
    if (it == m_Blocks.end()) it = m_Blocks.emplace(key, RowBlock(0, count, unique, method)).first;
    return it->second;
  }

 private:
  std::map<std::tuple<int32_t, bool, int32_t>, Variant> m_Blocks;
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
    pack.SendOutParam(u"ResultArray", Variant(Array{pack.GetInParam(u"ProjectName"), Variant(u""), Variant(int32_t{6}),
                                                    Variant(std::move(names))}));
    return pack.OutParam();
  }
};

// Reads the ten parameters of its request and answers ten values.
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
      if (it == m_Payloads.end())
        it = m_Payloads.emplace(request->reply_bytes(), std::string(request->reply_bytes(), 'r')).first;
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

// The anchor: each block of each shape is built once and copied into the reply, as the host's
// server object hands out its prebuilt block.
class TypedRowsService final : public bench::TypedRows::CallbackService {
 public:
  grpc::ServerUnaryReactor* Block(grpc::CallbackServerContext* context, const bench::RowsRequest* request,
                                  bench::RowColumns* reply) override {
    {
      std::lock_guard lock(m_Mutex);
      const auto key = std::make_pair(request->count(), request->unique());
      auto it = m_Blocks.find(key);
      if (it == m_Blocks.end()) it = m_Blocks.emplace(key, TypedBlock(0, request->count(), request->unique())).first;
      reply->CopyFrom(it->second);
    }
    auto* reactor = context->DefaultReactor();
    reactor->Finish(grpc::Status::OK);
    return reactor;
  }

 private:
  std::mutex m_Mutex;
  std::map<std::pair<int32_t, bool>, bench::RowColumns> m_Blocks;
};

// ---- the host process ----

// The host as the host programs run it (RunHost: their allocator settings, thread pool, drain on
// SIGTERM), with the benchmark's classes built in; beside it, in the same process, the baseline.
int Serve() {
  appserver::PrepareHostSignals();
  RegisterBenchClasses();
  Baseline baseline;
  TypedRowsService typed;
  grpc::ServerBuilder builder;
  int port = 0;
  builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port);
  builder.SetMaxReceiveMessageSize(64 << 20);
  builder.SetMaxSendMessageSize(64 << 20);
  builder.RegisterService(&baseline);
  builder.RegisterService(&typed);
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
    const std::string echo = line();    // "echo PORT"
    const std::string listen = line();  // "listening on HOST:PORT"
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

// The client's side of the benchmark: the host's address and stubs of the two baselines. The
// benchmark program holds a host process of its own; a fresh client process (--page) is given
// the addresses of the benchmark's host.
struct World {
  std::unique_ptr<HostProcess> host;
  String hostString;
  std::unique_ptr<bench::Echo::Stub> echo;
  std::unique_ptr<bench::TypedRows::Stub> typed;
  std::string hostAddress, echoAddress;

  World() : World(std::make_unique<HostProcess>()) {}
  World(std::string hostAt, std::string echoAt) : hostAddress(std::move(hostAt)), echoAddress(std::move(echoAt)) {
    Connect();
  }

 private:
  explicit World(std::unique_ptr<HostProcess> process) : host(std::move(process)) {
    hostAddress = host->hostAddress;
    echoAddress = host->echoAddress;
    Connect();
  }
  void Connect() {
    hostString = FromUtf8("grpc://" + hostAddress);
    grpc::ChannelArguments args;
    args.SetMaxReceiveMessageSize(64 << 20);
    args.SetMaxSendMessageSize(64 << 20);
    auto channel = grpc::CreateCustomChannel(echoAddress, grpc::InsecureChannelCredentials(), args);
    echo = bench::Echo::NewStub(channel);
    typed = bench::TypedRows::NewStub(channel);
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

ObjectRef CreateOnHost(const String& progId, World& world) {
  ObjectRef gateway = CreateObject(u"RDS.DataSpace");
  return CallByName(gateway, u"CreateObject", CallKind::Method, {Variant(progId), Variant(world.hostString)})
      .AsObject();
}
ObjectRef CreateOnHost(const String& progId) { return CreateOnHost(progId, TheWorld()); }

// Runs this program again with args; its standard output without the final newline.
std::string RunSelf(const std::vector<std::string>& args) {
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<std::string> words{"/proc/self/exe"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string text;
  char buffer[256];
  ssize_t n;
  while (spawned == 0 && (n = ::read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  ::close(out[0]);
  if (spawned != 0) throw std::runtime_error("spawn");
  int status = 0;
  ::waitpid(pid, &status, 0);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// The bytes of an Invoke of member with args and of its answer result, in the forms that client
// and host of this version speak to each other (the compact ones).
std::pair<size_t, size_t> MessageBytes(const String& member, const std::vector<Variant>& args, const Variant& result) {
  wire::InvokeRequest request;
  request.mutable_handle()->set_host_instance(1);
  request.mutable_handle()->set_token(std::string(16, 't'));
  remote::EncodeText(member, *request.mutable_member_utf16());
  request.set_kind(wire::METHOD);
  request.set_reads_forms(remote::kCompactArrays);
  remote::EncodeArguments(args, *request.mutable_arguments(), member, remote::kCompactArrays);
  wire::InvokeReply reply;
  reply.set_reads_forms(remote::kCompactArrays);
  remote::EncodeValue(result, *reply.mutable_result()->mutable_value(), u"result", remote::kCompactArrays);
  return {request.ByteSizeLong(), reply.ByteSizeLong()};
}

// One bare call per iteration with these message sizes, `calls` times.
void BareCalls(benchmark::State& state, const std::string& name, size_t requestBytes, size_t replyBytes,
               int64_t calls) {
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

std::string PagingName(const std::string& what, int64_t rows, int64_t block) {
  return what + " rows=" + std::to_string(rows) + " block=" + std::to_string(block);
}

// The four ways of paging the same rows.
enum class Paging { Calls, Cursor, Typed, Bare };
constexpr Paging kPagings[] = {Paging::Calls, Paging::Cursor, Paging::Typed, Paging::Bare};

const char* NameOf(Paging how) {
  switch (how) {
    case Paging::Calls: return "remote";
    case Paging::Cursor: return "cursor";
    case Paging::Typed: return "typed";
    case Paging::Bare: return "bare";
  }
  return "?";
}

// Pages rows in blocks once and answers the seconds it took (what is set up before the first
// block, the server object and the requests, is not counted).
double PageOnce(World& world, Paging how, int64_t rows, int64_t block, bool unique) {
  const Variant count(static_cast<int32_t>(block));
  switch (how) {
    case Paging::Calls:
    case Paging::Cursor: {
      ObjectRef server = CreateOnHost(u"Bench.Rows", world);
      // The cursor replaces its rows with each block (MM_First), as a window over a result does.
      const Variant method(static_cast<int32_t>(how == Paging::Cursor ? MM_First : 2));
      Cursor cursor;
      const Variant keys[kColumns] = {0, 1, 2, 3, 4, 5, 6, 7};
      const auto start = Clock::now();
      for (int64_t first = 0; first < rows; first += block) {
        Variant b = CallByName(server, u"Block", CallKind::Method,
                               {Variant(static_cast<int32_t>(first)), count, Variant(unique), method});
        if (how == Paging::Calls) {
          benchmark::DoNotOptimize(b);
          continue;
        }
        cursor.ICursor(std::move(b));
        for (cursor.DBMove(MM_First); !cursor.IsEOF(); cursor.DBMove(MM_Next)) {
          for (const Variant& key : keys) benchmark::DoNotOptimize(cursor.Value(key));
        }
      }
      return std::chrono::duration<double>(Clock::now() - start).count();
    }
    case Paging::Typed: {
      bench::RowsRequest request;
      request.set_count(static_cast<int32_t>(block));
      request.set_unique(unique);
      bench::RowColumns reply;
      int64_t sum = 0;
      const auto start = Clock::now();
      for (int64_t first = 0; first < rows; first += block) {
        request.set_first(static_cast<int32_t>(first));
        grpc::ClientContext context;
        const grpc::Status status = world.typed->Block(&context, request, &reply);
        if (!status.ok()) throw std::runtime_error(status.error_message());
        // Every cell read, as the cursor case reads every cell.
        for (int i = 0; i < reply.order_no_size(); ++i) {
          sum += reply.order_no(i) +
                 static_cast<int64_t>(reply.customer(i).size() + reply.item(i).size() + reply.status(i).size()) +
                 reply.qty(i) + reply.amount(i) + static_cast<int64_t>(reply.order_date(i) + reply.weight(i));
        }
      }
      benchmark::DoNotOptimize(sum);
      return std::chrono::duration<double>(Clock::now() - start).count();
    }
    case Paging::Bare: {
      const auto [requestBytes, replyBytes] =
          MessageBytes(u"Block", {Variant(int32_t{0}), count, Variant(unique), Variant(int32_t{2})},
                       RowBlock(0, static_cast<int32_t>(block), unique));
      bench::Blob request;
      request.set_reply_bytes(static_cast<uint32_t>(PayloadFor(replyBytes, 0)));
      request.set_payload(std::string(PayloadFor(requestBytes, request.reply_bytes()), 'q'));
      bench::Blob reply;
      const auto start = Clock::now();
      for (int64_t first = 0; first < rows; first += block) {
        grpc::ClientContext context;
        const grpc::Status status = world.echo->Echo(&context, request, &reply);
        if (!status.ok()) throw std::runtime_error(status.error_message());
      }
      return std::chrono::duration<double>(Clock::now() - start).count();
    }
  }
  return NAN;
}

// The reply bytes per row of one block of how's paging: the typed service's columns, or the
// remote path's answer (the bare calls carry as many bytes).
double BytesPerRow(Paging how, int64_t block, bool unique) {
  const int32_t count = static_cast<int32_t>(block);
  if (how == Paging::Typed) return static_cast<double>(TypedBlock(0, count, unique).ByteSizeLong()) / count;
  const auto [requestBytes, replyBytes] =
      MessageBytes(u"Block", {Variant(int32_t{0}), Variant(count), Variant(unique), Variant(int32_t{2})},
                   RowBlock(0, count, unique));
  return static_cast<double>(replyBytes) / count;
}

// Paging in this process: args rows, block.
void BM_Page(benchmark::State& state, Paging how, bool unique) {
  const int64_t rows = state.range(0), block = state.range(1);
  const std::string name = PagingName(std::string(NameOf(how)) + (unique ? " unique" : ""), rows, block);
  try {
    for (auto _ : state) {
      const double seconds = PageOnce(TheWorld(), how, rows, block, unique);
      state.SetIterationTime(seconds);
      Record(name, seconds);
    }
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
  state.SetComplexityN(rows);
  state.counters["bytes_per_row"] = BytesPerRow(how, block, unique);
  state.counters["rows_per_s"] =
      benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate);
}

// Paging in a client process started for each iteration: args rows, block. The child's own
// figure is taken (its start and its first connection are not counted).
void BM_PageFreshProcess(benchmark::State& state, Paging how, bool unique) {
  const int64_t rows = state.range(0), block = state.range(1);
  const std::string name = PagingName(std::string("fresh ") + NameOf(how) + (unique ? " unique" : ""), rows, block);
  World& world = TheWorld();
  for (auto _ : state) {
    const std::string out = RunSelf({"--page", world.hostAddress, world.echoAddress, NameOf(how), std::to_string(rows),
                                     std::to_string(block), unique ? "1" : "0"});
    char* end = nullptr;
    const double seconds = std::strtod(out.c_str(), &end);
    if (end == out.c_str() || !(seconds > 0)) {
      state.SkipWithError(("the paging process failed: " + out).c_str());
      return;
    }
    state.SetIterationTime(seconds);
    Record(name, seconds);
  }
  state.counters["bytes_per_row"] = BytesPerRow(how, block, unique);
}

// The body of a fresh client process: pages once, prints the seconds.
int PageInFreshProcess(char** argv) {
  ::setenv("DADAZ_REGISTRY", "/nonexistent/dadaz-bench.reg", 1);
  World world(argv[2], argv[3]);
  const std::string how = argv[4];
  Paging paging = Paging::Calls;
  for (Paging p : kPagings) {
    if (how == NameOf(p)) paging = p;
  }
  try {
    std::printf("%.9f\n",
                PageOnce(world, paging, std::atoll(argv[5]), std::atoll(argv[6]), std::string(argv[7]) == "1"));
  } catch (const std::exception& e) {
    std::printf("error: %s\n", e.what());
    return 1;
  }
  return 0;
}

void RegisterPaging() {
  for (const Paging how : kPagings) {
    for (const int64_t block : {1000, 10000}) {
      const std::string suffix = std::string(NameOf(how)) + "/block:" + std::to_string(block);
      benchmark::RegisterBenchmark(("BM_Page/" + suffix).c_str(), BM_Page, how, false)
          ->ArgsProduct({{100000, 1000000}, {block}})
          ->Iterations(3)
          ->Unit(benchmark::kMillisecond)
          ->UseManualTime()
          ->Complexity(benchmark::oN);
      for (const bool unique : {false, true}) {
        benchmark::RegisterBenchmark(("BM_PageFreshProcess/" + suffix + (unique ? "/unique" : "/repeated")).c_str(),
                                     BM_PageFreshProcess, how, unique)
            ->Args({1000000, block})
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
      }
    }
  }
}

// Where the paging time goes without the network: encoding a block (the host's part) and
// decoding it into Variants and freeing it (the client's part), 1M rows in 10,000-row blocks;
// second argument: 0 the classic forms, 1 the compact ones; third: 1 for a customer text of its own
// in every row (texts that never repeat), 0 for the repeated ones.
void BM_CodecOnlyMillionRows(benchmark::State& state) {
  const bool unique = state.range(2) != 0;
  const Variant block = RowBlock(0, 10000, unique);
  const uint32_t forms = state.range(1) == 0 ? remote::kClassicForms : remote::kCompactArrays;
  wire::InvokeReply reply;
  remote::EncodeValue(block, *reply.mutable_result()->mutable_value(), u"result", forms);
  const std::string bytes = reply.SerializeAsString();
  const bool encode = state.range(0) == 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    for (int i = 0; i < 100; ++i) {
      if (encode) {
        wire::InvokeReply out;
        remote::EncodeValue(block, *out.mutable_result()->mutable_value(), u"result", forms);
        std::string wireBytes = out.SerializeAsString();
        benchmark::DoNotOptimize(wireBytes);
      } else {
        wire::InvokeReply in;
        in.ParseFromString(bytes);
        Variant v = remote::DecodeValue(in.result().value());
        benchmark::DoNotOptimize(v);
      }
    }
    Record(std::string(encode ? "encode" : "decode") + (forms == remote::kClassicForms ? " classic" : " compact") +
               (unique ? " unique" : ""),
           std::chrono::duration<double>(Clock::now() - start).count());
  }
  state.SetLabel(encode ? "encode and serialize" : "parse, decode and free");
  state.counters["bytes_per_row"] = static_cast<double>(bytes.size()) / 10000;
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

BENCHMARK(BM_CodecOnlyMillionRows)
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_RemoteGetUserRightUncached)->Iterations(2000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BareGrpcCallRightsBytes)->Iterations(2000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_KeptObjectCall10Params)->Iterations(2000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BareGrpcCall10ParamBytes)->Iterations(2000)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--serve") return Serve();
  if (argc == 8 && std::string(argv[1]) == "--page") return PageInFreshProcess(argv);
  // No registry file: the default remote path (the object proxy) is taken.
  ::setenv("DADAZ_REGISTRY", "/nonexistent/dadaz-bench.reg", 1);
  RegisterPaging();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  const auto& f = Figures();
  auto ratio = [&](const std::string& a, const std::string& b) -> double {
    auto x = f.find(a), y = f.find(b);
    return x == f.end() || y == f.end() ? NAN : Median(x->second) / Median(y->second);
  };
  std::printf(
      "\nratios of medians of the same run; typed = the typed service with packed columns, bare = bare\n"
      "gRPC of the remote path's bytes (the transport floor):\n");
  for (const char* where : {"", "fresh "}) {
    for (const char* texts : {"", " unique"}) {
      if (*where == '\0' && *texts != '\0') continue;  // unique texts are paged in fresh processes only
      for (int64_t block : {1000, 10000}) {
        const int64_t rows = 1000000;
        auto name = [&](const char* how) { return PagingName(std::string(where) + how + texts, rows, block); };
        std::printf("  %s1M rows, %5lld-row blocks%s: calls/typed %.2fx, cursor/typed %.2fx, calls/bare %.2fx\n",
                    *where ? "fresh process, " : "this process, ", static_cast<long long>(block),
                    *texts ? ", unique texts" : ", repeated texts", ratio(name("remote"), name("typed")),
                    ratio(name("cursor"), name("typed")), ratio(name("remote"), name("bare")));
      }
    }
  }
  for (const char* texts : {"", " unique"}) {
    std::printf(
        "  codec alone, 1M rows in 10,000-row blocks, %s texts, compact/classic forms: encode %.2fx, decode %.2fx\n",
        *texts ? "unique" : "repeated",
        ratio(std::string("encode compact") + texts, std::string("encode classic") + texts),
        ratio(std::string("decode compact") + texts, std::string("decode classic") + texts));
  }
  std::printf("  uncached remote GetUserRight vs one bare call: %.2fx\n",
              ratio("remote GetUserRight", "bare rights call"));
  std::printf("  10-parameter call on a kept object vs one bare call: %.2fx\n",
              ratio("remote 10-parameter call", "bare 10-parameter call"));
  delete g_World;
  return 0;
}
