// How calls travel: every call of an object carries the session's GUID text as its routing
// header, whichever remote path created the object, so a balancer hashing on it keeps an object's
// calls on its host; and short-lived objects of one host share one connection.
#include <gtest/gtest.h>
#include <grpcpp/grpcpp.h>

#include <mutex>
#include <string>
#include <vector>

#include "dadaz/common/convert.h"
#include "dadaz/remote/connection.h"
#include "dadaz/remote/proxies.h"
#include "dadaz/services/class_registry.h"
#include "dadaz/services/shared_services.h"
#include "dadaz_remote.grpc.pb.h"

namespace dadaz::remote {
namespace {

// A host that answers every call and keeps the "dadaz-session" header of each (or "-").
class RecordingHost final : public wire::ObjectHost::Service {
 public:
  RecordingHost() {
    grpc::ServerBuilder builder;
    builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &m_Port);
    builder.RegisterService(this);
    m_Server = builder.BuildAndStart();
  }
  ~RecordingHost() override { m_Server->Shutdown(); }

  String HostString() const { return FromUtf8("grpc://127.0.0.1:" + std::to_string(m_Port)); }
  std::vector<std::string> Headers() {
    std::lock_guard lock(m_Mutex);
    return m_Headers;
  }
  // The client address and port of each call.
  std::vector<std::string> Peers() {
    std::lock_guard lock(m_Mutex);
    return m_Peers;
  }

  grpc::Status Create(grpc::ServerContext* context, const wire::CreateRequest*, wire::CreateReply* reply) override {
    Record(*context, "Create");
    reply->mutable_created()->mutable_handle()->set_token("t");
    return grpc::Status::OK;
  }
  grpc::Status Invoke(grpc::ServerContext* context, const wire::InvokeRequest*, wire::InvokeReply* reply) override {
    Record(*context, "Invoke");
    reply->mutable_result()->mutable_value()->set_empty(true);
    return grpc::Status::OK;
  }
  grpc::Status Release(grpc::ServerContext* context, const wire::ReleaseRequest*, wire::ReleaseReply*) override {
    Record(*context, "Release");
    return grpc::Status::OK;
  }
  grpc::Status HasClass(grpc::ServerContext* context, const wire::HasClassRequest*, wire::HasClassReply* reply) override {
    Record(*context, "HasClass");
    reply->set_registered(true);
    return grpc::Status::OK;
  }

 private:
  void Record(const grpc::ServerContext& context, const char* call) {
    const auto& metadata = context.client_metadata();
    auto it = metadata.find("dadaz-session");
    std::lock_guard lock(m_Mutex);
    m_Peers.push_back(context.peer());
    m_Headers.push_back(std::string(call) + " " +
                        (it == metadata.end() ? std::string("-") : std::string(it->second.data(), it->second.size())));
  }

