// Hostile and careless clients against real host processes on loopback: one client's slow and
// stuck work, or its many connections, must not starve another client.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "appserver/testing/raw_client.h"
#include "appserver/testing/server_process.h"
#include "dadaz/common/convert.h"
#include "dadaz/testing/run_process.h"

namespace dadaz::appserver {
namespace {

using namespace std::chrono_literals;
using testing::RawClient;
using testing::ServerProcess;

double P99(std::vector<double> ms) {
  if (ms.empty()) return 0;
  std::sort(ms.begin(), ms.end());
  return ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

struct Latencies {
  std::vector<double> Create, Call;
  std::vector<std::string> Problems;
};

// One round of the victim: a creation, a call, a release, each with a generous deadline.
void VictimRound(RawClient& victim, Latencies& out) {
  const auto t0 = std::chrono::steady_clock::now();
  const RawClient::Outcome made = victim.Create(u"Test.Echo", 10s);
  const auto t1 = std::chrono::steady_clock::now();
  if (!made.Status.ok() || made.Faulted) {
    out.Problems.push_back("create: " + made.Status.error_message() + ToUtf8(made.FaultText));
    return;
  }
  const RawClient::Outcome echoed = victim.Invoke(made.Handle, u"Echo", {Variant(u"hello")}, 10s);
  const auto t2 = std::chrono::steady_clock::now();
  if (!echoed.Status.ok() || echoed.Faulted || CStr(echoed.Result) != u"hello") {
    out.Problems.push_back("call: " + echoed.Status.error_message() + ToUtf8(echoed.FaultText));
  }
  victim.Release(made.Handle, 10s);
  out.Create.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  out.Call.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
}

TEST(FairShare, AHogWithSlowCallsAndStuckConstructorsLeavesOtherClientsServed) {
  // 16 object threads; the default share gives one client 4 of them (running or queued).
  ServerProcess host({"--listen", "127.0.0.1:0", "--plugin", testing::TestPlugin(), "--max-threads", "16"});
  RawClient victim(host.Address(), "127.0.0.3");
  Latencies alone;
  for (int i = 0; i < 200; ++i) VictimRound(victim, alone);
  ASSERT_TRUE(alone.Problems.empty()) << alone.Problems.front();

  // The hog, from another address: 200 objects calling a 100 ms member at once, and 40 threads
  // creating objects whose constructor blocks for 20 s, each given up after 500 ms.
  auto hog = std::async(std::launch::async, [&] {
    return dadaz::testing::RunProcess(testing::HogProgram(), {host.Address(), "127.0.0.2", "6", "200", "40"}, "", ".",
                                      {}, std::chrono::seconds(120));
  });
  Latencies beside;
  // The victim goes on for as long as the hog runs, and every round must succeed.
  while (hog.wait_for(0s) != std::future_status::ready) {
    VictimRound(victim, beside);
    if (beside.Problems.size() > 3) break;
  }
  const dadaz::testing::ProcessResult result = hog.get();
  ASSERT_EQ(result.Exit, 0) << result.Err;
  EXPECT_TRUE(beside.Problems.empty()) << beside.Problems.size()
                                       << " failed rounds; first: " << beside.Problems.front();
  EXPECT_GE(beside.Create.size(), 10u) << "the victim was hardly served while the hog ran";
  // The hog was held to its share: refused as busy at once, not queued for ever.
  EXPECT_NE(result.Out.find("busy "), std::string::npos) << result.Out;
  EXPECT_EQ(result.Out.find("busy 0 "), std::string::npos) << "the hog was never refused: " << result.Out;
  std::printf("victim p99 create %.2f ms, call %.2f ms alone; %.2f ms, %.2f ms beside the hog (%zu rounds); %s",
              P99(alone.Create), P99(alone.Call), P99(beside.Create), P99(beside.Call), beside.Create.size(),
              result.Out.c_str());
}

TEST(FairShare, OneConnectionRunsAtMostItsStreamLimitOfCallsAtOnce) {
  ServerProcess host(
      {"--listen", "127.0.0.1:0", "--plugin", testing::TestPlugin(), "--max-streams", "8", "--client-share", "64"});
  RawClient client(host.Address(), "127.0.0.2");
  std::vector<wire::ObjectHandle> objects;
  for (int i = 0; i < 40; ++i) {
    const RawClient::Outcome made = client.Create(u"Test.Echo", 10s);
    ASSERT_TRUE(made.Status.ok() && !made.Faulted) << made.Status.error_message() << ToUtf8(made.FaultText);
    objects.push_back(made.Handle);
  }
  std::vector<std::future<RawClient::Outcome>> calls;
  for (const wire::ObjectHandle& h : objects) {
    calls.push_back(
        std::async(std::launch::async, [&, h] { return client.Invoke(h, u"Hold", {Variant(int32_t{50})}, 60s); }));
  }
  for (auto& call : calls) EXPECT_TRUE(call.get().Status.ok());
  const RawClient::Outcome peak = client.Invoke(objects.front(), u"HeldAtOnce", {}, 10s);
  ASSERT_TRUE(peak.Status.ok());
  EXPECT_LE(peak.Result.AsLong(), 8) << "calls of one connection ran beyond its stream limit";
  EXPECT_GE(peak.Result.AsLong(), 2);
}

TEST(FairShare, ACreationWhoseCallerGaveUpWhileItWaitedIsNotRun) {
  ServerProcess host(
      {"--listen", "127.0.0.1:0", "--plugin", testing::TestPlugin(), "--max-threads", "2", "--client-share", "64"});
  RawClient busy(host.Address(), "127.0.0.2");
  std::vector<wire::ObjectHandle> holders;
  for (int i = 0; i < 12; ++i) {
    const RawClient::Outcome made = busy.Create(u"Test.Echo", 10s);
    ASSERT_TRUE(made.Status.ok() && !made.Faulted) << made.Status.error_message();
    holders.push_back(made.Handle);
  }
  // More 2 s calls than the host runs at once (its 2 threads and the places for calls on gRPC's
  // own threads): the others wait in the pool.
  std::vector<std::future<RawClient::Outcome>> holds;
  for (const wire::ObjectHandle& h : holders) {
    holds.push_back(
        std::async(std::launch::async, [&, h] { return busy.Invoke(h, u"Hold", {Variant(int32_t{2000})}, 60s); }));
  }
  // A creation that has to wait behind them gives up after 300 ms.
  RawClient late(host.Address(), "127.0.0.3");
  bool gaveUp = false;
  int created = 0;  // creations served before the calls took every place
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (!gaveUp && std::chrono::steady_clock::now() < until) {
    const RawClient::Outcome made = late.Create(u"Test.Echo", 300ms);
    gaveUp = made.Status.error_code() == grpc::StatusCode::DEADLINE_EXCEEDED;
    if (made.Status.ok() && !made.Faulted) {
      ++created;
      late.Release(made.Handle, 10s);
    }
  }
  ASSERT_TRUE(gaveUp) << "no creation had to wait";
  for (auto& h : holds) EXPECT_TRUE(h.get().Status.ok());
  // When its turn came it was dropped: the host says so, and no object of it ever lived.
  bool dropped = false;
  for (int i = 0; i < 600 && !dropped; ++i) {
    dropped = host.Stderr().find("gave up before Test.Echo was created") != std::string::npos;
    if (!dropped) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(dropped) << host.Stderr();
  const RawClient::Outcome live = busy.Invoke(holders.front(), u"Live", {}, 10s);
  ASSERT_TRUE(live.Status.ok());
  EXPECT_EQ(live.Result.AsLong(), 12) << "the given-up creation ran (" << created << " were served before)";
}

TEST(SourceLimit, OneAddressHasAtMostItsConnectionsOpenAndOthersAreServed) {
  ServerProcess host(
      {"--listen", "127.0.0.1:0", "--plugin", testing::TestPlugin(), "--max-connections-per-source", "8"});
  auto served = [&](RawClient& client) {
    const RawClient::Outcome made = client.Create(u"Test.Echo", 10s);
    return made.Status.ok() && !made.Faulted;
  };
  std::vector<std::unique_ptr<RawClient>> flood;
  int admitted = 0;
  for (int i = 0; i < 20; ++i) {
    flood.push_back(std::make_unique<RawClient>(host.Address(), "127.0.0.2"));
    if (served(*flood.back())) ++admitted;
  }
  EXPECT_EQ(admitted, 8) << "connections from one address beyond its limit were served";
  RawClient other(host.Address(), "127.0.0.3");
  EXPECT_TRUE(served(other)) << "another address was refused too";
  // Once the address's connections have closed, it is served again.
  flood.clear();
  bool again = false;
  for (int i = 0; i < 200 && !again; ++i) {
    RawClient retry(host.Address(), "127.0.0.2");
    again = served(retry);
    if (!again) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(again);
}

}  // namespace
}  // namespace dadaz::appserver
