#ifndef DADAZ_APPSERVER_METRICS_RECENT_FIGURES_H_
#define DADAZ_APPSERVER_METRICS_RECENT_FIGURES_H_

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>

#include "appserver/metrics/histogram.h"

namespace dadaz::appserver::metrics {

// The calls of the last minute, from samples of the totals taken about once a second.
struct MinuteFigures {
  double Seconds = 0;  // the span the figures cover (less than a minute just after the start)
  uint64_t Calls = 0;
  uint64_t Faults = 0;
  double CallsPerSecond = 0;
  double P50Seconds = 0;
  double P99Seconds = 0;
};

// Keeps a minute of samples of a host's call totals. Thread-safe.
class RecentFigures {
 public:
  using Clock = std::chrono::steady_clock;
  // Adds the totals as they are at now; samples older than a minute before it are dropped, but
  // for the newest of them, which the minute is measured from.
  void Sample(Clock::time_point now, const HistogramSnapshot& calls, uint64_t faults);
  // The figures between the oldest sample kept and the newest; all 0 before two samples.
  MinuteFigures LastMinute() const;

 private:
  struct Point {
    Clock::time_point Time;
    HistogramSnapshot Calls;
    uint64_t Faults = 0;
  };
  mutable std::mutex m_Mutex;
  std::deque<Point> m_Points;
};

}  // namespace dadaz::appserver::metrics

#endif  // DADAZ_APPSERVER_METRICS_RECENT_FIGURES_H_
