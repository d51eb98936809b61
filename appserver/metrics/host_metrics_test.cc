/*
 * Drives HostMetrics through its public calls and checks mainly the text that Write produces, so
 * label folding, limits and number formats are tested together. Each test has its own registry and
 * starts from zero, although the tests may share a thread and thereby its cache. One test updates
 * a registry from several threads at once.
 */
#include "appserver/metrics/host_metrics.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "dadaz/common/error_info.h"

namespace dadaz::appserver::metrics {
namespace {

std::string Text(const HostMetrics& m) {
  Exposition out;
  m.Write(out);
  return out.Text();
}

// The line feed is part of the search, so a value must match to its end: a line ending in 1 is not
// found in one ending in 10.
bool Has(const std::string& text, const std::string& line) { return text.find(line + "\n") != std::string::npos; }

TEST(HostMetricsTest, CallsCountByClassAndMemberWhateverTheCase) {
  HostMetrics m;
  m.Call(u"Demo.Orders", u"GetOrder", 1000, 0);
  // A different spelling misses the thread's cache but reaches the same series through the folded
  // key; the label keeps the first spelling.
  m.Call(u"demo.orders", u"GETORDER", 1000, 0);
  m.Call(u"Demo.Orders", u"Missing", 1000, err::kNotSupported);
  m.Call(u"Demo.Orders", u"Other", 1000, err::kNotSupported);
  m.Creation(u"Demo.Orders", true, 1000, 0);
  m.Creation(u"Nope.Nothing", false, 1000, err::kCantCreate);
  const std::string t = Text(m);
  EXPECT_TRUE(Has(t, "dadaz_calls_total{class=\"Demo.Orders\",member=\"GetOrder\"} 2")) << t;
  // A member the object does not have is no label value of its own, whatever its name.
  EXPECT_TRUE(Has(t, "dadaz_calls_total{class=\"Demo.Orders\",member=\"(unknown)\"} 2")) << t;
  EXPECT_EQ(t.find("Missing"), std::string::npos);
  EXPECT_TRUE(Has(t, "dadaz_creations_total{class=\"Demo.Orders\"} 1")) << t;
  EXPECT_TRUE(Has(t, "dadaz_creations_total{class=\"(not served)\"} 1")) << t;
  EXPECT_EQ(t.find("Nope.Nothing"), std::string::npos);
  // 0x1B6 is 438, raised by the two unsupported calls. The failed creation is counted in the same
  // fault table, under 0x1AD, which is 429.
  EXPECT_TRUE(Has(t, "dadaz_faults_total{number=\"0x000001B6\"} 2")) << t;
  EXPECT_TRUE(Has(t, "dadaz_faults_total{number=\"0x000001AD\"} 1")) << t;
  // Four calls, the failed ones included; the two creations are not calls.
  EXPECT_EQ(m.AllCalls().Count, 4u);
}

TEST(HostMetricsTest, LabelValuesAreBounded) {
  HostMetrics m;
  const size_t members = HostMetrics::kMaxMembersPerClass + 10;
  // 74 names: M0 to M63 get series of their own, and the last ten share "(other)".
  for (size_t i = 0; i < members; ++i) m.Call(u"Demo.Wide", u"M" + FromUtf8(std::to_string(i)), 1000, 0);
  // 69 different numbers for 64 slots: five find no slot and count as "other", yet Faults() still
  // includes them.
  for (int32_t n = 1; n <= static_cast<int32_t>(HostMetrics::kMaxFaultNumbers) + 5; ++n) m.Fault(n);
  const std::string t = Text(m);
  EXPECT_TRUE(Has(t, "dadaz_calls_total{class=\"Demo.Wide\",member=\"(other)\"} 10")) << t;
  EXPECT_TRUE(Has(t, "dadaz_faults_total{number=\"other\"} 5")) << t;
  EXPECT_EQ(m.Faults(), HostMetrics::kMaxFaultNumbers + 5);

  const Figure figure{"dadaz_test_things_total", "Things.", "kind", Figure::Kind::Counter};
  // 19 values for 16 places, so k16, k17 and k18 are added up under "other".
  for (size_t i = 0; i < HostMetrics::kMaxFigureLabels + 3; ++i) m.Add(figure, "k" + std::to_string(i), 1);
  EXPECT_TRUE(Has(Text(m), "dadaz_test_things_total{kind=\"other\"} 3"));
}

TEST(HostMetricsTest, ReportedFiguresKeepTheirFirstFormAndRefuseBadOnes) {
  HostMetrics m;
  const Figure counter{"dadaz_test_logons_total", "Log-ons.", "outcome", Figure::Kind::Counter};
  const Figure sameNameAsGauge{"dadaz_test_logons_total", "Log-ons.", "outcome", Figure::Kind::Gauge};
  const Figure badName{"dadaz test", "Bad.", "", Figure::Kind::Counter};
  const Figure gauge{"dadaz_test_running", "Running.", "", Figure::Kind::Gauge};
  const Figure histogram{"dadaz_test_seconds", "Seconds.", "backend", Figure::Kind::Histogram};
  m.Add(counter, "succeeded", 1);
  m.Add(counter, "succeeded", -5);  // a counter never goes down
  // The counter is already in this thread's cache. The kind is part of the cache key, so the gauge
  // misses it and is refused by the check against the family.
  m.Add(sameNameAsGauge, "succeeded", 100);
  m.Add(badName, "", 1);
  m.Add(gauge, "", 2);
  // A gauge takes the negative step that the counter refused: 2 - 1 gives 1. Having no label, it
  // is written without braces.
  m.Add(gauge, "", -1);
  m.Observe(histogram, "sqlite", 0.002);
  const std::string t = Text(m);
  EXPECT_TRUE(Has(t, "# TYPE dadaz_test_logons_total counter")) << t;
  EXPECT_TRUE(Has(t, "dadaz_test_logons_total{outcome=\"succeeded\"} 1")) << t;
  EXPECT_TRUE(Has(t, "dadaz_test_running 1")) << t;
  EXPECT_TRUE(Has(t, "dadaz_test_seconds_count{backend=\"sqlite\"} 1")) << t;
  EXPECT_EQ(t.find("dadaz test"), std::string::npos);
}

TEST(HostMetricsTest, ThreadsCountingAtOnceLoseNothing) {
  HostMetrics m;
  constexpr int kThreads = 8;
  constexpr int kCalls = 5000;
  const Figure figure{"dadaz_test_events_total", "Events.", "", Figure::Kind::Counter};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The registry and the figure are captured by reference, which holds because every thread is
    // joined before they go out of scope. All threads meet the same new series at about the same
    // time, so making a series and claiming a fault slot are contended as well.
    threads.emplace_back([&m, &figure, t] {
      for (int i = 0; i < kCalls; ++i) {
        m.Call(u"Demo.Orders", i % 2 ? u"GetOrder" : u"PutOrder", 1000 * (t + 1), i % 100 == 0 ? 5 : 0);
        m.Add(figure, "", 1);
      }
    });
  }
  // The joins make all relaxed additions visible here, so the totals below can be exact.
  for (auto& t : threads) t.join();
  const std::string text = Text(m);
  EXPECT_TRUE(Has(
      text, "dadaz_calls_total{class=\"Demo.Orders\",member=\"GetOrder\"} " + std::to_string(kThreads * kCalls / 2)));
  EXPECT_TRUE(Has(text, "dadaz_test_events_total " + std::to_string(kThreads * kCalls)));
  // Each thread raises fault 5 at every hundredth call, 50 times in 5000, which makes 400 for
  // eight threads.
  EXPECT_EQ(m.Faults(), static_cast<uint64_t>(kThreads * kCalls / 100));
  EXPECT_EQ(m.AllCalls().Count, static_cast<uint64_t>(kThreads * kCalls));
}

TEST(HostMetricsTest, RefusalsCountByCauseWithTheOnesCountedElsewhere) {
  HostMetrics m;
  m.Refused(Refusal::ClientQuota);
  m.Refused(Refusal::ClientQuota);
  std::array<uint64_t, kRefusalCauses> extra{};
  // The array is indexed by cause, and Write adds it to the registry's own count, here 0 + 7.
  extra[static_cast<size_t>(Refusal::DescriptorReserve)] = 7;
  Exposition out;
  m.Write(out, extra);
  EXPECT_TRUE(Has(out.Text(), "dadaz_refusals_total{cause=\"client_quota\"} 2"));
  EXPECT_TRUE(Has(out.Text(), "dadaz_refusals_total{cause=\"descriptor_reserve\"} 7"));
  // A cause that never occurred is still written, with 0.
  EXPECT_TRUE(Has(out.Text(), "dadaz_refusals_total{cause=\"draining\"} 0"));
}

}  // namespace
}  // namespace dadaz::appserver::metrics
