// The operator's address of an in-process host: what /metrics, /healthz and the status page answer
// while calls run, and that promtool accepts the metrics.
#include "appserver/metrics/metrics_server.h"

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <optional>
#include <regex>

#include "appserver/metrics/host_metrics.h"
#include "appserver/testing/in_process_host.h"
#include "dadaz/remote/wire_codec.h"
#include "dadaz/testing/temp_dir.h"
#include "dadaz_remote.grpc.pb.h"

namespace dadaz::appserver::metrics {
namespace {

using appserver::testing::InProcessHost;
using remote::EncodeText;

// The per-peer limit is a parameter so that a test can reach it in a few creations; the default of
// 1024 stays far above what the other tests here create.
ServerOptions WithMetrics(size_t perClient = 1024) {
  ServerOptions o;
  o.Metrics = std::make_shared<HostMetrics>();
  o.Objects.MaxObjectsPerPeer = perClient;
  return o;
}

// A client of the host's gRPC service, one call at a time.
class Caller {
 public:
  explicit Caller(const AppServer& server)
      : m_Stub(wire::ObjectHost::NewStub(grpc::CreateChannel(server.Address(), grpc::InsecureChannelCredentials()))) {}

  // Gives nullopt when the RPC fails and also when the reply carries no created object, so a test
  // sees a refusal the same way in both forms.
  std::optional<wire::ObjectHandle> Create(const String& progId) {
    wire::CreateRequest request;
    request.set_prog_id_utf16(EncodeText(progId));
    wire::CreateReply reply;
    // A ClientContext serves a single RPC, so each call makes its own.
    grpc::ClientContext context;
    if (!m_Stub->Create(&context, request, &reply).ok() || !reply.has_created()) return std::nullopt;
    return reply.created().handle();
  }
  bool Invoke(const wire::ObjectHandle& handle, const String& member) {
    wire::InvokeRequest request;
    *request.mutable_handle() = handle;
    request.set_member_utf16(EncodeText(member));
    request.set_kind(wire::METHOD);
    wire::InvokeReply reply;
    grpc::ClientContext context;
    // An RPC can succeed and still carry the member's fault, so both are checked.
    return m_Stub->Invoke(&context, request, &reply).ok() && !reply.has_fault();
  }
  void Release(const wire::ObjectHandle& handle) {
    wire::ReleaseRequest request;
    *request.mutable_handle() = handle;
    wire::ReleaseReply reply;
    grpc::ClientContext context;
    m_Stub->Release(&context, request, &reply);
  }

 private:
  std::unique_ptr<wire::ObjectHost::Stub> m_Stub;
};

httplib::Result Get(const MetricsServer& server, const char* path) {
  httplib::Client client("127.0.0.1", server.Port());
  // A server that does not answer ends in an empty Result after 30 seconds instead of hanging the
  // test.
  client.set_read_timeout(30, 0);
  return client.Get(path);
}

// The value of the sample whose line starts with series ("name{labels}"), or -1.
double SampleValue(const std::string& text, const std::string& series) {
  // The line feed skips the # HELP and # TYPE lines, and the blank keeps dadaz_objects from
  // matching dadaz_objects_limit. A series on the very first line of text would not be found.
  const size_t at = text.find("\n" + series + " ");
  if (at == std::string::npos) return -1;
  // The 2 covers the line feed and the blank: dadaz_objects has 13 characters, so its value starts
  // 15 after at.
  return std::stod(text.substr(at + series.size() + 2));
}

TEST(MetricsServerTest, MetricsCountCallsCreationsAndRefusalsAndPassPromtool) {
  // Declared before the MetricsServer, which keeps a reference to the AppServer: locals are
  // destroyed in reverse order, so the host goes last.
  InProcessHost host(WithMetrics(/*perClient=*/2));
  MetricsServer server(host.Server(), "127.0.0.1:0", "");
  Caller caller(host.Server());
  const auto echo = caller.Create(u"Test.Echo");
  ASSERT_TRUE(echo);
  ASSERT_TRUE(caller.Create(u"Test.Echo"));
  EXPECT_FALSE(caller.Create(u"Test.Echo"));  // the third is beyond the client's quota
  EXPECT_FALSE(caller.Create(u"No.Such.Class"));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(caller.Invoke(*echo, u"Counter"));
  EXPECT_FALSE(caller.Invoke(*echo, u"NoSuchMember"));

  const httplib::Result res = Get(server, "/metrics");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), kExpositionContentType);
  const std::string& t = res->body;
  EXPECT_EQ(SampleValue(t, "dadaz_calls_total{class=\"Test.Echo\",member=\"Counter\"}"), 5) << t;
  // The failed call to NoSuchMember is counted under a fixed label and not under the name the
  // client sent.
  EXPECT_EQ(SampleValue(t, "dadaz_calls_total{class=\"Test.Echo\",member=\"(unknown)\"}"), 1) << t;
  EXPECT_EQ(SampleValue(t, "dadaz_call_duration_seconds_count{class=\"Test.Echo\",member=\"Counter\"}"), 5) << t;
  // Attempts are counted, not successes: two objects were created and the third was refused, hence
  // 3 here, 1 refusal and 2 objects held.
  EXPECT_EQ(SampleValue(t, "dadaz_creations_total{class=\"Test.Echo\"}"), 3) << t;
  EXPECT_EQ(SampleValue(t, "dadaz_creations_total{class=\"(not served)\"}"), 1) << t;
  EXPECT_EQ(SampleValue(t, "dadaz_refusals_total{cause=\"client_quota\"}"), 1) << t;
  EXPECT_EQ(SampleValue(t, "dadaz_objects"), 2) << t;
  EXPECT_EQ(SampleValue(t, "dadaz_client_objects_max"), 2) << t;
  EXPECT_EQ(SampleValue(t, "dadaz_host_serving"), 1) << t;
  EXPECT_GE(SampleValue(t, "dadaz_connections"), 1) << t;
  EXPECT_GT(SampleValue(t, "process_resident_memory_bytes"), 0) << t;
  // A start time still counted from boot, not from 1970, would fall far below this.
  EXPECT_GT(SampleValue(t, "process_start_time_seconds"), 1.6e9) << t;
  EXPECT_EQ(t.find("ipv4:"), std::string::npos) << "no address is a label value";

#ifdef DADAZ_PROMTOOL
  dadaz::testing::TempDir dir;
  const std::string file = dir.Path() + "/metrics.txt";
  // The temporary stream closes at the end of the statement, so the file is complete before
  // promtool reads it.
  std::ofstream(file) << t;
  // popen captures standard output only; 2>&1 brings promtool's complaints into said as well.
  const std::string command = std::string(DADAZ_PROMTOOL) + " check metrics < " + file + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string said;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) said += buffer;
  EXPECT_EQ(::pclose(pipe), 0) << said;
  // Output fails the test even when the exit status is 0.
  EXPECT_EQ(said, "");
