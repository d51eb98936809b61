// A program logs on and asks rights against a real dadaz-appserver process, over each remote path
// of CreateServerObject, with nothing but session values and the per-user registry file choosing
// the path. The host serves the test plugin.
#include <arpa/inet.h>
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "appserver/testing/health_of.h"
#include "appserver/testing/server_process.h"
#include "appserver/testing/test_classes.h"
#include "dadaz/client/client.h"
#include "dadaz/common/convert.h"
#include "dadaz/common/text_case.h"
#include "dadaz/packet/pack.h"
#include "dadaz/remote/connection.h"
#include "dadaz/remote/remote_errors.h"
#include "dadaz/remote/wire_codec.h"
#include "dadaz/services/host.h"
#include "dadaz/services/shared_services.h"
#include "dadaz/testing/eventually.h"
#include "dadaz/testing/raised.h"
#include "dadaz/testing/scoped_env.h"
#include "dadaz/testing/temp_dir.h"
#include "dadaz_remote.grpc.pb.h"

namespace dadaz::appserver {
namespace {

using namespace std::chrono_literals;
using testing::HealthOf;
using testing::kNotServing;
using testing::kServing;
using testing::ServerProcess;

// The default Linux host (so the registry comes from the file), keeping the messages it shows.
class MessageHost : public Host {
 public:
  int32_t ShowMessage(const String& text, int32_t, const String& title) override {
    std::lock_guard lock(m_Mutex);
    m_Messages.push_back(title + u": " + text);
    return 1;
  }
  void WriteErrorLog(const LogRecord&) override {}
  std::vector<String> Messages() {
    std::lock_guard lock(m_Mutex);
    return m_Messages;
  }

 private:
  std::mutex m_Mutex;
  std::vector<String> m_Messages;
};

void SetSession(const String& name, const Variant& value) {
  SharedServices::Instance().SetSessionValue(DefaultSessionHandle, name, value);
}

Variant Session(const String& name) { return SharedServices::Instance().GetSessionValue(DefaultSessionHandle, name); }

String HostStringOf(const ServerProcess& server) { return FromUtf8("grpc://" + server.Address()); }

bool Contains(const String& text, const String& part) { return text.find(part) != String::npos; }

// Waits until a Hold call runs in the host of hostString: a second Echo object asks for the most
// calls held at once across the host's Echo objects (none but the test's own), and is released,
// its release answered, before this returns.
bool AwaitHoldUnderWay(Client& client, const String& hostString) {
  ObjectRef watcher = client.CreateServerObject(u"Test.Echo");
  if (!watcher) return false;
  const bool held =
      dadaz::testing::Eventually([&] { return CallByName(watcher, u"HeldAtOnce", CallKind::Method).AsLong() >= 1; });
  watcher.reset();
  remote::Connection::Open(hostString)->AwaitReleases();
  return held;
}

struct Path {
  const char* name;
  const char* registry;  // the "EnableClientProxy" line of the .reg file, or nullptr for none
  bool enableProxy;      // the session value "EnableProxy" = "True"
  bool sendsIdentity;    // the client proxy: GUID and machine go with every call
};

class EndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_Server = new ServerProcess({"--listen", "127.0.0.1:0", "--plugin", testing::TestPlugin()});
  }
  static void TearDownTestSuite() {
    delete s_Server;
    s_Server = nullptr;
  }

  void SetUp() override {
    SharedServices::Instance().Reset();
    m_Env.Set("DADAZ_REGISTRY", m_Dir.Path() + "/registry.reg");
    m_Env.Set("DADAZ_ERROR_LOG", m_Dir.Path() + "/error.log");
    SetHost(m_Host);
  }
  void TearDown() override {
    SetHost(nullptr);
    SharedServices::Instance().Reset();
  }

