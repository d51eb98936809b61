#ifndef DADAZ_APPSERVER_METRICS_HISTOGRAM_H_
#define DADAZ_APPSERVER_METRICS_HISTOGRAM_H_

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace dadaz::appserver::metrics {

// The upper bounds, in seconds, of the buckets of every duration the host keeps: 50 us to 10 s in
// steps of 1, 2.5 and 5, and +Inf after them.
inline constexpr std::array<double, 17> kDurationBounds = {
    50e-6, 100e-6, 250e-6, 500e-6, 1e-3, 2.5e-3, 5e-3, 10e-3, 25e-3, 50e-3, 100e-3, 250e-3, 500e-3, 1, 2.5, 5, 10};

// What a Histogram holds at one moment: the count of each bucket (not cumulative; the last is
// +Inf), the number of observations and their sum.
struct HistogramSnapshot {
  std::array<uint64_t, kDurationBounds.size() + 1> Buckets{};
  uint64_t Count = 0;
  double Sum = 0;

  // The q quantile (0..1) by linear interpolation within its bucket, as Prometheus's
  // histogram_quantile does; 0 without observations, the last finite bound beyond it.
  double Quantile(double q) const;
  // This snapshot less an earlier one of the same histogram.
  HistogramSnapshot Since(const HistogramSnapshot& earlier) const;
};

// A histogram of durations that threads update at once without a lock: each observation is two
// relaxed atomic additions. A snapshot taken while observations land may be off by those in
// flight, never by more.
class Histogram {
 public:
  void Observe(int64_t nanoseconds);
  HistogramSnapshot Snapshot() const;

 private:
  std::array<std::atomic<uint64_t>, kDurationBounds.size() + 1> m_Buckets{};
  std::atomic<uint64_t> m_SumNanos{0};
};

}  // namespace dadaz::appserver::metrics

#endif  // DADAZ_APPSERVER_METRICS_HISTOGRAM_H_