#endif
}

TEST(MetricsServerTest, HealthzTurnsUnavailableWhileTheHostDrains) {
  InProcessHost host(WithMetrics());
  MetricsServer server(host.Server(), "127.0.0.1:0", "");
  Caller caller(host.Server());
  const auto held = caller.Create(u"Test.Echo");
  ASSERT_TRUE(held);
  auto ok = Get(server, "/healthz");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->body, "SERVING\n");

  // The held object keeps the drain going until it is released.
  auto drained = std::async(std::launch::async, [&host] { return host.Server().Shutdown(std::chrono::seconds(60)); });
  int status = 0;
  // The other thread may not have reached Shutdown yet, so the first answers can still be 200. The
  // pauses alone add up to 3000 x 10 ms = 30 s, half of the 60 s given to Shutdown.
  for (int i = 0; i < 3000 && status != 503; ++i) {
    auto res = Get(server, "/healthz");
    status = res ? res->status : 0;
    if (status != 503) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(status, 503);
  EXPECT_EQ(SampleValue(Get(server, "/metrics")->body, "dadaz_host_serving"), 0);
  caller.Release(*held);
  EXPECT_TRUE(drained.get());
  // After the stop the address still answers, as draining.
  EXPECT_EQ(Get(server, "/healthz")->status, 503);
}

// The log mixes a well-formed record with a line that is not JSON; both carry markup, and both
// must appear on the page as text.
TEST(MetricsServerTest, StatusPageShowsTheFiguresAndEscapesOutsideText) {
  dadaz::testing::TempDir dir;
  const std::string log = dir.Path() + "/error.log";
  std::ofstream(log)
      << R"({"time":"2027-01-02T03:04:05.678Z","pid":1,"number":-2147205119,"source":"<script>alert(1)</script>","description":"a \"quoted\" & <b>bold</b> text"})"
      << "\nnot a record <img src=x>\n";
  InProcessHost host(WithMetrics());
  MetricsServer server(host.Server(), "127.0.0.1:0", log);
  Caller caller(host.Server());
  ASSERT_TRUE(caller.Create(u"Test.Echo"));

  const httplib::Result res = Get(server, "/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_NE(res->get_header_value("Content-Security-Policy").find("default-src 'none'"), std::string::npos);
  const std::string& page = res->body;
  EXPECT_NE(page.find("<meta http-equiv=\"refresh\""), std::string::npos);
  EXPECT_NE(page.find("id=\"state\" class=\"serving\">SERVING<"), std::string::npos) << page;
  EXPECT_NE(page.find("id=\"objects\">1<"), std::string::npos) << page;
  EXPECT_NE(page.find("<td>Test.Echo</td><td>ipv4:127.0.0.1</td>"), std::string::npos) << page;
  EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos) << page;
  EXPECT_NE(page.find("a &quot;quoted&quot; &amp; &lt;b&gt;bold&lt;/b&gt; text"), std::string::npos) << page;
  EXPECT_NE(page.find("not a record &lt;img src=x&gt;"), std::string::npos) << page;
  // The page's own markup has no script or img element, so a hit here could only be log text that
  // was not escaped.
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find("<img"), std::string::npos);
}

TEST(MetricsServerTest, OtherPathsAndMethodsAreRefusedAndABusyPortFailsToStart) {
  InProcessHost host(WithMetrics());
  MetricsServer server(host.Server(), "127.0.0.1:0", "");
  EXPECT_EQ(Get(server, "/nothing")->status, 404);
  httplib::Client client("127.0.0.1", server.Port());
  auto posted = client.Post("/metrics", "x", "text/plain");
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->status, 405);
  // server still holds the port, so the second bind fails.
  EXPECT_THROW(MetricsServer(host.Server(), server.Address(), ""), std::runtime_error);
  // Text that is not a number is a faulty argument, not a failed bind: std::invalid_argument does
  // not derive from std::runtime_error, so the two cases stay apart.
  EXPECT_THROW(MetricsServer(host.Server(), "127.0.0.1:port", ""), std::invalid_argument);
}

}  // namespace
}  // namespace dadaz::appserver::metrics