  void Choose(const Path& path, const String& hostString) {
    std::ofstream reg(m_Dir.Path() + "/registry.reg");
    reg << "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Vantor\\VantorERP]\n";
    if (path.registry) reg << path.registry << "\n";
    reg.close();
    SetSession(u"HostString", hostString);
    SetSession(u"EnableProxy", path.enableProxy ? Variant(u"True") : Variant());
    SetSession(u"MachineID", u"M-42");
  }

  static inline ServerProcess* s_Server = nullptr;
  dadaz::testing::TempDir m_Dir;
  dadaz::testing::ScopedEnv m_Env;
  std::shared_ptr<MessageHost> m_Host = std::make_shared<MessageHost>();
};

const Path kPaths[] = {
    {"gateway (selector 0)", "\"EnableClientProxy\"=dword:00000000", false, false},
    {"object proxy (no registry value)", nullptr, false, false},
    {"client proxy (selector 2)", "\"EnableClientProxy\"=dword:00000002", false, true},
    {"client proxy (EnableProxy)", "\"EnableClientProxy\"=dword:00000000", true, true},
};

TEST_F(EndToEnd, LogOnAndRightsOverEachRemotePath) {
  for (const Path& path : kPaths) {
    SCOPED_TRACE(path.name);
    SharedServices::Instance().Reset();
    Choose(path, HostStringOf(*s_Server));
    auto client = std::make_shared<Client>();
    EXPECT_FALSE(client->ERPLogin(u"host01", testing::kGoodUser, u"wrong"));
    EXPECT_FALSE(client->IsLogin());
    ASSERT_TRUE(client->ERPLogin(u"host01", testing::kGoodUser, testing::kGoodPassword)) << s_Server->Stderr();
    EXPECT_TRUE(client->IsLogin());
    EXPECT_EQ(CStr(Session(u"FullUserName")), testing::kFullName);
    EXPECT_EQ(CStr(Session(u"RunMode")), u"True");

    String granted = u"SALES.R1", refused = u"SALES.R0", unlisted = u"SALES.R9";
    EXPECT_TRUE(client->GetUserRight(granted));
    EXPECT_FALSE(client->GetUserRight(refused));
    EXPECT_TRUE(client->GetUserRight(unlisted));
    EXPECT_EQ(granted, u"R1");

    // What reached the server object: the system parameters and, on the client proxy path only,
    // the session's GUID and "ComputerName|MachineID" as call metadata.
    ObjectRef server = client->CreateServerObject(u"OVRAServer.PrivateServer");
    ASSERT_TRUE(server);
    client->ClientInitilize();
    client->SendParam(Variant(u"Command"), Variant(u"VerifyUserID"));
    client->SendParam(Variant(u"USERID"), Variant(u"nobody"));
    client->SendParam(Variant(u"Password"), Variant(u"-"));
    client->GetParams(CallByName(server, u"ServerCheck", CallKind::Method, {client->SendParams()}));
    EXPECT_EQ(UCase(CStr(client->GetParam(Variant(u"SawUserId")))), UCase(testing::kGoodUser));
    const String guid = path.sendsIdentity ? CStr(Session(u"UserGuid")) : String();
    const String machine = path.sendsIdentity ? CStr(Session(u"ComputerName")) + u"|M-42" : String();
    EXPECT_EQ(CStr(client->GetParam(Variant(u"CallerGuid"))), guid);
    EXPECT_EQ(CStr(client->GetParam(Variant(u"CallerClient"))), machine);
  }
  EXPECT_TRUE(m_Host->Messages().empty()) << ToUtf8(m_Host->Messages().front());
}

TEST_F(EndToEnd, AServerErrorComesBackThroughIsSuccess) {
  Choose(kPaths[0], HostStringOf(*s_Server));
  auto client = std::make_shared<Client>();
  EXPECT_FALSE(client->ERPLogin(u"host01", testing::kErrorUser, u"x"));
  EXPECT_FALSE(client->IsLogin());
  const auto messages = m_Host->Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(Contains(messages[0], u"Err Code:4711")) << ToUtf8(messages[0]);
  EXPECT_TRUE(Contains(messages[0], testing::kServerErrorText)) << ToUtf8(messages[0]);
}

