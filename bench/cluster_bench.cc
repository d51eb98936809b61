// Calls through the balancer against the same calls straight to one host, on a local cluster of
// three hosts (scripts/cluster.sh, started and stopped by this program; the balancer logs nothing).
// The cluster speaks TLS on both sides of the balancer, as a site beyond loopback must: the client
// to the balancer, and the balancer with its client certificate to the hosts; a call straight to a
// host is TLS as well.
//
// Cores: the CPUs this program may use (taskset) are split in three, and each part runs one side
// only, so that the balancer's work never takes time from the hosts or the clients:
//   balancer  the last third (at least 1), HAProxy with one thread per CPU;
//   hosts     the third before it (at least 1), shared by the three hosts;
//   clients   the rest: this program and its worker processes.
// On 6 CPUs (such as taskset -c 4-9) that is 2 + 2 + 2. DADAZ_BENCH_CPUS=HOSTS,BALANCER sets the
// counts of the hosts' and the balancer's parts (such as 3,1), the clients keeping the rest. A call straight to a host
// has the same host and client CPUs and leaves the balancer's idle, so a ratio of the two sides is what the balancer
// costs. With fewer than 3 CPUs nothing is split (the figures then include the contention). The
// split is printed at the start.
//
//   BM_Call/balancer:0|1: one client, one GetOrder call with 10 parameters per iteration (a light
//     call: one row built in the host), straight to host 1 or through the balancer; the ratio of
//     the two is printed at the end (the direct call is the baseline).
//   BM_RightsCall/balancer:0|1: the same for UserRight2 of a logged-on session (a database query).
//   BM_TransportCall/tls:0|1: the call of BM_Call through the balancer, on a cluster of its own
//     with plain h2c on both sides of the balancer (tls:0, the baseline) or on the main cluster
//     with TLS on both (tls:1); the ratio is printed at the end.
//   BM_Throughput/hosts:N/direct:D: 64 clients, each with a session GUID of its own, calling
//     as fast as they can, straight to host 1 (direct:1) or through the balancer with N hosts
//     enabled (the others disabled on its administration socket). The counter "cores" is the CPU
//     time of the hosts, the balancer and this program over the wall time.
// With --benchmark_repetitions the ratios are taken from the medians.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "dadaz/client/client.h"
#include "dadaz/common/convert.h"
#include "dadaz/cursor/cursor.h"
#include "dadaz/services/shared_services.h"

