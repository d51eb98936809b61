// Remote objects through the gateway against a host in this process.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "appserver/testing/cutting_relay.h"
#include "appserver/testing/in_process_host.h"
#include "dadaz/common/array.h"
#include "dadaz/common/convert.h"
#include "dadaz/cursor/cursor.h"
#include "dadaz/packet/pack.h"
#include "dadaz/remote/connection.h"
#include "dadaz/remote/remote_errors.h"
#include "dadaz/remote/remote_object.h"
#include "dadaz/services/class_registry.h"
#include "dadaz/testing/eventually.h"
#include "dadaz/testing/raised.h"

namespace dadaz::remote {
namespace {

using appserver::testing::InProcessHost;
using namespace std::chrono_literals;

ObjectRef Gateway(int16_t timeoutMs = 0) {
  ObjectRef gateway = CreateObject(u"RDS.DataSpace");
  CallByName(gateway, u"InternetTimeout", CallKind::PropertyLet, {Variant(timeoutMs)});
  return gateway;
}

ObjectRef Create(const String& host, const String& progId = u"Test.Echo", int16_t timeoutMs = 0) {
  return CallByName(Gateway(timeoutMs), u"CreateObject", CallKind::Method, {Variant(progId), Variant(host)}).AsObject();
}

bool Contains(const String& text, const String& part) { return text.find(part) != String::npos; }

// A port on 127.0.0.1 where nothing listens.
int ClosedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

class RemoteObjectTest : public ::testing::Test {
 protected:
  InProcessHost m_Host;
};

TEST_F(RemoteObjectTest, GatewayCreatesAServerObjectThatAnswersLateBoundCalls) {
  ObjectRef echo = Create(m_Host.HostString());
  EXPECT_EQ(TypeName(Variant(echo)), u"Echo");
  EXPECT_EQ(m_Host.Server().Objects().Count(), 1u);
  EXPECT_TRUE(CallByName(echo, u"SameThread", CallKind::Method).AsBoolean());
  EXPECT_EQ(CStr(CallByName(echo, u"Echo", CallKind::Method, {Variant(u"héllo \xD800")})), u"héllo \xD800");
  EXPECT_TRUE(CallByName(echo, u"Echo", CallKind::Method, {Variant::Missing()}).IsMissing());
  // A packet goes through unchanged.
  Pack request;
  request.ClearOutParam(Variant(u"{GUID}"));
  request.SendOutParam(u"Amount", Variant(Currency::FromScaled(12345)));
  request.SendOutParam(u"Rows", Variant(Array::Matrix(1, 2)));
  Pack reply;
  reply.InParam(CallByName(echo, u"Echo", CallKind::Method, {request.OutParam()}));
  EXPECT_EQ(reply.GetInParam(u"amount").AsCurrency(), Currency::FromScaled(12345));
  EXPECT_EQ(reply.GetInParam(u"ROWS").AsArray().UBound(2), 2);
  EXPECT_EQ(CStr(reply.hCode()), u"{GUID}");
}

int PortOf(const std::string& address) { return std::stoi(address.substr(address.rfind(':') + 1)); }

TEST_F(RemoteObjectTest, ACreationWhoseAnswerIsLostIsAskedAgainAndMakesOneObject) {
  appserver::ObjectTable& objects = m_Host.Server().Objects();
  // The first connection breaks once the host has made the object, before its answer arrives.
  appserver::testing::CuttingRelay relay(PortOf(m_Host.Server().Address()),
                                         [&](int connection) { return connection == 0 && objects.Count() > 0; });
  ObjectRef echo = Create(FromUtf8(relay.HostString()));
  EXPECT_EQ(relay.Cut(), 1);
  EXPECT_EQ(relay.Connections(), 2);
  EXPECT_EQ(objects.Count(), 1u);
  EXPECT_EQ(CStr(CallByName(echo, u"Echo", CallKind::Method, {Variant(u"after")})), u"after");
}

TEST_F(RemoteObjectTest, ACreationIsAskedTwiceAtMostAndTheErrorSaysSo) {
  // Every connection breaks at the host's first bytes.
  appserver::testing::CuttingRelay relay(PortOf(m_Host.Server().Address()), [](int) { return true; });
  const ErrorInfo e = dadaz::testing::Raised([&] { Create(FromUtf8(relay.HostString())); });
  EXPECT_EQ(e.Number(), ErrRemoteUnreachable) << ToUtf8(e.Description());
  EXPECT_TRUE(Contains(e.Description(), u"asked twice")) << ToUtf8(e.Description());
  EXPECT_GE(relay.Connections(), 2);
}

TEST_F(RemoteObjectTest, ByReferenceArgumentsComeBack) {
  ObjectRef echo = Create(m_Host.HostString());
  std::vector<Variant> args{Variant(int16_t{1}), Variant(u"two")};
  echo->Invoke(u"Swap", CallKind::Method, args);
  EXPECT_EQ(CStr(args[0]), u"two");
  EXPECT_EQ(args[1].AsInteger(), 1);
  // Arguments the member leaves alone stay as the caller had them.
  std::vector<Variant> one{Variant(Array{Variant(int32_t{5})})};
  echo->Invoke(u"Echo", CallKind::Method, one);
  EXPECT_EQ(one[0].AsArray()(0).AsLong(), 5);
}

TEST_F(RemoteObjectTest, ServerErrorsArriveUnchangedAndAreLoggedWithoutArguments) {
  ObjectRef echo = Create(m_Host.HostString());
  const ErrorInfo e = testing::Raised([&] {
    CallByName(echo, u"Raise", CallKind::Method,
               {Variant(static_cast<int32_t>(0x80044001u)), Variant(u"Srv.Orders"), Variant(u"stock 無"), Variant(70)});
  });
  EXPECT_EQ(e.Number(), static_cast<int32_t>(0x80044001u));
  EXPECT_EQ(e.Source(), u"Srv.Orders");
  EXPECT_EQ(e.Description(), u"stock 無");
  EXPECT_EQ(e.Line(), 70);

  EXPECT_EQ(
      testing::Raised([&] { CallByName(echo, u"NoSuchMember", CallKind::Method, {Variant(u"hunter2")}); }).Number(),
      err::kNotSupported);
  const auto lines = m_Host.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find("Invoke NoSuchMember of Test.Echo"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("0x000001B6"), std::string::npos) << lines[1];
  EXPECT_EQ(lines[1].find("hunter2"), std::string::npos) << "an argument value was logged: " << lines[1];
}

TEST_F(RemoteObjectTest, UnknownProgIdNamesTheHost) {
  const ErrorInfo e = testing::Raised([&] { Create(m_Host.HostString(), u"No.Such.Class"); });
  EXPECT_EQ(e.Number(), err::kCantCreate);
  EXPECT_TRUE(Contains(e.Description(), m_Host.HostString())) << e.what();
  EXPECT_TRUE(Contains(e.Description(), u"No.Such.Class")) << e.what();
}

TEST_F(RemoteObjectTest, ObjectsDoNotCrossTheNetwork) {
  ObjectRef echo = Create(m_Host.HostString());
  const ErrorInfo out = testing::Raised([&] {
    CallByName(echo, u"Echo", CallKind::Method, {Variant(Array{Variant(1), Variant(CreateObject(u"DADAz.Pack"))})});
  });
  EXPECT_EQ(out.Number(), ErrRemoteNotTransferable);
  EXPECT_TRUE(Contains(out.Description(), u"argument 1 of Echo")) << out.what();
  const ErrorInfo back = testing::Raised([&] { CallByName(echo, u"MakeObject", CallKind::Method); });
  EXPECT_EQ(back.Number(), ErrRemoteNotTransferable);
  EXPECT_TRUE(Contains(back.Description(), u"the result of MakeObject")) << back.what();
  // Nothing is a value, not an object.
  EXPECT_TRUE(CallByName(echo, u"Echo", CallKind::Method, {Variant(ObjectRef())}).IsObject());
}

TEST_F(RemoteObjectTest, ReleasingTheLastReferenceReleasesTheHostObject) {
  ObjectRef echo = Create(m_Host.HostString());
  ObjectRef copy = echo;
  echo.reset();
  EXPECT_EQ(m_Host.Server().Objects().Count(), 1u);
  copy.reset();
  // The release goes out without waiting for its answer; a test can wait for it.
  Connection::Open(m_Host.HostString())->AwaitReleases();
  EXPECT_EQ(m_Host.Server().Objects().Count(), 0u);
  ObjectRef next = Create(m_Host.HostString());
  EXPECT_EQ(m_Host.Server().Objects().Count(), 1u);
}

// A block of one text column, as a server object answers a cursor's request for its first rows.
Variant FirstBlock(const Variant& text) {
  Array columns{Variant(Array{Variant(u"NAME"), Variant(int32_t{DT_String}), Variant(int32_t{40})}),
                Variant(Array{Variant(), Variant(int16_t{0}), Variant(int16_t{0})})};
  Array data = Array::Matrix(1, 1);  // the column and the spare one; the row and the spare one
  data(0, 0) = text;
  return Variant(Array{Variant(std::move(columns)), Variant(std::move(data)),
                       Variant(Array{Variant(true), Variant(true), Variant(int32_t{MM_First})})});
}

TEST_F(RemoteObjectTest, TheRowsACursorLetGoAreFreedWhileTheNextCallWaits) {
  const Variant witness(u"a text of the first block, shared with the test");
  // On a thread of its own, which has not called a host before.
  std::thread([&] {
    Cursor cursor;
    cursor.ICursor(FirstBlock(witness));
    cursor.ICursor(FirstBlock(Variant(u"the second block")));
    EXPECT_TRUE(witness.IsSoleOwner()) << "a thread that never waited for a host frees at once";
    ObjectRef echo = Create(m_Host.HostString());
    EXPECT_EQ(CallByName(echo, u"Echo", CallKind::Method, {Variant(1)}).AsLong(), 1);
    cursor.ICursor(FirstBlock(witness));
    cursor.ICursor(FirstBlock(Variant(u"the second block")));
    EXPECT_FALSE(witness.IsSoleOwner()) << "a thread that pages from a host puts the freeing off";
    EXPECT_EQ(CallByName(echo, u"Echo", CallKind::Method, {Variant(7)}).AsLong(), 7);
    EXPECT_TRUE(witness.IsSoleOwner());
    EXPECT_EQ(CStr(cursor.Value(Variant(0))), u"the second block");
  }).join();
}

TEST_F(RemoteObjectTest, AConnectionThatEndsFirstCollectsTheReleasesItSent) {
  // The release's answer is left for a later call; a connection ended before one comes waits
  // for it, and the host has let the object go by then.
  const Endpoint endpoint = ParseHostString(m_Host.HostString());
  for (int i = 0; i < 3; ++i) {
    auto connection = std::make_shared<Connection>(
        endpoint, grpc::CreateChannel(endpoint.Target, grpc::InsecureChannelCredentials()));
    std::shared_ptr<RemoteObject> echo = RemoteObject::Create(connection, u"Test.Echo", CallSettings{});
    std::vector<Variant> none;
    EXPECT_EQ(echo->Invoke(u"Counter", CallKind::Method, none).AsLong(), 1);
    echo.reset();
    connection.reset();
    EXPECT_EQ(m_Host.Server().Objects().Count(), 0u);
  }
}

TEST_F(RemoteObjectTest, LongCallsOnManyObjectsLeaveTheHostAnsweringOthers) {
  // More long calls at once than gRPC has threads to serve the host: a call on another object is
  // still answered while they run.
  // The calls hold long enough for all of them to start on a loaded machine, and for the other
  // call to be answered well inside what is left.
  constexpr int kLong = 17;
  constexpr int kHoldMs = 5000;
  std::vector<ObjectRef> busy;
  for (int i = 0; i < kLong; ++i) busy.push_back(Create(m_Host.HostString()));
  ObjectRef other = Create(m_Host.HostString());
  std::vector<std::future<Variant>> calls;
  for (const ObjectRef& o : busy) {
    calls.push_back(
        std::async(std::launch::async, [o] { return CallByName(o, u"Hold", CallKind::Method, {Variant(kHoldMs)}); }));
  }
  ASSERT_TRUE(testing::Eventually([] { return appserver::testing::HoldsUnderWay() == kLong; }))
      << "the long calls never all ran at once";
  EXPECT_EQ(CallByName(other, u"Counter", CallKind::Method).AsLong(), 1);
  EXPECT_EQ(appserver::testing::HoldsUnderWay(), kLong) << "the call waited for the long calls of other objects";
  for (auto& c : calls) EXPECT_EQ(c.get().AsLong(), 1);
}

TEST_F(RemoteObjectTest, AReleaseIsAnsweredWithoutALaterCall) {
  // A program that goes quiet after its last release still has the answer read, so the call
  // ends and the channel can go idle.
  const Endpoint endpoint = ParseHostString(m_Host.HostString());
  auto connection =
      std::make_shared<Connection>(endpoint, grpc::CreateChannel(endpoint.Target, grpc::InsecureChannelCredentials()));
  std::shared_ptr<RemoteObject> echo = RemoteObject::Create(connection, u"Test.Echo", CallSettings{});
  echo.reset();
  EXPECT_TRUE(testing::Eventually([&] { return connection->ReleasesUnanswered() == 0; }))
      << connection->ReleasesUnanswered() << " releases still unanswered";
  EXPECT_EQ(m_Host.Server().Objects().Count(), 0u);
}

TEST_F(RemoteObjectTest, ACreationRightAfterAReleaseFitsAQuotaOfOne) {
  // The release goes out without waiting; a creation the host refuses as full waits for it and
  // asks again, so a client at its quota may swap its one object at once, every time.
  appserver::ServerOptions options;
  options.Objects.MaxObjectsPerPeer = 1;
  InProcessHost one(options);
  ObjectRef echo = Create(one.HostString());
  for (int i = 0; i < 20; ++i) {
    echo.reset();
    echo = Create(one.HostString());
    EXPECT_EQ(CallByName(echo, u"Counter", CallKind::Method).AsLong(), 1);
  }
  // A quota still held is refused with the host's error and its text.
  const ErrorInfo full = testing::Raised([&] { Create(one.HostString()); });
  EXPECT_EQ(full.Number(), ErrRemoteHostFull);
  EXPECT_TRUE(Contains(full.Description(), u"as many as one client may")) << full.what();
}

TEST_F(RemoteObjectTest, InternetTimeoutIsTheDeadlineOfEachCall) {
  // The call holds far past the deadline: its error comes back while the object still holds.
  ObjectRef echo = Create(m_Host.HostString(), u"Test.Echo", 200);
  const ErrorInfo e = testing::Raised([&] { CallByName(echo, u"Hold", CallKind::Method, {Variant(3000)}); });
  EXPECT_EQ(appserver::testing::HoldsUnderWay(), 1) << "the call waited for the object's answer";
  EXPECT_EQ(e.Number(), ErrRemoteDeadline);
  EXPECT_TRUE(Contains(e.Description(), m_Host.HostString())) << e.what();
  EXPECT_TRUE(Contains(e.Description(), u"200 ms")) << e.what();
  EXPECT_EQ(CallByName(Gateway(), u"InternetTimeout", CallKind::PropertyGet).AsLong(), 0);
  EXPECT_EQ(testing::Raised([&] {
              CallByName(Gateway(), u"InternetTimeout", CallKind::PropertyLet, {Variant(-1)});
            }).Number(),
            err::kInvalidCall);
}

TEST_F(RemoteObjectTest, UnreachableHostAndBadHostStringsGiveTheirErrors) {
  const String closed = u"grpc://127.0.0.1:" + FromUtf8(std::to_string(ClosedPort()));
  const ErrorInfo e = testing::Raised([&] { Create(closed); });
  EXPECT_EQ(e.Number(), ErrRemoteUnreachable);
  EXPECT_TRUE(Contains(e.Description(), closed)) << e.what();
  // Nothing was sent: the text says so and does not claim the call may have run.
  EXPECT_TRUE(Contains(e.Description(), u"the server did not accept the connection")) << e.what();
  EXPECT_FALSE(Contains(e.Description(), u"not repeated")) << e.what();
  EXPECT_EQ(testing::Raised([&] { Create(u"http://example.invalid"); }).Number(), ErrRemoteBadHostString);
}

// Only a call that may have reached the server says that it is not repeated.
TEST(ConnectionFailure, TextsTellARefusedConnectionFromABrokenCall) {
  const std::shared_ptr<Connection> link = Connection::Open(u"grpc://127.0.0.1:9");
  const struct {
    grpc::Status status;
    int32_t number;
    const char16_t* says;
    bool mayHaveRun;
  } cases[] = {
      {{grpc::StatusCode::UNAVAILABLE,
        "failed to connect to all addresses; last error: UNKNOWN: ipv4:127.0.0.1:9: "
        "Failed to connect to remote host: Connection refused"},
       ErrRemoteUnreachable,
       u"the server did not accept the connection",
       false},
      {{grpc::StatusCode::UNAVAILABLE, "DNS resolution failed for nowhere.invalid:48100"},
       ErrRemoteUnreachable,
       u"the server did not accept the connection",
       false},
      // What gRPC makes of RST_STREAM REFUSED_STREAM: a balancer sends it for calls it had forwarded too.
      {{grpc::StatusCode::UNAVAILABLE, "Received RST_STREAM with error code 7"},
       ErrRemoteUnreachable,
       u"the connection broke",
       true},
      {{grpc::StatusCode::UNAVAILABLE, "Socket closed"}, ErrRemoteUnreachable, u"the connection broke", true},
      {{grpc::StatusCode::DEADLINE_EXCEEDED, "Deadline Exceeded"}, ErrRemoteDeadline, u"deadline", true},
      {{grpc::StatusCode::INTERNAL, "stream reset"}, ErrRemoteTransport, u"failed in transport", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status.error_message());
    const ErrorInfo e = link->Failure(c.status, u"the call ServerCheck of X.Y", CallSettings{});
    EXPECT_EQ(e.Number(), c.number);
    EXPECT_TRUE(Contains(e.Description(), c.says)) << e.what();
    EXPECT_TRUE(Contains(e.Description(), u"127.0.0.1:9")) << e.what();
    EXPECT_EQ(Contains(e.Description(), u"not repeated"), c.mayHaveRun) << e.what();
  }
}

// An HTTP/2 server on 127.0.0.1 that answers every request stream with RST_STREAM carrying one
// error code, and nothing else: what a server at its stream limit does.
class ResettingServer {
 public:
  explicit ResettingServer(uint8_t code) : m_Code(code) {
    m_Listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(m_Listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(m_Listener, 8) != 0 ||
        ::getsockname(m_Listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ADD_FAILURE() << "no listening socket";
    }
    m_Port = ntohs(addr.sin_port);
    m_Thread = std::thread([this] { Serve(); });
  }
  ~ResettingServer() {
    // The client's channels outlive the test's calls: their connections are cut here.
    m_Stopping.store(true);
    ::shutdown(m_Listener, SHUT_RDWR);
    m_Thread.join();
    {
      std::lock_guard lock(m_Mutex);
      for (int fd : m_Connections) ::shutdown(fd, SHUT_RDWR);
    }
    for (std::thread& t : m_Served) t.join();
    for (int fd : m_Connections) ::close(fd);
    ::close(m_Listener);
  }
  String HostString() const { return u"grpc://127.0.0.1:" + FromUtf8(std::to_string(m_Port)); }

 private:
  static bool ReadAll(int fd, uint8_t* data, size_t size) {
    while (size > 0) {
      const ssize_t n = ::read(fd, data, size);
      if (n <= 0) return false;
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }
  static void Frame(int fd, uint8_t type, uint8_t flags, uint32_t stream, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> f = {static_cast<uint8_t>(payload.size() >> 16),
                              static_cast<uint8_t>(payload.size() >> 8),
                              static_cast<uint8_t>(payload.size()),
                              type,
                              flags,
                              static_cast<uint8_t>(stream >> 24),
                              static_cast<uint8_t>(stream >> 16),
                              static_cast<uint8_t>(stream >> 8),
                              static_cast<uint8_t>(stream)};
    f.insert(f.end(), payload.begin(), payload.end());
    if (::write(fd, f.data(), f.size()) != static_cast<ssize_t>(f.size())) return;
  }
  // Each connection on a thread of its own until the listener is shut down.
  void Serve() {
    for (;;) {
      const int fd = ::accept(m_Listener, nullptr, nullptr);
      if (fd < 0) return;
      std::lock_guard lock(m_Mutex);
      m_Connections.push_back(fd);
      if (m_Stopping.load()) ::shutdown(fd, SHUT_RDWR);
      m_Served.emplace_back([this, fd] { ServeOne(fd); });
    }
  }
  void ServeOne(int fd) {
    uint8_t preface[24];
    if (!ReadAll(fd, preface, sizeof preface)) return;
    Frame(fd, 4, 0, 0, {});  // SETTINGS
    uint8_t header[9];
    std::vector<uint8_t> payload;
    while (ReadAll(fd, header, sizeof header)) {
      payload.resize((size_t{header[0]} << 16) | (size_t{header[1]} << 8) | header[2]);
      if (!ReadAll(fd, payload.data(), payload.size())) break;
      const uint8_t type = header[3], flags = header[4];
      const uint32_t stream =
          ((uint32_t{header[5]} & 0x7F) << 24) | (uint32_t{header[6]} << 16) | (uint32_t{header[7]} << 8) | header[8];
      if (type == 4 && (flags & 1) == 0) Frame(fd, 4, 1, 0, {});       // SETTINGS ACK
      if (type == 6 && (flags & 1) == 0) Frame(fd, 6, 1, 0, payload);  // PING ACK
      if (type == 1) {
        m_Streams.fetch_add(1);
        Frame(fd, 3, 0, stream, {0, 0, 0, m_Code});  // HEADERS: RST_STREAM
      }
    }
  }

 public:
  // Streams reset so far.
  int Streams() const { return m_Streams.load(); }

 private:
  uint8_t m_Code;
  int m_Listener = -1;
  int m_Port = 0;
  std::atomic<bool> m_Stopping{false};
  std::atomic<int> m_Streams{0};
  std::mutex m_Mutex;
  std::vector<int> m_Connections;  // closed by the destructor
  std::vector<std::thread> m_Served;
  std::thread m_Thread;
};

// A reset stream may have run, REFUSED_STREAM included: a balancer resets with it every stream it has
// not answered, also those it had forwarded to a host that died under them. A creation, which the
// host knows again by its request id, is asked once more on a new connection; when that is reset
// too, the caller is told so, with the reset's code.
TEST(ConnectionFailure, AResetCreationIsAskedOnceMoreThenReported) {
  for (const uint8_t code : {uint8_t{7}, uint8_t{2}}) {  // REFUSED_STREAM, INTERNAL_ERROR
    SCOPED_TRACE(code);
    ResettingServer server(code);
    const ErrorInfo e = testing::Raised([&] { Create(server.HostString(), u"Test.Echo", 5000); });
    EXPECT_NE(e.Number(), ErrRemoteDeadline) << e.what();
    EXPECT_TRUE(Contains(e.Description(), u"error code " + FromUtf8(std::to_string(code)))) << e.what();
    EXPECT_TRUE(Contains(e.Description(), server.HostString())) << e.what();
    EXPECT_TRUE(Contains(e.Description(), u"asked twice")) << e.what();
    EXPECT_EQ(server.Streams(), 2);
  }
}

TEST_F(RemoteObjectTest, MessagesAboveTheBoundFailAndTheHostStaysUp) {
  appserver::ServerOptions options;
  options.MaxMessageBytes = 64 * 1024;
  InProcessHost small(options);
  ObjectRef echo = Create(small.HostString());
  const ErrorInfo in =
      testing::Raised([&] { CallByName(echo, u"Echo", CallKind::Method, {Variant(String(100000, u'a'))}); });
  EXPECT_EQ(in.Number(), ErrRemoteTooLarge);
  EXPECT_TRUE(Contains(in.Description(), small.HostString())) << in.what();
  EXPECT_EQ(testing::Raised([&] { CallByName(echo, u"Text", CallKind::Method, {Variant(100000)}); }).Number(),
            ErrRemoteTooLarge);
  EXPECT_EQ(CStr(CallByName(echo, u"Text", CallKind::Method, {Variant(3)})), u"xxx");
}

TEST_F(RemoteObjectTest, AfterAHostRestartOldObjectsFailClearlyAndNewOnesWork) {
  ObjectRef echo = Create(m_Host.HostString());
  const std::string address = m_Host.Server().Address();
  m_Host.Stop();
  appserver::ServerOptions options;
  options.Listen = address;
  appserver::AppServer restarted(options);
  const ErrorInfo e = testing::Raised([&] { CallByName(echo, u"Counter", CallKind::Method); });
  EXPECT_TRUE(e.Number() == ErrRemoteObjectGone || e.Number() == ErrRemoteUnreachable) << e.what();
  EXPECT_TRUE(Contains(e.Description(), m_Host.HostString())) << e.what();
  ObjectRef fresh = Create(m_Host.HostString());
  EXPECT_EQ(CallByName(fresh, u"Counter", CallKind::Method).AsLong(), 1);
  // The old object keeps failing, now with the restart named.
  EXPECT_EQ(testing::Raised([&] { CallByName(echo, u"Counter", CallKind::Method); }).Number(), ErrRemoteObjectGone);
}

}  // namespace
}  // namespace dadaz::remote