TEST_F(EndToEnd, ComponentCheckRefusesAClassTheHostLacks) {
  Choose(kPaths[2], HostStringOf(*s_Server));
  SetSession(u"ComponenentChecker", u"True");
  auto client = std::make_shared<Client>();
  EXPECT_FALSE(client->CreateServerObject(u"No.Such.Server"));
  const auto messages = m_Host->Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(Contains(messages[0], u"No.Such.Server")) << ToUtf8(messages[0]);
  EXPECT_TRUE(Contains(messages[0], u" 70 Code:429")) << ToUtf8(messages[0]);  // failed at the host setting
  EXPECT_TRUE(client->CreateServerObject(u"OVRAServer.PrivateServer"));
}

TEST_F(EndToEnd, ARestartInTheMiddleGivesAClearErrorAndTheNextCreationWorks) {
  ServerProcess first({"--listen", "127.0.0.1:0", "--plugin", testing::TestPlugin()});
  const std::string address = first.Address();
  Choose(kPaths[0], FromUtf8("grpc://" + address));
  auto client = std::make_shared<Client>();
  ObjectRef echo = client->CreateServerObject(u"Test.Echo");
  ASSERT_TRUE(echo);
  EXPECT_EQ(CallByName(echo, u"Counter", CallKind::Method).AsLong(), 1);

  ASSERT_EQ(first.Stop(SIGKILL, 10s), 128 + SIGKILL);  // a crash, not a clean stop
  ServerProcess second({"--listen", address, "--plugin", testing::TestPlugin()});
  const ErrorInfo e = dadaz::testing::Raised([&] { CallByName(echo, u"Counter", CallKind::Method); });
  EXPECT_TRUE(e.Number() == remote::ErrRemoteObjectGone || e.Number() == remote::ErrRemoteUnreachable) << e.what();
  EXPECT_TRUE(Contains(e.Description(), FromUtf8(address))) << e.what();
  ObjectRef fresh = client->CreateServerObject(u"Test.Echo");
  ASSERT_TRUE(fresh) << ToUtf8(m_Host->Messages().empty() ? u"" : m_Host->Messages().back());
  EXPECT_EQ(CallByName(fresh, u"Counter", CallKind::Method).AsLong(), 1);
  EXPECT_TRUE(client->ERPLogin(u"host01", testing::kGoodUser, testing::kGoodPassword));
}

TEST_F(EndToEnd, SigtermDrainsThenExitsZero) {
  ServerProcess server({"--listen", "127.0.0.1:0", "--plugin", testing::TestPlugin(), "--shutdown-grace", "120"});
  EXPECT_EQ(HealthOf(server.Address()), kServing);
  Choose(kPaths[0], HostStringOf(server));
  auto client = std::make_shared<Client>();
  ObjectRef echo = client->CreateServerObject(u"Test.Echo");
  ASSERT_TRUE(echo);
  auto call =
      std::async(std::launch::async, [echo] { return CallByName(echo, u"Hold", CallKind::Method, {Variant(1500)}); });
  ASSERT_TRUE(AwaitHoldUnderWay(*client, HostStringOf(server)));
  ::kill(server.Pid(), SIGTERM);
  // Draining: the balancer sees NOT_SERVING, new objects are refused, the object held goes on.
  EXPECT_TRUE(dadaz::testing::Eventually([&] { return HealthOf(server.Address()) == kNotServing; }));
  EXPECT_EQ(HealthOf(server.Address()), kNotServing);
  EXPECT_FALSE(client->CreateServerObject(u"Test.Echo"));
  ASSERT_EQ(m_Host->Messages().size(), 1u);
  EXPECT_TRUE(Contains(m_Host->Messages()[0], u"shutting down")) << ToUtf8(m_Host->Messages()[0]);
  EXPECT_EQ(call.get().AsLong(), 1);
  EXPECT_EQ(CallByName(echo, u"Counter", CallKind::Method).AsLong(), 1);
  echo.reset();  // the last object goes: the host stops without waiting for the rest of the grace
  remote::Connection::Open(HostStringOf(server))->AwaitReleases();  // the release is sent without waiting
  // No second signal (which would end the grace): the host ends by itself, well inside the grace.
  EXPECT_EQ(server.Stop(0, 30s), 0) << server.Stderr();
  EXPECT_NE(server.Stderr().find("SIGTERM"), std::string::npos);
}