namespace {

using namespace dadaz;

constexpr int kClients = 64;
constexpr char kUser[] = "bench-user";

std::string Shell(const std::string& command) { return "'" + command + "'"; }

class LocalCluster {
 public:
  // settings: environment assignments for scripts/cluster.sh, such as "DADAZ_CLUSTER_TLS=0".
  explicit LocalCluster(const std::string& settings = "") {
    std::string pattern = "/tmp/dadaz-cluster-bench-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
    m_Dir = pattern;
    std::filesystem::permissions(m_Dir, std::filesystem::perms(0755));
    // The 64 clients come from one machine with one certificate, so the hosts count them as one
    // client: they may have all of a host's work.
    const std::string start = "BUILD=" + Shell(DADAZ_BUILD_DIR) +
                              " DADAZ_LB_QUIET=1 DADAZ_CLUSTER_HOST_OPTIONS='--client-share 1' " + settings + " bash " +
                              Shell(std::string(DADAZ_SOURCE_DIR) + "/scripts/cluster.sh") + " start " +
                              Shell(m_Dir + "/cluster");
    if (std::system(start.c_str()) != 0) throw std::runtime_error("the cluster did not start");
    std::ifstream env(m_Dir + "/cluster/cluster.env");
    for (std::string line; std::getline(env, line);) {
      const size_t eq = line.find('=');
      if (eq != std::string::npos) m_Env[line.substr(0, eq)] = line.substr(eq + 1);
    }
    // Calls straight to a host, and to a balancer that serves TLS, verify the cluster's
    // certificates and present its client certificate (the workers inherit them).
    if (m_Env.count("DADAZ_CLUSTER_TLS_CA") != 0) {
      setenv("DADAZ_TLS_CA_FILE", Get("DADAZ_CLUSTER_TLS_CA").c_str(), 1);
      setenv("DADAZ_TLS_CERT_FILE", Get("DADAZ_CLUSTER_CLIENT_CERT").c_str(), 1);
      setenv("DADAZ_TLS_KEY_FILE", Get("DADAZ_CLUSTER_CLIENT_KEY").c_str(), 1);
    }
    m_Password = "bench-" + std::to_string(getpid()) + "-pass";
    const std::string add = "printf '%s\\n' " + Shell(m_Password) + " | " +
                            Shell(std::string(DADAZ_BUILD_DIR) + "/bin/dadaz") + " user add --db " +
                            Shell(Get("DADAZ_CLUSTER_DB_URI")) + " " + kUser + " >/dev/null";
    if (std::system(add.c_str()) != 0) throw std::runtime_error("the benchmark user was not added");
    const std::string grant = Shell(std::string(DADAZ_BUILD_DIR) + "/bin/dadaz") + " user grant --db " +
                              Shell(Get("DADAZ_CLUSTER_DB_URI")) + " " + kUser + " BENCH.VIEW >/dev/null";
    if (std::system(grant.c_str()) != 0) throw std::runtime_error("the benchmark user's right was not granted");
  }
  ~LocalCluster() {
    const std::string stop =
        "bash " + Shell(std::string(DADAZ_SOURCE_DIR) + "/scripts/cluster.sh") + " stop " + Shell(m_Dir + "/cluster");
    if (std::system(stop.c_str()) != 0) std::fprintf(stderr, "cluster_bench: the cluster did not stop cleanly\n");
    std::error_code ignored;
    std::filesystem::remove_all(m_Dir, ignored);
  }
  std::string Get(const std::string& name) const {
    auto it = m_Env.find(name);
    if (it == m_Env.end()) throw std::runtime_error(name + " missing in cluster.env");
    return it->second;
  }
  const std::string& Password() const { return m_Password; }

  // The number of hosts the balancer has up (a completed check passed).
  int HostsUp() const {
    const std::string stat = Admin("show stat");
    int up = 0;
    for (int n = 1; n <= 3; ++n) {
      if (stat.find("dadaz_hosts,host" + std::to_string(n) + ",") == std::string::npos) continue;
      const size_t line = stat.find("dadaz_hosts,host" + std::to_string(n) + ",");
      const std::string row = stat.substr(line, stat.find('\n', line) - line);
      if (row.find(",UP,") != std::string::npos && row.find(",L7OK,") != std::string::npos) ++up;
    }
    return up;
  }

  // A command on the balancer's administration socket, e.g. "disable server dadaz_hosts/host2";
  // returns the answer.
  std::string Admin(const std::string& command) const {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = m_Dir + "/cluster/haproxy.sock";
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      if (fd >= 0) close(fd);
      throw std::runtime_error("cannot reach the balancer's socket");
    }
    const std::string line = command + "\n";
    if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      close(fd);
      throw std::runtime_error("cannot write to the balancer's socket");
    }
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<size_t>(n));
    close(fd);
    return answer;
  }

  // CPU seconds used so far by the hosts, the balancer and this program.
  double CpuSeconds() const {
    double total = 0;
    std::vector<std::string> pids = {Get("DADAZ_CLUSTER_LB_PID")};
    for (int n = 1; n <= 3; ++n) pids.push_back(Get("DADAZ_CLUSTER_HOST" + std::to_string(n) + "_PID"));
    for (const std::string& pid : pids) {
      std::ifstream stat("/proc/" + pid + "/stat");
      std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
      const size_t close = text.rfind(')');
      if (close == std::string::npos) continue;
      std::vector<std::string> fields;
      std::string field;
      for (char c : text.substr(close + 2)) {
        if (c == ' ')
          fields.push_back(std::move(field)), field.clear();
        else
          field += c;
      }
      if (fields.size() > 12) total += (std::stod(fields[11]) + std::stod(fields[12])) / sysconf(_SC_CLK_TCK);
    }
    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    total += self.ru_utime.tv_sec + self.ru_utime.tv_usec / 1e6 + self.ru_stime.tv_sec + self.ru_stime.tv_usec / 1e6;
    return total;
  }

 private:
  std::string m_Dir;
  std::map<std::string, std::string> m_Env;
  std::string m_Password;
};

