// The status page as a browser shows it, while a load runs: headless Chromium loads it, its
// figures are checked against the host's, and a screenshot is kept in the build folder
// (status-page.png).
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <regex>
#include <thread>

#include "appserver/metrics/host_metrics.h"
#include "appserver/metrics/metrics_server.h"
#include "appserver/testing/in_process_host.h"
#include "dadaz/remote/wire_codec.h"
#include "dadaz/testing/run_process.h"
#include "dadaz/testing/temp_dir.h"
#include "dadaz_remote.grpc.pb.h"

namespace dadaz::appserver::metrics {
namespace {

using appserver::testing::InProcessHost;
using remote::EncodeText;

// The text of the element with id in html; "" when there is none.
std::string ById(const std::string& html, const std::string& id) {
  std::smatch m;
  if (!std::regex_search(html, m, std::regex("id=\"" + id + "\"[^>]*>([^<]*)<"))) return std::string();
  return m[1];
}

class Load {
 public:
  explicit Load(const AppServer& server)
      : m_Stub(wire::ObjectHost::NewStub(grpc::CreateChannel(server.Address(), grpc::InsecureChannelCredentials()))) {}

  wire::ObjectHandle Create() {
    wire::CreateRequest request;
    request.set_prog_id_utf16(EncodeText(u"Test.Echo"));
    wire::CreateReply reply;
    grpc::ClientContext context;
    EXPECT_TRUE(m_Stub->Create(&context, request, &reply).ok());
    return reply.created().handle();
  }
  // Calls member once; true when it answered without a fault.
  bool Call(const wire::ObjectHandle& handle, const char16_t* member) {
    wire::InvokeRequest request;
    *request.mutable_handle() = handle;
    request.set_member_utf16(EncodeText(member));
    request.set_kind(wire::METHOD);
    wire::InvokeReply reply;
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(30));
    return m_Stub->Invoke(&context, request, &reply).ok() && !reply.has_fault();
  }

 private:
  std::unique_ptr<wire::ObjectHost::Stub> m_Stub;
};

TEST(StatusPageBrowserTest, ChromiumShowsTheHostsFiguresWhileALoadRuns) {
#ifndef DADAZ_CHROMIUM
  GTEST_SKIP() << "chromium is not installed";
#else
  ServerOptions options;
  options.Metrics = std::make_shared<HostMetrics>();
  InProcessHost host(std::move(options));
  MetricsServer server(host.Server(), "127.0.0.1:0", "");
  Load load(host.Server());
  constexpr int kObjects = 6;
  constexpr int kFaults = 3;
  std::vector<wire::ObjectHandle> objects;
  for (int i = 0; i < kObjects; ++i) objects.push_back(load.Create());
  for (int i = 0; i < kFaults; ++i) EXPECT_FALSE(load.Call(objects[0], u"NoSuchMember"));

  // The load: calls on every object from a few threads, bounded in count, until the page is read.
  std::atomic<bool> stop{false};
  std::atomic<int> calls{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      Load mine(host.Server());
      for (int i = 0; i < 200000 && !stop.load(); ++i) {
        if (mine.Call(objects[(t + i) % kObjects], u"Counter")) calls.fetch_add(1);
      }
    });
  }
  // The minute's figures need two samples of the totals, a second apart: wait for them to show calls.
  httplib::Client probe("127.0.0.1", server.Port());
  std::string page;
  for (int i = 0; i < 600 && (ById(page, "minute-calls").empty() || ById(page, "minute-calls") == "0"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (auto res = probe.Get("/")) page = res->body;
  }
  ASSERT_NE(ById(page, "minute-calls"), "0") << page;

  dadaz::testing::TempDir profile;
  std::vector<std::string> flags = {"--headless",
                                    "--disable-gpu",
                                    "--no-first-run",
                                    "--disable-background-networking",
                                    "--disable-component-update",
                                    "--disable-sync",
                                    "--user-data-dir=" + profile.Path()};
  if (::geteuid() == 0) flags.push_back("--no-sandbox");
  const std::string url = "http://" + server.Address() + "/";
  std::vector<std::string> dump = flags;
  dump.insert(dump.end(), {"--dump-dom", url});
  const auto dom = dadaz::testing::RunProcess(DADAZ_CHROMIUM, dump, "", profile.Path(), {"HOME=" + profile.Path()},
                                              std::chrono::seconds(120));
  std::vector<std::string> shot = flags;
  shot.insert(shot.end(), {"--window-size=1100,1000", "--hide-scrollbars",
                           std::string("--screenshot=") + DADAZ_BUILD_DIR + "/status-page.png", url});
  const auto screenshot = dadaz::testing::RunProcess(DADAZ_CHROMIUM, shot, "", profile.Path(),
                                                     {"HOME=" + profile.Path()}, std::chrono::seconds(120));
  stop.store(true);
  for (auto& t : threads) t.join();

  ASSERT_EQ(dom.Exit, 0) << dom.Err;
  const std::string& html = dom.Out;
  EXPECT_EQ(ById(html, "state"), "SERVING") << html;
  EXPECT_EQ(ById(html, "objects"), std::to_string(host.Server().Status(false).Objects)) << html;
  EXPECT_EQ(ById(html, "objects"), std::to_string(kObjects));
  // The faults came before the load; within the minute they are all there.
  EXPECT_EQ(ById(html, "minute-faults"), std::to_string(kFaults)) << html;
  const long shownCalls = std::stol(ById(html, "minute-calls"));
  EXPECT_GT(shownCalls, 0);
  EXPECT_LE(shownCalls, calls.load() + kFaults) << "never more than were made";
  EXPECT_GT(std::stod(ById(html, "calls-per-second")), 0);
  EXPECT_GT(std::stod(ById(html, "p99-ms")), 0);
  EXPECT_GE(std::stod(ById(html, "p99-ms")), std::stod(ById(html, "p50-ms")));
  // One row per class and client: every object is Test.Echo from this process's address.
  EXPECT_NE(html.find("<td>Test.Echo</td><td>ipv4:127.0.0.1</td><td class=\"n\">" + std::to_string(kObjects)),
            std::string::npos)
      << html;
  EXPECT_EQ(screenshot.Exit, 0) << screenshot.Err;
  EXPECT_EQ(::access((std::string(DADAZ_BUILD_DIR) + "/status-page.png").c_str(), R_OK), 0);
#endif
}

}  // namespace
}  // namespace dadaz::appserver::metrics