TEST_F(EndToEnd, ACallStillRunningAtTheEndOfTheGraceIsCancelledAndTheExitSaysSo) {
  ServerProcess server({"--listen", "127.0.0.1:0", "--plugin", testing::TestPlugin(), "--shutdown-grace", "0.3"});
  Choose(kPaths[0], HostStringOf(server));
  auto client = std::make_shared<Client>();
  ObjectRef echo = client->CreateServerObject(u"Test.Echo");
  ASSERT_TRUE(echo);
  auto call = std::async(std::launch::async, [echo] {
    try {
      CallByName(echo, u"Hold", CallKind::Method, {Variant(3000)});
    } catch (const ErrorInfo&) {
    }
  });
  ASSERT_TRUE(AwaitHoldUnderWay(*client, HostStringOf(server)));
  EXPECT_EQ(server.Stop(SIGTERM, 10s), 1) << server.Stderr();
  call.get();
  echo.reset();
}

TEST_F(EndToEnd, TheGatewayPathWorksOverTls) {
  const auto cert = m_Dir.Path() + "/cert.pem";
  const auto key = m_Dir.Path() + "/key.pem";
  const std::string openssl =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost "
      "-addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout " +
      key + " -out " + cert + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(openssl.c_str()), 0) << "openssl could not make a test certificate";
  ServerProcess server(
      {"--listen", "127.0.0.1:0", "--plugin", testing::TestPlugin(), "--tls-cert", cert, "--tls-key", key});
  m_Env.Set("DADAZ_TLS_CA_FILE", cert);
  // An address, not a name: the certificate holds both, and a name would be resolved through
  // c-ares, whose resolver leaks a few bytes at exit under the leak checker.
  Choose(kPaths[0], FromUtf8("grpcs://" + server.Address()));
  auto client = std::make_shared<Client>();
  EXPECT_TRUE(client->ERPLogin(u"host01", testing::kGoodUser, testing::kGoodPassword)) << server.Stderr();
  // Plain gRPC to the TLS port does not get through.
  SetSession(u"HostString", FromUtf8("grpc://" + server.Address()));
  EXPECT_FALSE(client->CreateServerObject(u"Test.Echo"));
  // gRPC's own complaint about that handshake reaches standard error as one line of the host's,
  // with its time and level.
  EXPECT_TRUE(dadaz::testing::Eventually([&] { return server.Stderr().find("andshake") != std::string::npos; }))
      << "the host said nothing of the failed handshake: " << server.Stderr();
  std::istringstream lines(server.Stderr());
  const std::regex hostLine(
      R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z (ERROR|WARNING|NOTICE|INFO|DEBUG) dadaz-appserver: .*)");
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(std::regex_match(line, hostLine)) << "a raw line: " << line;
  }
}

// A raw client of a host's object service, for what the library's proxies would never send.
class RawClient {
 public:
  explicit RawClient(const std::string& address)
      : m_Stub(wire::ObjectHost::NewStub(grpc::CreateChannel(address, grpc::InsecureChannelCredentials()))) {}