// One cluster runs at a time: two balancers (and their hosts) would share the CPUs of one. Asking for the one that is
// not running stops the other (a cluster starts again, with a new database, when it is asked for again).
std::unique_ptr<LocalCluster> g_Cluster;       // TLS on both sides of the balancer
std::unique_ptr<LocalCluster> g_PlainCluster;  // plain h2c on both sides: BM_TransportCall/tls:0

LocalCluster& Cluster() {
  if (g_PlainCluster) g_PlainCluster.reset();  // only written when set: the clients' threads all ask
  if (!g_Cluster) g_Cluster = std::make_unique<LocalCluster>("DADAZ_LB_TLS_CERT=auto");
  return *g_Cluster;
}

LocalCluster& TransportCluster(bool tls) {
  if (tls) return Cluster();
  if (g_Cluster) g_Cluster.reset();
  if (!g_PlainCluster) g_PlainCluster = std::make_unique<LocalCluster>("DADAZ_CLUSTER_TLS=0");
  return *g_PlainCluster;
}

// One client of its own thread: a session on the given host (a log-on when asked) and an order
// server there.
struct BenchClient {
  std::shared_ptr<Client> client = std::make_shared<Client>();
  ObjectRef orders;
  ObjectRef rights;

  // logOn: a log-on of the benchmark user; otherwise the thread's session only gets a GUID of its
  // own, which is what routes its calls (64 log-ons of one user at once would meet the back-off).
  BenchClient(const std::string& host, bool logOn) {
    SharedServices& session = SharedServices::Instance();
    session.SetSessionValue(DefaultSessionHandle, u"HostString", Variant(FromUtf8(host)));
    // A log-on takes the thread's session GUID when it has one: each client logs on as a session
    // of its own, since a GUID that an earlier log-on holds is refused.
    if (logOn) session.SetSessionValue(DefaultSessionHandle, u"UserGuid", Variant(client->CreateGUID()));
    if (logOn && !client->ERPLogin(FromUtf8(host), FromUtf8(kUser), FromUtf8(Cluster().Password()))) {
      throw std::runtime_error("the benchmark user's log-on was refused");
    }
    if (!logOn) session.SetSessionValue(DefaultSessionHandle, u"UserGuid", Variant(client->CreateGUID()));
    orders = client->CreateServerObject(u"Demo.OrderServer");
  }

  // UserRight2 of the benchmark user: the session's rights of one key, read from the database.
  void Rights() {
    if (!rights) rights = client->CreateServerObject(u"OVRAServer.PrivateServer");
    Client& c = *client;
    c.ClientInitilize();
    c.SendParam(Variant(u"ProjectName"), Variant(u"BENCH"));
    c.SendParam(Variant(u"UserName"), Variant(FromUtf8(kUser)));
    c.GetParams(CallByName(rights, u"UserRight2", CallKind::Method, {c.SendParams()}));
    if (!c.IsSuccess(1)) throw std::runtime_error("UserRight2 failed: " + ToUtf8(c.ErrorMsg()));
  }

  // GetOrder with the order number and nine more parameters of the kinds an order form sends
  // (the order server reads only the number; the others cross the wire both ways).
  void Call(int32_t orderNo) {
    Client& c = *client;
    c.ClientInitilize();
    c.SendParam(Variant(u"OrderNo"), Variant(orderNo));
    c.SendParam(Variant(u"Customer"), Variant(u"Hoffmann & Partner GmbH"));
    c.SendParam(Variant(u"Reference"), Variant(u"PO-2026-118734"));
    c.SendParam(Variant(u"Warehouse"), Variant(int16_t{3}));
    c.SendParam(Variant(u"Quantity"), Variant(int32_t{240}));
    c.SendParam(Variant(u"UnitPrice"), Variant(12.75));
    c.SendParam(Variant(u"Discount"), Variant(0.05f));
    c.SendParam(Variant(u"Rush"), Variant(orderNo % 2 == 0));
    c.SendParam(Variant(u"Currency"), Variant(u"EUR"));
    c.SendParam(Variant(u"Note"), Variant(u"deliver to the loading bay, gate 4"));
    c.GetParams(CallByName(orders, u"GetOrder", CallKind::Method, {c.SendParams()}));
    if (!c.IsSuccess(1)) throw std::runtime_error("GetOrder failed: " + ToUtf8(c.ErrorMsg()));
    Cursor row;
    row.ICursor(c.GetParam(Variant(u"Row")));
    if (CLng(row.Value(Variant(u"ORDER_NO"))) != orderNo) throw std::runtime_error("GetOrder answered another order");
  }
};