  int m_Port = 0;
  std::unique_ptr<grpc::Server> m_Server;
  std::mutex m_Mutex;
  std::vector<std::string> m_Headers;
  std::vector<std::string> m_Peers;
};

void Set(const ObjectRef& proxy, int32_t key, const String& value) {
  CallByName(proxy, u"s_", CallKind::Method, {Variant(key), Variant(value)});
}

// Creates an object on host by one of the remote paths, calls it once and releases it.
void UseOnce(const String& path, const String& host, const String& userGuid) {
  ObjectRef object;
  if (path == u"RDS.DataSpace") {
    ObjectRef gateway = CreateObject(path);
    object = CallByName(gateway, u"CreateObject", CallKind::Method, {Variant(u"Any.Class"), Variant(host)}).AsObject();
  } else {
    object = CreateObject(path);
    Set(object, kProxyProgId, u"Any.Class");
    if (!userGuid.empty()) Set(object, kProxyUserGuid, userGuid);
    if (path == u"VantorERP.ClientProxy") Set(object, kProxyChecker, u"on");
    Set(object, kProxyHost, host);
  }
  CallByName(object, u"Work", CallKind::Method);
  object.reset();
  Connection::Open(host)->AwaitReleases();  // the release goes out without waiting for its answer
}

class SessionHeaderTest : public ::testing::Test {
 protected:
  void TearDown() override { SharedServices::Instance().Reset(); }
  RecordingHost m_Host;
};

TEST_F(SessionHeaderTest, EveryCallOfEveryPathCarriesTheSessionsRoutingKeyAndNeverItsGuid) {
  const String guid = u"{3F2504E0-4F89-11D3-9A0C-0305E82C3301}";
  SharedServices::Instance().SetSessionValue(DefaultSessionHandle, u"UserGuid", Variant(guid));
  for (const String path : {u"RDS.DataSpace", u"DADAZObject.DADAZProxy", u"VantorERP.ClientProxy"}) {
    SCOPED_TRACE(ToUtf8(path));
    const size_t before = m_Host.Headers().size();
    UseOnce(path, m_Host.HostString(), u"");
    const std::vector<std::string> headers = m_Host.Headers();
    ASSERT_GE(headers.size(), before + 3) << "Create, Invoke and Release at least";
    for (size_t i = before; i < headers.size(); ++i) {
      const std::string value = headers[i].substr(headers[i].find(' ') + 1);
      EXPECT_EQ(value, RoutingKeyOf(ToUtf8(guid))) << headers[i];
      EXPECT_EQ(value.find("3F2504E0"), std::string::npos) << "the header reveals the GUID: " << headers[i];
    }
  }
}

TEST_F(SessionHeaderTest, TheClientProxysSessionGuidWinsAndUnusableValuesFallBackToOneProcessGuid) {
  SharedServices::Instance().SetSessionValue(DefaultSessionHandle, u"UserGuid", Variant(u"{THREAD}"));
  UseOnce(u"VantorERP.ClientProxy", m_Host.HostString(), u"{PROXY-SETTING}");
  for (const std::string& h : m_Host.Headers()) EXPECT_EQ(h.substr(h.find(' ') + 1), RoutingKeyOf("{PROXY-SETTING}")) << h;

  // A header value is printable ASCII: a session GUID with other characters, or none, is replaced
  // by one GUID of this process.
  SharedServices::Instance().Reset();
  const std::string process = SessionRoutingKey();
  EXPECT_EQ(SessionRoutingKey(), process);
  EXPECT_EQ(process.size(), 32u) << process;
  SharedServices::Instance().SetSessionValue(DefaultSessionHandle, u"UserGuid", Variant(u"{é}"));
  EXPECT_EQ(SessionRoutingKey(), process);
  EXPECT_EQ(SessionRoutingKey(u"line\nbreak"), process);
  EXPECT_EQ(SessionRoutingKey(String(129, u'a')), process);
  SharedServices::Instance().SetSessionValue(DefaultSessionHandle, u"UserGuid", Variant(int32_t{7}));
  EXPECT_EQ(SessionRoutingKey(), process);
}

TEST(RoutingKeyTest, IsStablePerGuidDistinctAcrossGuidsAndHexadecimal) {
  const std::string a = RoutingKeyOf("{3F2504E0-4F89-11D3-9A0C-0305E82C3301}");
  EXPECT_EQ(a, RoutingKeyOf("{3F2504E0-4F89-11D3-9A0C-0305E82C3301}"));
  EXPECT_NE(a, RoutingKeyOf("{3F2504E0-4F89-11D3-9A0C-0305E82C3302}"));
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos) << a;
  // SHA-256("dadaz-route\0" + text), its first 16 bytes: a fixed value, so that every client
  // version routes a session alike.
  EXPECT_EQ(a, "c3de51db86bbee47b75393bbed118f27");
}

// An object released before the next one is created leaves its channel open for the idle while,
// so a session's short-lived objects cost their calls and no new connection each.
TEST(ConnectionTest, ShortLivedObjectsOfOneHostShareOneConnection) {
  if (IdleMs() == 0) GTEST_SKIP() << "DADAZ_REMOTE_IDLE_MS=0 keeps no idle channel";
  RecordingHost host;
  for (int i = 0; i < 5; ++i) UseOnce(u"DADAZObject.DADAZProxy", host.HostString(), u"");
  const std::vector<std::string> peers = host.Peers();
  ASSERT_EQ(peers.size(), 15u);
  for (const std::string& peer : peers) EXPECT_EQ(peer, peers.front());
  EXPECT_EQ(Connection::Open(host.HostString()).get(), Connection::Open(host.HostString()).get());
}

}  // namespace
}  // namespace dadaz::remote