  // The reply of Create, or std::nullopt when the call did not get through within timeout.
  std::optional<wire::CreateReply> Create(const String& progId, std::chrono::milliseconds timeout = 5s) {
    wire::CreateRequest create;
    create.set_prog_id_utf16(remote::EncodeText(progId));
    wire::CreateReply reply;
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + timeout);
    if (!m_Stub->Create(&context, create, &reply).ok()) return std::nullopt;
    return reply;
  }

  std::optional<bool> HasClass(const String& progId) {
    wire::HasClassRequest ask;
    ask.set_prog_id_utf16(remote::EncodeText(progId));
    wire::HasClassReply reply;
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + 5s);
    if (!m_Stub->HasClass(&context, ask, &reply).ok()) return std::nullopt;
    return reply.registered();
  }

 private:
  std::unique_ptr<wire::ObjectHost::Stub> m_Stub;
};

TEST(AppServerProgram, IsNoRelay) {
  // The library's own classes would let any caller make the host dial out or write its logs.
  const String own[] = {u"DADAz.Client",           u"DADAz.Pack",           u"DADAz.Cursor", u"RDS.DataSpace",
                        u"DADAZObject.DADAZProxy", u"VantorERP.ClientProxy"};
  ServerProcess closed({"--listen", "127.0.0.1:0", "--plugin", testing::TestPlugin()});
  RawClient client(closed.Address());
  for (const String& progId : own) {
    SCOPED_TRACE(ToUtf8(progId));
    EXPECT_EQ(client.HasClass(progId), std::optional<bool>(false));
    const auto reply = client.Create(progId);
    ASSERT_TRUE(reply && reply->has_fault());
    EXPECT_EQ(reply->fault().number(), err::kCantCreate);
  }
  EXPECT_EQ(client.HasClass(u"Test.Echo"), std::optional<bool>(true));
  ServerProcess open({"--listen", "127.0.0.1:0", "--plugin", testing::TestPlugin(), "--export", "dadaz.pack"});
  RawClient exported(open.Address());
  EXPECT_EQ(exported.HasClass(u"DADAz.Pack"), std::optional<bool>(true));
  const auto pack = exported.Create(u"DADAz.Pack");
  ASSERT_TRUE(pack);
  EXPECT_TRUE(pack->has_created());
  EXPECT_EQ(exported.HasClass(u"DADAz.Client"), std::optional<bool>(false));
}

// A connection that sends the HTTP/2 preface and then a HEADERS frame cut off in the middle, and
// stays open: it never completes a request.
int HalfOpenConnection(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  std::string bytes = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
  bytes += std::string("\0\0\0\x04\0\0\0\0\0", 9);                    // SETTINGS, empty
  bytes += std::string("\0\0\x64\x01\x04\0\0\0\x01", 9) + "cut-off";  // HEADERS of 100 bytes, 7 sent
  [[maybe_unused]] ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  return fd;
}

// The sockets process pid holds open, from /proc.
size_t SocketsOf(pid_t pid) {
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  size_t sockets = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(dir, std::filesystem::directory_options::skip_permission_denied)) {
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path(), error).string().rfind("socket:", 0) == 0) ++sockets;
  }
  return sockets;
}

// Whether the host has taken every connection of the flood off its queue: each one is either
// held by the host or was closed by it (the peer's end reads as ended).
bool FloodHandled(pid_t host, const std::vector<int>& flood) {
  size_t closed = 0;
  for (int fd : flood) {
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    if (::poll(&p, 1, 0) == 1 && (p.revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)) != 0) ++closed;
  }
  return closed + SocketsOf(host) >= flood.size();
}

TEST(AppServerProgram, AcceptsAgainAfterADescriptorFlood) {
  rlimit own{};
  ::getrlimit(RLIMIT_NOFILE, &own);
  own.rlim_cur = own.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &own);
  struct Case {
    const char* name;
    bool lowerWhileServing;  // else the host starts with the low limit
  };
  std::vector<Case> cases = {{"a low limit from the start", false}};
