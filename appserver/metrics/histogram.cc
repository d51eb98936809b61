/*
 * Places durations in fixed buckets with relaxed atomics and derives figures from plain copies of
 * them. Observe finds the bucket by binary search over the bounds in nanoseconds, Snapshot copies
 * the counters and converts the sum to seconds, and Since and Quantile then work on such copies
 * alone, without touching the live histogram.
 */
#include "appserver/metrics/histogram.h"

#include <algorithm>

namespace dadaz::appserver::metrics {

namespace {

// The bounds in nanoseconds, so that an observation is placed without a conversion.
constexpr std::array<int64_t, kDurationBounds.size()> BoundsInNanos() {
  std::array<int64_t, kDurationBounds.size()> out{};
  // The cast truncates, so half a nanosecond is added first: a product a hair below 50000 would
  // otherwise become 49999 and push an observation of exactly 50 us into the next bucket.
  for (size_t i = 0; i < kDurationBounds.size(); ++i) out[i] = static_cast<int64_t>(kDurationBounds[i] * 1e9 + 0.5);
  return out;
}
constexpr auto kBoundNanos = BoundsInNanos();

}  // namespace

void Histogram::Observe(int64_t nanoseconds) {
  // A negative duration counts as 0 and lands in the first bucket; cast to unsigned as it was, it
  // would wreck the sum.
  nanoseconds = std::max<int64_t>(nanoseconds, 0);
  // A bucket holds the observations up to and including its bound.
  const size_t bucket =
      static_cast<size_t>(std::lower_bound(kBoundNanos.begin(), kBoundNanos.end(), nanoseconds) - kBoundNanos.begin());
  m_Buckets[bucket].fetch_add(1, std::memory_order_relaxed);
  m_SumNanos.fetch_add(static_cast<uint64_t>(nanoseconds), std::memory_order_relaxed);
}

HistogramSnapshot Histogram::Snapshot() const {
  HistogramSnapshot s;
  for (size_t i = 0; i < m_Buckets.size(); ++i) {
    s.Buckets[i] = m_Buckets[i].load(std::memory_order_relaxed);
    // Count is added up from the copied buckets and not kept as a counter of its own, so the two
    // agree even while other threads observe. Sum is read separately and may be slightly apart.
    s.Count += s.Buckets[i];
  }
  s.Sum = static_cast<double>(m_SumNanos.load(std::memory_order_relaxed)) / 1e9;
  return s;
}

HistogramSnapshot HistogramSnapshot::Since(const HistogramSnapshot& earlier) const {
  HistogramSnapshot d;
  for (size_t i = 0; i < Buckets.size(); ++i) {
    // The counts are unsigned, so a bucket that is smaller than before gives 0 instead of wrapping
    // round.
    d.Buckets[i] = Buckets[i] >= earlier.Buckets[i] ? Buckets[i] - earlier.Buckets[i] : 0;
    d.Count += d.Buckets[i];
  }
  d.Sum = std::max(0.0, Sum - earlier.Sum);
  return d;
}

double HistogramSnapshot::Quantile(double q) const {
  if (Count == 0) return 0;
  const double rank = std::clamp(q, 0.0, 1.0) * static_cast<double>(Count);
  uint64_t below = 0;
  for (size_t i = 0; i < Buckets.size(); ++i) {
    // Empty buckets are passed over even at rank 0, which also keeps the division below from
    // dividing by zero.
    if (Buckets[i] == 0 || static_cast<double>(below + Buckets[i]) < rank) {
      below += Buckets[i];
      continue;
    }
    if (i == kDurationBounds.size()) return kDurationBounds.back();
    const double lower = i == 0 ? 0.0 : kDurationBounds[i - 1];
    const double upper = kDurationBounds[i];
    return lower + (upper - lower) * (rank - static_cast<double>(below)) / static_cast<double>(Buckets[i]);
  }
  return kDurationBounds.back();
}

}  // namespace dadaz::appserver::metrics
