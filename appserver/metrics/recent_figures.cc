/*
 * Derives the figures of the last minute by subtracting the oldest kept sample of running totals
 * from the newest. Sample and LastMinute share the deque under one mutex.
 */
#include "appserver/metrics/recent_figures.h"

namespace dadaz::appserver::metrics {

void RecentFigures::Sample(Clock::time_point now, const HistogramSnapshot& calls, uint64_t faults) {
  std::lock_guard lock(m_Mutex);
  m_Points.push_back(Point{now, calls, faults});
  // With samples at 0, 1, ... 61 s, the one at 0 goes when 61 arrives, leaving a span of 60 s.
  const auto oldest = now - std::chrono::minutes(1);
  while (m_Points.size() > 2 && m_Points[1].Time <= oldest) m_Points.pop_front();
}

MinuteFigures RecentFigures::LastMinute() const {
  std::lock_guard lock(m_Mutex);
  MinuteFigures m;
  if (m_Points.size() < 2) return m;
  const Point& first = m_Points.front();
  const Point& last = m_Points.back();
  const HistogramSnapshot calls = last.Calls.Since(first.Calls);
  m.Seconds = std::chrono::duration<double>(last.Time - first.Time).count();
  m.Calls = calls.Count;
  // A total that went down gives 0 instead of wrapping round as unsigned.
  m.Faults = last.Faults >= first.Faults ? last.Faults - first.Faults : 0;
  m.CallsPerSecond = m.Seconds > 0 ? static_cast<double>(m.Calls) / m.Seconds : 0;
  m.P50Seconds = calls.Quantile(0.5);
  m.P99Seconds = calls.Quantile(0.99);
  return m;
}

}  // namespace dadaz::appserver::metrics