#if !defined(__SANITIZE_ADDRESS__)
  // The sanitizers need descriptors of their own to report anything, so only a plain build can
  // be taken to the point where accepting fails.
  cases.push_back({"a limit lowered while serving, so that accepting fails", true});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> args = {
        "--listen", "127.0.0.1:0", "--plugin", testing::TestPlugin(), "--shutdown-grace", "1"};
    ServerProcess server(args, std::chrono::seconds(30),
                         c.lowerWhileServing ? std::vector<std::string>{}
                                             : std::vector<std::string>{"prlimit", "--nofile=128:128", "--"});
    if (c.lowerWhileServing) {
      const rlimit low{128, 128};
      ASSERT_EQ(::prlimit(server.Pid(), RLIMIT_NOFILE, &low, nullptr), 0);
    }
    std::vector<int> flood;
    for (int i = 0; i < 400; ++i) {
      const int fd = HalfOpenConnection(server.Port());
      if (fd >= 0) flood.push_back(fd);
    }
    // Waits (bounded) for the host to take the flood off its queue. Not a check of its own: a
    // connection whose handshake the kernel still holds back (a full backlog) is neither the host's
    // nor closed, so the count can stay short; what matters is checked below, that the host keeps
    // running and accepts again once the flood ends.
    dadaz::testing::Eventually([&] { return FloodHandled(server.Pid(), flood); });
    ASSERT_TRUE(server.Running());
    for (int fd : flood) ::close(fd);
    const auto freed = std::chrono::steady_clock::now();
    bool served = false;
    while (!served && std::chrono::steady_clock::now() - freed < 20s) {
      const auto reply = RawClient(server.Address()).Create(u"Test.Echo", 500ms);
      served = reply && reply->has_created();
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - freed);
    EXPECT_TRUE(served) << "no call got through within 20 s of the flood's end: " << server.Stderr();
    std::printf("%s: accepting again %lld ms after a flood of %zu half-open connections ended\n", c.name,
                static_cast<long long>(took.count()), flood.size());
    EXPECT_EQ(server.Stop(SIGTERM, 20s), 0) << server.Stderr();
  }
}

[[maybe_unused]] long StatusKiB(pid_t pid, const std::string& field) {  // unused where sanitizers skip the burst test
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  }
  return -1;
}

// Sends calls of `bytes` each, `parallel` at once, and reports the host's resident memory before,
// at its peak and a few seconds after the burst. DADAZ_HOST_MEMORY_FIGURES=1 runs the full-size
// burst (16 calls of 57 MiB); the default is a smaller one that CI can afford.
TEST(AppServerProgram, GivesMemoryBackAfterABurstOfLargeMessages) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator keeps memory on its own terms";
#else
  const bool full = std::getenv("DADAZ_HOST_MEMORY_FIGURES") != nullptr;
  const int parallel = full ? 16 : 4;
  const size_t bytes = (full ? 57 : 16) << 20;
  ServerProcess server({"--listen", "127.0.0.1:0", "--plugin", testing::TestPlugin(), "--shutdown-grace", "1"});
  grpc::ChannelArguments arguments;
  arguments.SetMaxReceiveMessageSize(-1);
  auto stub = wire::ObjectHost::NewStub(
      grpc::CreateCustomChannel(server.Address(), grpc::InsecureChannelCredentials(), arguments));
  std::vector<wire::ObjectHandle> objects;
  for (int i = 0; i < parallel; ++i) {
    wire::CreateRequest create;
    create.set_prog_id_utf16(remote::EncodeText(u"Test.Echo"));
    wire::CreateReply created;
    grpc::ClientContext context;
    ASSERT_TRUE(stub->Create(&context, create, &created).ok() && created.has_created());
    objects.push_back(created.created().handle());
  }
  const long before = server.ResidentKiB();
  std::vector<std::future<bool> > calls;
  for (const wire::ObjectHandle& handle : objects) {
    calls.push_back(std::async(std::launch::async, [&, handle] {
      wire::InvokeRequest invoke;
      *invoke.mutable_handle() = handle;
      invoke.set_member_utf16(remote::EncodeText(u"Echo"));
      invoke.set_kind(wire::METHOD);
      const Variant text(String(bytes / 2, u'x'));
      remote::EncodeArguments({&text, 1}, *invoke.mutable_arguments(), u"Echo");
      wire::InvokeReply reply;
      grpc::ClientContext context;
      return stub->Invoke(&context, invoke, &reply).ok() && reply.has_result();
    }));
  }
  for (auto& call : calls) EXPECT_TRUE(call.get());
  const long peak = StatusKiB(server.Pid(), "VmHWM");
  // What the host may keep: a quarter of what the burst took.
  const long kept = (peak - before) / 4;
  const auto burstEnd = std::chrono::steady_clock::now();
  long after = server.ResidentKiB();
  dadaz::testing::Eventually([&] { return (after = server.ResidentKiB()) - before < kept; });
  const auto gaveBack =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - burstEnd);
  std::printf("host memory for %d parallel calls of %zu MiB: %ld MiB before, %ld MiB peak, %ld MiB %lld ms after\n",
              parallel, bytes >> 20, before >> 10, peak >> 10, after >> 10, static_cast<long long>(gaveBack.count()));
  EXPECT_LT(after - before, kept) << "the memory of the burst stayed with the host";
