/*
 * Checks the exact text that Exposition writes and the arithmetic of the histogram behind it. The
 * first test compares whole outputs, so a change of spacing or escaping fails it. The second feeds
 * a Histogram by hand and looks for single lines in the written text, and the last reads snapshots
 * directly through Quantile and Since. The expected numbers depend on the bucket bounds in
 * histogram.h and must be reworked if those change.
 */
#include "appserver/metrics/exposition.h"

#include <gtest/gtest.h>

#include "appserver/metrics/histogram.h"

namespace dadaz::appserver::metrics {
namespace {

TEST(ExpositionTest, LabelValuesAndHelpAreEscaped) {
  struct Case {
    const char* Name;
    std::string_view Value;
    const char* Written;
  };
  const Case cases[] = {
      {"plain", "Demo.Orders", "Demo.Orders"},
      {"quote", "a\"b", "a\\\"b"},
      {"backslash", "a\\b", "a\\\\b"},
      {"line feed", "a\nb", "a\\nb"},
      {"utf-8 kept", "Bestellung\xC3\xBC", "Bestellung\xC3\xBC"},
  };
  // Each row gets a fresh Exposition because Text() is compared as a whole; the trace names the
  // row that failed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Exposition out;
    out.Sample("m_total", {{"class", c.Value}}, 1);
    EXPECT_EQ(out.Text(), std::string("m_total{class=\"") + c.Written + "\"} 1\n");
  }
  Exposition help;
  // Help text has its line feed and backslash escaped but keeps its quotes as they are, unlike a
  // label value.
  help.Family("m_total", "two\nlines \\ and \"quotes\"", "counter");
  EXPECT_EQ(help.Text(), "# HELP m_total two\\nlines \\\\ and \"quotes\"\n# TYPE m_total counter\n");
}

TEST(ExpositionTest, HistogramIsCumulativeWithInfAndCount) {
  Histogram h;
  h.Observe(10'000);          // 10 us: first bucket
  h.Observe(50'000);          // exactly 50 us: still the first bucket (le is inclusive)
  h.Observe(2'000'000);       // 2 ms: the 2.5 ms bucket
  h.Observe(20'000'000'000);  // 20 s: only +Inf
  Exposition out;
  // The snapshot holds 2, 1 and 1 in three buckets, and the written lines must be running totals:
  // 2 up to 1 ms, 3 from 2.5 ms to 10 s, and 4 at +Inf, which equals the count.
  out.Histogram("d_seconds", {{"class", "C"}}, h.Snapshot());
  const std::string& t = out.Text();
  EXPECT_NE(t.find("d_seconds_bucket{class=\"C\",le=\"5e-05\"} 2\n"), std::string::npos) << t;
  EXPECT_NE(t.find("d_seconds_bucket{class=\"C\",le=\"0.001\"} 2\n"), std::string::npos) << t;
  EXPECT_NE(t.find("d_seconds_bucket{class=\"C\",le=\"0.0025\"} 3\n"), std::string::npos) << t;
  EXPECT_NE(t.find("d_seconds_bucket{class=\"C\",le=\"10\"} 3\n"), std::string::npos) << t;
  EXPECT_NE(t.find("d_seconds_bucket{class=\"C\",le=\"+Inf\"} 4\n"), std::string::npos) << t;
  EXPECT_NE(t.find("d_seconds_count{class=\"C\"} 4\n"), std::string::npos) << t;
  // 10 us + 50 us + 2 ms + 20 s; the sum includes the observation that lies beyond the last finite
  // bound.
  EXPECT_NE(t.find("d_seconds_sum{class=\"C\"} 20.00206\n"), std::string::npos) << t;
}

TEST(HistogramTest, QuantilesInterpolateWithinTheirBucket) {
  Histogram h;
  for (int i = 0; i < 99; ++i) h.Observe(700'000);  // 0.7 ms: the (0.5 ms, 1 ms] bucket
  h.Observe(3'000'000'000);                         // 3 s: the (2.5 s, 5 s] bucket
  const HistogramSnapshot s = h.Snapshot();
  // Rank 50 of 100 falls among the 99 of the first filled bucket: 0.5 ms + 0.5 ms * 50 / 99, about
  // 0.75 ms. Rank 99 reaches that bucket's upper end, and rank 100 moves on to the bucket of the
  // single 3 s observation.
  EXPECT_GT(s.Quantile(0.5), 0.5e-3);
  EXPECT_LE(s.Quantile(0.5), 1e-3);
  EXPECT_LE(s.Quantile(0.99), 1e-3);
  EXPECT_GT(s.Quantile(1.0), 2.5);
  EXPECT_EQ(HistogramSnapshot{}.Quantile(0.5), 0);
  // Since: the later snapshot less the earlier one.
  Histogram later;
  later.Observe(700'000);
  const HistogramSnapshot before = later.Snapshot();
  later.Observe(700'000);
  later.Observe(700'000);
  EXPECT_EQ(later.Snapshot().Since(before).Count, 2u);
}

}  // namespace
}  // namespace dadaz::appserver::metrics
