// dadaz_test_hog: one client that tries to take a whole host, for the tests of fair shares.
//
//   dadaz_test_hog HOST SOURCE SECONDS WORKERS STUCK
//
// Over one connection from SOURCE (a loopback address) to HOST, for SECONDS: WORKERS threads
// each create a Test.Echo and call its Hold (100 ms) again and again, and STUCK threads create
// Test.Stuck objects, whose constructor does not return for 20 s, giving each up after 500 ms
// and asking again. Prints one line: "hog calls N creations N stuck-asked N busy N failed N"
// (busy: refusals as busy; failed: any other error, deadlines included). Exit status 0, or 2 for
// bad usage.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "appserver/testing/raw_client.h"
#include "dadaz/remote/remote_errors.h"

namespace {

using namespace std::chrono_literals;
using dadaz::appserver::testing::RawClient;

struct Counts {
  std::atomic<long> calls{0}, creations{0}, stuckAsked{0}, busy{0}, failed{0};
  void Count(const RawClient::Outcome& out, std::atomic<long>& ok) {
    if (out.Faulted && out.FaultNumber == dadaz::remote::ErrRemoteHostBusy) {
      ++busy;
    } else if (!out.Status.ok() || out.Faulted) {
      ++failed;
    } else {
      ++ok;
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s HOST SOURCE SECONDS WORKERS STUCK\n", argv[0]);
    return 2;
  }
  const std::string host = argv[1];
  RawClient client(host, argv[2]);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(std::stoi(argv[3]));
  const int workers = std::stoi(argv[4]);
  const int stuck = std::stoi(argv[5]);
  Counts counts;
  std::vector<std::thread> threads;
  for (int w = 0; w < workers; ++w) {
    threads.emplace_back([&] {
      dadaz::appserver::testing::RawClient::Outcome made;
      while (std::chrono::steady_clock::now() < end) {
        made = client.Create(u"Test.Echo", 2s);
        counts.Count(made, counts.creations);
        if (made.Status.ok() && !made.Faulted) break;
        std::this_thread::sleep_for(10ms);
      }
      while (std::chrono::steady_clock::now() < end) {
        counts.Count(client.Invoke(made.Handle, u"Hold", {dadaz::Variant(int32_t{100})}, 2s), counts.calls);
      }
    });
  }
  for (int s = 0; s < stuck; ++s) {
    threads.emplace_back([&] {
      while (std::chrono::steady_clock::now() < end) {
        const RawClient::Outcome out = client.Create(u"Test.Stuck", 500ms);
        ++counts.stuckAsked;
        counts.Count(out, counts.creations);
        if (out.Faulted) std::this_thread::sleep_for(10ms);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  std::printf("hog calls %ld creations %ld stuck-asked %ld busy %ld failed %ld\n", counts.calls.load(),
              counts.creations.load(), counts.stuckAsked.load(), counts.busy.load(), counts.failed.load());
  return 0;
}