#endif
}

TEST(AppServerProgram, RefusesToStartOnBadArguments) {
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* says;
  };
  const std::vector<Case> cases = {
      {{"--plugin", "/nonexistent/plugin.so"}, 1, "/nonexistent/plugin.so"},
      {{"--listen", "127.0.0.1:0", "--tls-cert", "/nonexistent.pem"}, 2, "--tls-key"},
      {{"--lease", "soon"}, 2, "--lease"},
      {{"--frobnicate"}, 2, "--frobnicate"},
      {{"--version"}, 0, ""},
      {{"--help"}, 0, ""},
      {{"--listen", "127.0.0.1:0", "--tls-client-ca", "/tmp/ca.pem"}, 2, "--tls-cert"},
      {{"--listen", "0.0.0.0:0"}, 1, "--insecure"},
      {{"--listen", "[::]:0", "--max-objects", "0"}, 2, "--max-objects"},
      // A usage error names the program, the first wrong word and the usage line.
      {{"--bogus", "--listen", "127.0.0.1:0"}, 2, "dadaz-appserver: unknown option --bogus\nUsage: dadaz-appserver"},
      {{"--listen", "nonsense"}, 2, "dadaz-appserver: --listen: 'nonsense' is not an address"},
      {{"--max-threads", "many"}, 2, "--max-threads: 'many' is not a number"},
  };
  for (const Case& c : cases) {
    const auto [code, err] = ServerProcess::RunToEnd(c.args);
    EXPECT_EQ(code, c.code) << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    if (c.code == 2) {
      EXPECT_NE(err.find("Run 'dadaz-appserver --help' for more information."), std::string::npos) << err;
    }
  }
  // A port in use: one line that says so, none of gRPC's own report.
  ServerProcess holder({"--listen", "127.0.0.1:0"});
  const auto [code, err] = ServerProcess::RunToEnd({"--listen", holder.Address()});
  EXPECT_EQ(code, 1) << "a second host started on a port in use";
  // One log line: its time, then its level and the program's words.
  EXPECT_TRUE(std::regex_search(err, std::regex("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.]+Z "))) << err;
  EXPECT_EQ(err.substr(err.find(' ') + 1),
            "ERROR dadaz-appserver: cannot listen on " + holder.Address() + ": address already in use\n");
}

}  // namespace
}  // namespace dadaz::appserver