void BM_Call(benchmark::State& state) {
  const bool balancer = state.range(0) == 1;
  try {
    BenchClient c(Cluster().Get(balancer ? "DADAZ_CLUSTER_LB" : "DADAZ_CLUSTER_HOST1"), false);
    int32_t orderNo = 1;
    for (auto _ : state) c.Call(orderNo++ % 100000 + 1);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}
BENCHMARK(BM_Call)->ArgName("balancer")->Arg(0)->Arg(1)->UseRealTime()->MinTime(2.0);

void BM_RightsCall(benchmark::State& state) {
  const bool balancer = state.range(0) == 1;
  try {
    BenchClient c(Cluster().Get(balancer ? "DADAZ_CLUSTER_LB" : "DADAZ_CLUSTER_HOST1"), true);
    for (auto _ : state) c.Rights();
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}
BENCHMARK(BM_RightsCall)->ArgName("balancer")->Arg(0)->Arg(1)->UseRealTime()->MinTime(2.0);

void BM_TransportCall(benchmark::State& state) {
  const bool tls = state.range(0) == 1;
  try {
    LocalCluster& cluster = TransportCluster(tls);
    BenchClient c(cluster.Get("DADAZ_CLUSTER_LB"), false);
    int32_t orderNo = 1;
    for (auto _ : state) c.Call(orderNo++ % 100000 + 1);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}
BENCHMARK(BM_TransportCall)->ArgName("tls")->Arg(0)->Arg(1)->UseRealTime()->MinTime(2.0);

int g_BalancedHosts = 0;  // hosts 1..N are up in the balancer, the others in maintenance

// Before a throughput run (all threads): hosts 1..N enabled and seen up by a completed check, the
// others disabled, so that no session moves while the clients log on.
void BalanceHosts(const benchmark::State& state) {
  const int hosts = static_cast<int>(state.range(0));
  g_BalancedHosts = 0;
  try {
    for (int n = 2; n <= 3; ++n) {
      Cluster().Admin(std::string(n <= hosts ? "enable" : "disable") + " server dadaz_hosts/host" + std::to_string(n));
    }
    for (int i = 0; i < 200; ++i) {
      if (Cluster().HostsUp() == hosts) {
        g_BalancedHosts = hosts;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cluster_bench: %s\n", e.what());
  }
}

void BM_Throughput(benchmark::State& state) {
  const int hosts = static_cast<int>(state.range(0));
  const bool direct = state.range(1) == 1;
  static double cpuStart = 0;
  static std::chrono::steady_clock::time_point wallStart;
  std::unique_ptr<BenchClient> c;
  try {
    if (g_BalancedHosts != hosts) throw std::runtime_error("the balancer does not have the hosts of this run up");
    c = std::make_unique<BenchClient>(Cluster().Get(direct ? "DADAZ_CLUSTER_HOST1" : "DADAZ_CLUSTER_LB"), false);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
  int32_t orderNo = static_cast<int32_t>(state.thread_index()) + 1;
  bool first = true;
  for (auto _ : state) {
    if (first && state.thread_index() == 0) {
      cpuStart = Cluster().CpuSeconds();
      wallStart = std::chrono::steady_clock::now();
    }
    first = false;
    try {
      c->Call(orderNo);
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      break;
    }
    orderNo = orderNo % 100000 + 1;
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    state.counters["cores"] = wall > 0 ? (Cluster().CpuSeconds() - cpuStart) / wall : 0;
  }
}
BENCHMARK(BM_Throughput)
    ->ArgNames({"hosts", "direct"})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Args({3, 0})
    ->Setup(BalanceHosts)
    ->Threads(kClients)
    ->Iterations(300)  // one run of a fixed size for each setting
    ->UseRealTime();

// 64 clients as 8 processes of 8 threads, as clients on several machines would be: each process
// has its own connection (the library shares one per host within a process). A worker is this
// program started again with --cluster-worker HOST THREADS CALLS: it prepares its clients, says
// "ready", waits for a line on standard input, makes THREADS x CALLS calls and says "done OK".
constexpr int kWorkers = 8;
constexpr int kWorkerCalls = 400;

int RunWorker(const std::string& host, int threads, int calls) {
  std::vector<std::unique_ptr<BenchClient>> clients;
  std::vector<std::thread> running;
  std::mutex mutex;
  std::condition_variable changed;
  int prepared = 0;
  bool go = false;
  std::atomic<long> ok{0};
  for (int t = 0; t < threads; ++t) {
    running.emplace_back([&, t] {
      std::unique_ptr<BenchClient> c;
      try {
        c = std::make_unique<BenchClient>(host, false);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "cluster_bench worker: %s\n", e.what());
      }
      {
        std::unique_lock lock(mutex);
        ++prepared;
        changed.notify_all();
        changed.wait(lock, [&] { return go; });
      }
      if (!c) return;
      int32_t orderNo = t + 1;
      for (int i = 0; i < calls; ++i, orderNo = orderNo % 100000 + 1) {
        try {
          c->Call(orderNo);
          ok.fetch_add(1);
        } catch (const std::exception& e) {
          std::fprintf(stderr, "cluster_bench worker: %s\n", e.what());
          return;
        }
      }
    });
  }
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return prepared == threads; });
  }
  std::printf("ready\n");
  std::fflush(stdout);
  char line[16];
  const bool started = std::fgets(line, sizeof line, stdin) != nullptr;
  {
    std::lock_guard lock(mutex);
    go = true;
    changed.notify_all();
  }
  for (std::thread& t : running) t.join();
  // Flushed now, so that the run's time ends with the calls; the process's end (which waits
  // briefly for the answers of its last releases) is not part of it.
  std::printf("done %ld\n", started ? ok.load() : 0L);
  std::fflush(stdout);
  return 0;
}

struct Worker {
  pid_t Pid = -1;
  FILE* In = nullptr;   // the worker's standard input
  FILE* Out = nullptr;  // its standard output
};

Worker SpawnWorker(const std::string& host, int threads, int calls) {
  int toWorker[2], fromWorker[2];
  if (pipe(toWorker) != 0) throw std::runtime_error("pipe failed");
  if (pipe(fromWorker) != 0) {
    close(toWorker[0]);
    close(toWorker[1]);
    throw std::runtime_error("pipe failed");
  }
  const std::string threadsText = std::to_string(threads), callsText = std::to_string(calls);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(toWorker[0], STDIN_FILENO);
    dup2(fromWorker[1], STDOUT_FILENO);
    close(toWorker[0]), close(toWorker[1]), close(fromWorker[0]), close(fromWorker[1]);
    execl("/proc/self/exe", "cluster_bench", "--cluster-worker", host.c_str(), threadsText.c_str(), callsText.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(toWorker[0]);
  close(fromWorker[1]);
  if (pid < 0) {
    close(toWorker[1]);
    close(fromWorker[0]);
    throw std::runtime_error("fork failed");
  }
  return Worker{pid, fdopen(toWorker[1], "w"), fdopen(fromWorker[0], "r")};
}

// Reads one line of a worker; "" at its end.
std::string ReadLine(FILE* from) {
  char line[64];
  if (std::fgets(line, sizeof line, from) == nullptr) return "";
  return line;
}

double ChildrenCpuSeconds() {
  rusage children{};
  getrusage(RUSAGE_CHILDREN, &children);
  return children.ru_utime.tv_sec + children.ru_utime.tv_usec / 1e6 + children.ru_stime.tv_sec +
         children.ru_stime.tv_usec / 1e6;
}

void BM_ThroughputProcesses(benchmark::State& state) {
  const int hosts = static_cast<int>(state.range(0));
  const bool direct = state.range(1) == 1;
  for (auto _ : state) {
    if (g_BalancedHosts != hosts) {
      state.SkipWithError("the balancer does not have the hosts of this run up");
      break;
    }
    const std::string host = Cluster().Get(direct ? "DADAZ_CLUSTER_HOST1" : "DADAZ_CLUSTER_LB");
    std::vector<Worker> workers;
    for (int w = 0; w < kWorkers; ++w) workers.push_back(SpawnWorker(host, kClients / kWorkers, kWorkerCalls));
    bool ready = true;
    for (Worker& w : workers) ready &= ReadLine(w.Out).rfind("ready", 0) == 0;
    const double cpuStart = Cluster().CpuSeconds();
    const double childrenStart = ChildrenCpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    for (Worker& w : workers) {
      std::fputs("go\n", w.In);
      std::fclose(w.In);
    }
    long calls = 0;
    for (Worker& w : workers) {
      const std::string done = ReadLine(w.Out);
      if (done.rfind("done ", 0) == 0) calls += std::stol(done.substr(5));
      std::fclose(w.Out);
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    for (Worker& w : workers) waitpid(w.Pid, nullptr, 0);
    const double cpu = Cluster().CpuSeconds() - cpuStart + ChildrenCpuSeconds() - childrenStart;
    state.SetIterationTime(wall);
    state.counters["calls_per_second"] = benchmark::Counter(static_cast<double>(calls) / wall);
    state.counters["cores"] = cpu / wall;
    if (!ready || calls != int64_t{kClients} * kWorkerCalls) {
      state.SkipWithError("a worker process failed (see its messages above)");
    }
  }
}
BENCHMARK(BM_ThroughputProcesses)
    ->Setup(BalanceHosts)
    ->ArgNames({"hosts", "direct"})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Args({3, 0})
    ->Iterations(1)
    ->UseManualTime();

// Keeps the real time per call and the calls per second of each run for the ratios: of a run
// with repetitions its median, else the run itself.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Aggregate && !median) continue;
      const std::string name = run.run_name.str();
      if (!median && m_FromMedian.count(name) != 0) continue;
      if (median) m_FromMedian.insert(name);
      m_Seconds[name] = run.GetAdjustedRealTime();
      for (const char* counter : {"items_per_second", "calls_per_second"}) {
        auto items = run.counters.find(counter);
        if (items != run.counters.end()) m_PerSecond[name] = items->second;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Ratios() const {
    auto seconds = [&](const std::string& prefix) {
      for (const auto& [name, value] : m_Seconds) {
        if (name.rfind(prefix, 0) == 0) return value;
      }
      return 0.0;
    };
    auto perSecond = [&](const std::string& prefix) {
      for (const auto& [name, value] : m_PerSecond) {
        if (name.rfind(prefix, 0) == 0) return value;
      }
      return 0.0;
    };
    const double direct = seconds("BM_Call/balancer:0"), balanced = seconds("BM_Call/balancer:1");
    if (direct > 0 && balanced > 0)
      std::printf("GetOrder through the balancer / straight to one host: %.2f\n", balanced / direct);
    const double plain = seconds("BM_TransportCall/tls:0"), tls = seconds("BM_TransportCall/tls:1");
    if (plain > 0 && tls > 0) {
      std::printf("GetOrder through the balancer, TLS on both sides / plain h2c: %.2f (%.1f us more per call)\n",
                  tls / plain, (tls - plain) / 1e3);  // nanoseconds, the benchmarks' unit
    }
    const double rightsDirect = seconds("BM_RightsCall/balancer:0"),
                 rightsBalanced = seconds("BM_RightsCall/balancer:1");
    if (rightsDirect > 0 && rightsBalanced > 0) {
      std::printf("UserRight2 through the balancer / straight to one host: %.2f\n", rightsBalanced / rightsDirect);
    }
    const double one = perSecond("BM_Throughput/hosts:1/direct:1"), oneLb = perSecond("BM_Throughput/hosts:1/direct:0");
    const double three = perSecond("BM_Throughput/hosts:3/direct:0");
    if (one > 0 && three > 0) {
      std::printf("throughput of %d clients, 3 hosts behind the balancer / 1 host straight: %.2f\n", kClients,
                  three / one);
    }
    if (oneLb > 0 && three > 0) {
      std::printf("throughput of %d clients, 3 hosts / 1 host, both behind the balancer: %.2f\n", kClients,
                  three / oneLb);
    }
    const double pOne = perSecond("BM_ThroughputProcesses/hosts:1/direct:1");
    const double pOneLb = perSecond("BM_ThroughputProcesses/hosts:1/direct:0");
    const double pThree = perSecond("BM_ThroughputProcesses/hosts:3/direct:0");
    if (pOne > 0 && pThree > 0) {
      std::printf("throughput of %d clients in %d processes, 3 hosts behind the balancer / 1 host straight: %.2f\n",
                  kClients, kWorkers, pThree / pOne);
    }
    if (pOneLb > 0 && pThree > 0) {
      std::printf("throughput of %d clients in %d processes, 3 hosts / 1 host, both behind the balancer: %.2f\n",
                  kClients, kWorkers, pThree / pOneLb);
    }
    std::printf("cores on this machine: %ld\n", sysconf(_SC_NPROCESSORS_ONLN));
  }

 private:
  std::map<std::string, double> m_Seconds;
  std::map<std::string, double> m_PerSecond;
  std::set<std::string> m_FromMedian;  // runs whose figures are the median of their repetitions
};

// The CPUs of each side (see the top of this file), as taskset lists; empty when not split.
struct CoreSplit {
  std::string Clients, Hosts, Balancer;
};

std::string CpuList(const std::vector<int>& cpus) {
  std::string list;
  for (int cpu : cpus) {
    if (!list.empty()) list.push_back(',');
    list.append(std::to_string(cpu));
  }
  return list;
}

// Splits the CPUs this process may use, hands the hosts' and the balancer's parts to
// scripts/cluster.sh (DADAZ_CLUSTER_HOST_CPUS, DADAZ_CLUSTER_LB_CPUS) and confines this process,
// and every thread and worker it starts from now on, to the clients' part.
CoreSplit SplitCores() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return {};
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
  }
  if (cpus.size() < 3) return {};
  size_t forHosts = cpus.size() / 3, forBalancer = cpus.size() / 3;
  if (const char* counts = std::getenv("DADAZ_BENCH_CPUS")) {
    // "HOSTS,BALANCER": how many CPUs each takes, the clients the rest (at least one).
    unsigned h = 0, b = 0;
    if (std::sscanf(counts, "%u,%u", &h, &b) != 2 || h == 0 || b == 0 || h + b >= cpus.size()) {
      std::fprintf(stderr, "cluster_bench: DADAZ_BENCH_CPUS=%s is not HOSTS,BALANCER leaving a CPU for the clients\n",
                   counts);
      std::exit(2);
    }
    forHosts = h, forBalancer = b;
  }
  const std::vector<int> clients(cpus.begin(), cpus.end() - static_cast<long>(forHosts + forBalancer));
  const std::vector<int> hosts(cpus.end() - static_cast<long>(forHosts + forBalancer),
                               cpus.end() - static_cast<long>(forBalancer));
  const std::vector<int> balancer(cpus.end() - static_cast<long>(forBalancer), cpus.end());
  CoreSplit split{CpuList(clients), CpuList(hosts), CpuList(balancer)};
  cpu_set_t mine;
  CPU_ZERO(&mine);
  for (int cpu : clients) CPU_SET(cpu, &mine);
  if (sched_setaffinity(0, sizeof mine, &mine) != 0) return {};
  setenv("DADAZ_CLUSTER_HOST_CPUS", split.Hosts.c_str(), 1);
  setenv("DADAZ_CLUSTER_LB_CPUS", split.Balancer.c_str(), 1);
  return split;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--cluster-worker")
    return RunWorker(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const CoreSplit split = SplitCores();
  if (split.Clients.empty()) {
    std::printf("CPUs: not split (fewer than 3 allowed): clients, hosts and balancer share them\n");
  } else {
    std::printf("CPUs: clients %s, hosts %s, balancer %s\n", split.Clients.c_str(), split.Hosts.c_str(),
                split.Balancer.c_str());
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.Ratios();
  g_Cluster.reset();
  g_PlainCluster.reset();
  benchmark::Shutdown();
  return 0;
}
