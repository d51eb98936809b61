#ifndef DADAZ_APPSERVER_METRICS_HOST_METRICS_H_
#define DADAZ_APPSERVER_METRICS_HOST_METRICS_H_

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "appserver/metrics/exposition.h"
#include "appserver/metrics/histogram.h"
#include "dadaz/common/ustring.h"
#include "dadaz/services/figure_sink.h"

namespace dadaz::appserver::metrics {

// Why the host turned a request or a connection away.
enum class Refusal { ClientQuota, HostFull, Busy, Draining, DecodeBudget, DescriptorReserve };
inline constexpr size_t kRefusalCauses = 6;
// The label value of a cause: "client_quota", "host_full", "busy", "draining", "decode_budget",
// "descriptor_reserve".
std::string_view RefusalLabel(Refusal cause);

// The counters of one host: calls and creations by class and member with their durations, faults
// by error number, refusals by cause, and the figures the served objects report (FigureSink).
// Every update on the call path is a few relaxed atomic additions after a lookup in a cache of the
// calling thread; the shared table behind it is locked only the first time a thread meets a
// series. Label values are bounded: members beyond kMaxMembersPerClass of one class count as
// "(other)", fault numbers beyond kMaxFaultNumbers as "other", a reported figure's label values
// beyond kMaxFigureLabels as "other", and reported families beyond kMaxFigureFamilies are dropped.
// Thread-safe.
class HostMetrics final : public FigureSink {
 public:
  static constexpr size_t kMaxMembersPerClass = 64;
  static constexpr size_t kMaxFaultNumbers = 64;
  static constexpr size_t kMaxFigureFamilies = 32;
  static constexpr size_t kMaxFigureLabels = 16;

  HostMetrics();
  ~HostMetrics() override;
  HostMetrics(const HostMetrics&) = delete;
  HostMetrics& operator=(const HostMetrics&) = delete;

  // One call of member on an object of the served class progId that took nanos; fault is the
  // number of the error it raised, 0 when it returned. A member the object does not have (438)
  // counts as "(unknown)", so callers cannot add label values by naming members.
  void Call(const String& progId, const String& member, int64_t nanos, int32_t fault);
  // One creation of progId; served says whether the host serves the class (else it counts as
  // "(not served)").
  void Creation(const String& progId, bool served, int64_t nanos, int32_t fault);
  // A call refused before it reached an object (an unknown handle), by its error number.
  void Fault(int32_t number) { CountFault(number); }
  void Refused(Refusal cause) { m_Refusals[static_cast<size_t>(cause)].fetch_add(1, std::memory_order_relaxed); }

  void Add(const Figure& figure, std::string_view labelValue, double delta) override;
  void Observe(const Figure& figure, std::string_view labelValue, double seconds) override;

  // Every call so far, of every class and member, as one histogram; and the faults so far.
  HistogramSnapshot AllCalls() const { return m_AllCalls.Snapshot(); }
  uint64_t Faults() const;
  uint64_t Refusals(Refusal cause) const {
    return m_Refusals[static_cast<size_t>(cause)].load(std::memory_order_relaxed);
  }

  // Writes every family above; refusals of the causes that others count (the descriptor reserve)
  // are added from extraRefusals.
  void Write(Exposition& out, const std::array<uint64_t, kRefusalCauses>& extraRefusals = {}) const;

 private:
  struct Series;
  struct FigureFamily;
  struct FigureSeries;
  struct ThreadCache;

  Series& FindSeries(bool creation, const String& progId, const String& member);
  FigureSeries* FindFigure(const Figure& figure, std::string_view labelValue);
  void CountFault(int32_t number);
  ThreadCache& Cache() const;

  const uint64_t m_Id;  // names this registry in the threads' caches
  Histogram m_AllCalls;
  std::array<std::atomic<uint64_t>, kRefusalCauses> m_Refusals{};
  struct FaultSlot {
    std::atomic<int64_t> Key{0};  // 0: free; else the number with bit 32 set
    std::atomic<uint64_t> Count{0};
  };
  std::array<FaultSlot, kMaxFaultNumbers> m_FaultSlots{};
  std::atomic<uint64_t> m_OtherFaults{0};

  mutable std::mutex m_Mutex;  // guards the tables below; never taken for an update of a known series
  std::map<std::pair<String, String>, std::unique_ptr<Series>> m_Series;  // key: folded class, member
  std::map<String, size_t> m_MembersPerClass;                             // key: folded class
  std::map<std::string, std::unique_ptr<FigureFamily>, std::less<>> m_Figures;
};

}  // namespace dadaz::appserver::metrics

#endif  // DADAZ_APPSERVER_METRICS_HOST_METRICS_H_