namespace dadaz::appserver {
namespace {

// Runs `clients` threads, each a program of its own with its own Client and session, making
// `calls` calls of Echo through the gateway path with a packet that only it could have sent, and
// a new server object every 50 calls. Returns the number of replies that were missing, failed or
// did not match their request.
int RunLoad(const String& hostString, int clients, int calls, std::string& firstProblem) {
  std::atomic<int> problems{0};
  std::mutex problemMutex;
  auto report = [&](const std::string& what) {
    if (problems.fetch_add(1) == 0) {
      std::lock_guard lock(problemMutex);
      firstProblem = what;
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < clients; ++t) {
    threads.emplace_back([&, t] {
      SharedServices::Instance().SetSessionValue(DefaultSessionHandle, u"HostString", hostString);
      auto client = std::make_shared<Client>();
      ObjectRef echo;
      for (int i = 0; i < calls; ++i) {
        try {
          if (i % 50 == 0) echo = client->CreateServerObject(u"Test.Echo");
          if (!echo) {
            report("no server object");
            continue;
          }
          const String tag = FromUtf8("client " + std::to_string(t) + " call " + std::to_string(i));
          Pack request;
          request.ClearOutParam(Variant(tag));
          request.SendOutParam(u"Client", Variant(int32_t{t}));
          request.SendOutParam(u"Call", Variant(int32_t{i}));
          request.SendOutParam(u"Text", Variant(tag + String(static_cast<size_t>(i % 97), u'\x4E2D')));
          Pack reply;
          reply.InParam(CallByName(echo, u"Echo", CallKind::Method, {request.OutParam()}));
          if (CStr(reply.hCode()) != tag || reply.GetInParam(u"Client").AsLong() != t ||
              reply.GetInParam(u"Call").AsLong() != i ||
              CStr(reply.GetInParam(u"Text")) != tag + String(static_cast<size_t>(i % 97), u'\x4E2D')) {
            report("reply of " + ToUtf8(tag) + " does not match its request");
          }
        } catch (const std::exception& e) {
          report(e.what());
        }
      }
      echo.reset();
      SharedServices::Instance().Reset();
    });
  }
  for (auto& th : threads) th.join();
  return problems.load();
}

TEST_F(EndToEnd, ThirtyTwoClientsOfFiveHundredCallsGetTheirOwnRepliesAndTheHostStaysFlat) {
  // The 32 clients share one address, so they are one client to the host: its share of the
  // host's work is raised to hold their calls.
  ServerProcess server(
      {"--listen", "127.0.0.1:0", "--plugin", testing::TestPlugin(), "--max-threads", "8", "--client-share", "8"});
  Choose(kPaths[0], HostStringOf(server));
  const String host = HostStringOf(server);
  std::string problem;
  ASSERT_EQ(RunLoad(host, 32, 100, problem), 0) << problem;  // warm-up: threads, arenas, caches
  const long before = server.ResidentKiB();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunLoad(host, 32, 500, problem), 0) << problem;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long after = server.ResidentKiB();
  const long threads = StatusKiB(server.Pid(), "Threads");
  std::printf("load: 16000 calls in %.2f s (%.0f calls/s, 320 objects); host resident %ld -> %ld KiB, %ld threads\n",
              seconds, 16000 / seconds, before, after, threads);
  EXPECT_LT(after - before, 32 * 1024) << "the host's memory grew with the calls";
  // The objects' calls ran on the bounded pool: 8 object threads beside gRPC's own.
  EXPECT_LT(threads, 8 + 2 * static_cast<long>(std::thread::hardware_concurrency()) + 16);
  // Every object was released: a new one is the only one alive (once the releases sent without
  // waiting have been answered).
  remote::Connection::Open(host)->AwaitReleases();
  auto client = std::make_shared<Client>();
  ObjectRef probe = client->CreateServerObject(u"Test.Echo");
  ASSERT_TRUE(probe);
  EXPECT_EQ(CallByName(probe, u"Live", CallKind::Method).AsLong(), 1);
  probe.reset();
  EXPECT_EQ(server.Stop(SIGTERM, 60s), 0) << server.Stderr();  // under the sanitizers: no leak at exit
}

}  // namespace
}  // namespace dadaz::appserver
