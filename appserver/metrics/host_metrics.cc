/*
 * Counts what a host does and writes it out as metric families. An update looks up its series in a
 * cache of the calling thread and, on a miss, in the tables under m_Mutex, where the series is
 * made if need be; after that it only adds to atomics. Faults take another path, a fixed table of
 * slots claimed by compare-and-swap, with no mutex at all. Write gathers pointers under the mutex
 * and reads the counters after releasing it, which relies on series staying at their address until
 * the registry is destroyed.
 */
#include "appserver/metrics/host_metrics.h"

#include <cinttypes>
#include <cstdio>
#include <functional>
#include <vector>

#include "dadaz/common/error_info.h"
#include "dadaz/common/text_case.h"

namespace dadaz::appserver::metrics {

namespace {

// Starts at 1 because 0 in ThreadCache::Owner means no registry yet. Numbers are used and not
// addresses, since a new registry may be placed where a destroyed one was.
std::atomic<uint64_t> g_nextId{1};

// Lets the cache maps be searched with a string view, without building a string for it. This works
// only together with std::equal_to<>, and because a string and a view of the same text hash alike.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::u16string_view text) const { return std::hash<std::u16string_view>{}(text); }
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// Accepts ASCII letters, underscores and, past the first character, digits; colons are for metric
// names and not for label names. "dadaz test" fails at its space and "2xx" at its first digit.
bool IsName(std::string_view name, bool colons) {
  if (name.empty()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (colons && c == ':');
    if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

const char* TypeName(Figure::Kind kind) {
  switch (kind) {
    case Figure::Kind::Counter: return "counter";
    case Figure::Kind::Gauge: return "gauge";
    case Figure::Kind::Histogram: return "histogram";
  }
  return "untyped";
}

}  // namespace

std::string_view RefusalLabel(Refusal cause) {
  switch (cause) {
    case Refusal::ClientQuota: return "client_quota";
    case Refusal::HostFull: return "host_full";
    case Refusal::Busy: return "busy";
    case Refusal::Draining: return "draining";
    case Refusal::DecodeBudget: return "decode_budget";
    case Refusal::DescriptorReserve: return "descriptor_reserve";
  }
  return "other";
}

// Duration serves two families: its number of observations is the total of calls or creations, so
// there is no separate counter to keep in step.
struct HostMetrics::Series {
  std::string Class;   // UTF-8 label values
  std::string Member;  // "" for a creation
  bool Creation = false;
  Histogram Duration;
};

// The kind of the family decides which member is used: Value for counters and gauges, Seconds for
// histograms.
struct HostMetrics::FigureSeries {
  std::atomic<double> Value{0};
  Histogram Seconds;
};

// Everything but Series is set before the family enters the table and stays unchanged, so Write
// reads it unlocked. Series grows under m_Mutex.
struct HostMetrics::FigureFamily {
  std::string Name, Help, Label;
  Figure::Kind Kind = Figure::Kind::Counter;
  std::map<std::string, std::unique_ptr<FigureSeries>, std::less<>> Series;
};

// What one thread has already found: series by the exact texts it was asked with, so a known
// series costs one lookup and no lock. Reset when the thread meets another registry.
struct HostMetrics::ThreadCache {
  uint64_t Owner = 0;
  std::unordered_map<String, std::unordered_map<String, Series*, TextHash, std::equal_to<>>, TextHash, std::equal_to<>>
      Calls;
  std::unordered_map<String, Series*, TextHash, std::equal_to<>> Creations;
  std::unordered_map<std::string, FigureSeries*, TextHash, std::equal_to<>> Figures;
};

HostMetrics::HostMetrics() : m_Id(g_nextId.fetch_add(1)) {}
// Defined here because destroying the maps needs Series and FigureFamily to be complete types,
// which they are only in this file.
HostMetrics::~HostMetrics() = default;

// A thread has one cache for all registries. It is emptied when the owner differs, before anything
// is looked up, so pointers into a destroyed registry are never followed. A thread that alternates
// between two registries refills it at each switch.
HostMetrics::ThreadCache& HostMetrics::Cache() const {
  thread_local ThreadCache cache;
  if (cache.Owner != m_Id) {
    cache.Calls.clear();
    cache.Creations.clear();
    cache.Figures.clear();
    cache.Owner = m_Id;
  }
  return cache;
}

// Finds or makes the series under the lock. Case is folded for the key only, so the label shows
// the spelling that came first. The reference outlives the lock because each series is held by its
// own unique_ptr.
HostMetrics::Series& HostMetrics::FindSeries(bool creation, const String& progId, const String& member) {
  const String foldedClass = LCase(progId);
  std::lock_guard lock(m_Mutex);
  // Creations share the table with the members of their class; this fixed key keeps them apart,
  // also from an empty member name.
  String foldedMember = creation ? String(u"\x01") : LCase(member);
  auto it = m_Series.find({foldedClass, foldedMember});
  if (it != m_Series.end()) return *it->second;
  String label = member;
  if (!creation) {
    size_t& members = m_MembersPerClass[foldedClass];
    // With 64 members known, the 65th name makes the "(other)" series and raises the count to 65;
    // later new names find that series and leave the count alone.
    if (members >= kMaxMembersPerClass) {
      foldedMember = label = u"(other)";
      it = m_Series.find({foldedClass, foldedMember});
      if (it != m_Series.end()) return *it->second;
    }
    ++members;
  }
  auto series = std::make_unique<Series>();
  series->Class = ToUtf8(progId);
  series->Member = creation ? std::string() : ToUtf8(label);
  series->Creation = creation;
  Series& out = *series;
  m_Series.emplace(std::make_pair(foldedClass, foldedMember), std::move(series));
  return out;
}

void HostMetrics::Call(const String& progId, const String& member, int64_t nanos, int32_t fault) {
  static const String kUnknown = u"(unknown)";
  static const String kNone = u"(none)";
  // The fault is tested first, so an unsupported member becomes "(unknown)" even when its name is
  // empty. The name chosen here is also the cache key, so rejected names do not fill the cache.
  const String& name = fault == err::kNotSupported ? kUnknown : member.empty() ? kNone : member;
  ThreadCache& cache = Cache();
  auto& members = cache.Calls[progId];
  auto it = members.find(std::u16string_view(name));
  Series* series = it != members.end() ? it->second : nullptr;
  if (series == nullptr) {
    series = &FindSeries(false, progId, name);
    // A name folded into "(other)" is not kept, so that a class that answers any member name
    // cannot make the cache grow without bound; such calls take the shared table's lock.
    if (series->Member != "(other)" || name == u"(other)") members.emplace(name, series);
  }
  // Calls that failed are timed and counted like the others. The second histogram keeps the total
  // over all classes at hand, so AllCalls need not walk the table; creations are not part of it.
  series->Duration.Observe(nanos);
  m_AllCalls.Observe(nanos);
  if (fault != 0) CountFault(fault);
}

void HostMetrics::Creation(const String& progId, bool served, int64_t nanos, int32_t fault) {
  static const String kNotServed = u"(not served)";
  // Classes that are not served share one series, so callers cannot add labels by asking for
  // invented classes.
  const String& name = served ? progId : kNotServed;
  ThreadCache& cache = Cache();
  auto it = cache.Creations.find(std::u16string_view(name));
  Series* series = it != cache.Creations.end() ? it->second : nullptr;
  if (series == nullptr) {
    series = &FindSeries(true, name, String());
    cache.Creations.emplace(name, series);
  }
  series->Duration.Observe(nanos);
  if (fault != 0) CountFault(fault);
}

// Open addressing over a fixed array. Slots are never given back, so a number is always found
// before the first free slot of its probe sequence.
void HostMetrics::CountFault(int32_t number) {
  // Bit 32 marks the slot as taken, so that even the number 0 differs from a free slot. The cast
  // through uint32_t keeps a negative number from spreading its sign over the upper half: 438
  // becomes 0x1000001B6.
  const int64_t key = static_cast<int64_t>(static_cast<uint32_t>(number)) | (int64_t{1} << 32);
  // The unsigned product wraps at 32 bits; 438 starts at slot 22.
  const size_t start = static_cast<size_t>(static_cast<uint32_t>(number) * 2654435761u) % kMaxFaultNumbers;
  for (size_t i = 0; i < kMaxFaultNumbers; ++i) {
    FaultSlot& slot = m_FaultSlots[(start + i) % kMaxFaultNumbers];
    int64_t held = slot.Key.load(std::memory_order_acquire);
    // When another thread wins the slot, the failed exchange loads its key into held. The test
    // below then still matches if that thread brought the same number; otherwise the probe goes
    // on.
    if (held == 0 && slot.Key.compare_exchange_strong(held, key, std::memory_order_acq_rel)) held = key;
    if (held == key) {
      slot.Count.fetch_add(1, std::memory_order_relaxed);
      return;
    }
  }
  m_OtherFaults.fetch_add(1, std::memory_order_relaxed);
}

uint64_t HostMetrics::Faults() const {
  uint64_t total = m_OtherFaults.load(std::memory_order_relaxed);
  for (const FaultSlot& slot : m_FaultSlots) total += slot.Count.load(std::memory_order_relaxed);
  return total;
}

// Returns null for a malformed name, a new family beyond the limit, or a form that differs from
// the first. Null results are not cached, so such a figure goes through the checks at every
// report.
HostMetrics::FigureSeries* HostMetrics::FindFigure(const Figure& figure, std::string_view labelValue) {
  ThreadCache& cache = Cache();
  std::string key;
  // The whole form is the key: the same name reported in another form must reach the check below.
  key.reserve(figure.Name.size() + figure.Label.size() + labelValue.size() + 4);
  // The zero bytes separate the parts, so that "ab" with "c" and "a" with "bc" give different
  // keys.
  key.append(figure.Name).append(1, '\0').append(figure.Label).append(1, '\0');
  key.append(1, static_cast<char>('0' + static_cast<int>(figure.Type))).append(1, '\0').append(labelValue);
  if (auto it = cache.Figures.find(std::string_view(key)); it != cache.Figures.end()) return it->second;
  if (!IsName(figure.Name, true) || (!figure.Label.empty() && !IsName(figure.Label, false))) return nullptr;
  std::lock_guard lock(m_Mutex);
  auto family = m_Figures.find(figure.Name);
  if (family == m_Figures.end()) {
    if (m_Figures.size() >= kMaxFigureFamilies) return nullptr;
    auto made = std::make_unique<FigureFamily>();
    made->Name = figure.Name;
    made->Help = figure.Help;
    made->Label = figure.Label;
    made->Kind = figure.Type;
    family = m_Figures.emplace(made->Name, std::move(made)).first;
  }
  FigureFamily& f = *family->second;
  // A name reported once with another kind or label keeps its first form; the other is dropped.
  if (f.Kind != figure.Type || f.Label != figure.Label) return nullptr;
  // A figure without a label has a single series under the empty key, whatever value is passed.
  std::string value = figure.Label.empty() ? std::string() : std::string(labelValue);
  bool folded = false;
  // Only new values are folded; those already in the table keep counting under their own name when
  // it is full.
  if (f.Series.count(value) == 0 && f.Series.size() >= kMaxFigureLabels) {
    value = "other";
    folded = true;
  }
  auto& slot = f.Series[value];
  if (!slot) slot = std::make_unique<FigureSeries>();
  // As for members: a value folded into "other" is not kept in the thread's cache.
  if (!folded) cache.Figures.emplace(std::move(key), slot.get());
  return slot.get();
}

void HostMetrics::Add(const Figure& figure, std::string_view labelValue, double delta) {
  // Written as !(delta >= 0) so that NaN is turned away too; one NaN would stay in the counter for
  // good. Gauges may go down.
  if (figure.Type == Figure::Kind::Histogram || (figure.Type == Figure::Kind::Counter && !(delta >= 0))) return;
  if (FigureSeries* s = FindFigure(figure, labelValue)) s->Value.fetch_add(delta, std::memory_order_relaxed);
}

void HostMetrics::Observe(const Figure& figure, std::string_view labelValue, double seconds) {
  // Negative values and NaN are dropped before the conversion to whole nanoseconds; 0.002 s
  // becomes 2000000.
  if (figure.Type != Figure::Kind::Histogram || !(seconds >= 0)) return;
  if (FigureSeries* s = FindFigure(figure, labelValue)) s->Seconds.Observe(static_cast<int64_t>(seconds * 1e9));
}

void HostMetrics::Write(Exposition& out, const std::array<uint64_t, kRefusalCauses>& extraRefusals) const {
  std::vector<const Series*> calls, creations;
  std::vector<const FigureFamily*> figures;
  {
    // Held only to copy the pointers, so that formatting does not hold up threads that meet a new
    // series.
    std::lock_guard lock(m_Mutex);
    for (const auto& [key, series] : m_Series) (series->Creation ? creations : calls).push_back(series.get());
    for (const auto& [name, family] : m_Figures) figures.push_back(family.get());
  }
  // Series and families are never removed while the registry lives, so they are read unlocked.
  out.Family("dadaz_calls_total", "Calls of server object members, by class and member.", "counter");
  for (const Series* s : calls) {
    out.Sample("dadaz_calls_total", {{"class", s->Class}, {"member", s->Member}},
               static_cast<double>(s->Duration.Snapshot().Count));
  }
  out.Family("dadaz_call_duration_seconds", "Time from a call's start on its object to its answer.", "histogram");
  for (const Series* s : calls) {
    out.Histogram("dadaz_call_duration_seconds", {{"class", s->Class}, {"member", s->Member}}, s->Duration.Snapshot());
  }
  out.Family("dadaz_creations_total", "Creations of server objects, by class.", "counter");
  for (const Series* s : creations) {
    out.Sample("dadaz_creations_total", {{"class", s->Class}}, static_cast<double>(s->Duration.Snapshot().Count));
  }
  out.Family("dadaz_creation_duration_seconds", "Time a server object's creation took.", "histogram");
  for (const Series* s : creations)
    out.Histogram("dadaz_creation_duration_seconds", {{"class", s->Class}}, s->Duration.Snapshot());

  out.Family("dadaz_faults_total", "Calls and creations that failed, by error number.", "counter");
  // The whole table is walked, since hashing leaves free slots between taken ones.
  for (const FaultSlot& slot : m_FaultSlots) {
    const int64_t key = slot.Key.load(std::memory_order_acquire);
    if (key == 0) continue;
    char number[16];
    // Only the low half of the key is the number, so the mark in bit 32 drops out and 438 is
    // written as 0x000001B6.
    std::snprintf(number, sizeof number, "0x%08" PRIX32, static_cast<uint32_t>(key & 0xFFFFFFFF));
    out.Sample("dadaz_faults_total", {{"number", number}},
               static_cast<double>(slot.Count.load(std::memory_order_relaxed)));
  }
  if (const uint64_t other = m_OtherFaults.load(std::memory_order_relaxed); other != 0) {
    out.Sample("dadaz_faults_total", {{"number", "other"}}, static_cast<double>(other));
  }

  out.Family("dadaz_refusals_total", "Requests and connections the host turned away, by cause.", "counter");
  // Every cause is written, also at 0, so its series exists before the first refusal.
  for (size_t i = 0; i < kRefusalCauses; ++i) {
    const double n = static_cast<double>(m_Refusals[i].load(std::memory_order_relaxed) + extraRefusals[i]);
    out.Sample("dadaz_refusals_total", {{"cause", RefusalLabel(static_cast<Refusal>(i))}}, n);
  }

  for (const FigureFamily* f : figures) {
    std::vector<std::pair<std::string, const FigureSeries*>> series;
    {
      // The label map may gain entries from other threads at this moment, so it is copied under
      // the lock; the values are read afterwards from their atomics.
      std::lock_guard lock(m_Mutex);
      for (const auto& [value, s] : f->Series) series.emplace_back(value, s.get());
    }
    out.Family(f->Name, f->Help, TypeName(f->Kind));
    for (const auto& [value, s] : series) {
      if (f->Kind == Figure::Kind::Histogram) {
        if (f->Label.empty()) {
          out.Histogram(f->Name, {}, s->Seconds.Snapshot());
        } else {
          out.Histogram(f->Name, {{f->Label, value}}, s->Seconds.Snapshot());
        }
      } else if (f->Label.empty()) {
        out.Sample(f->Name, {}, s->Value.load(std::memory_order_relaxed));
      } else {
        out.Sample(f->Name, {{f->Label, value}}, s->Value.load(std::memory_order_relaxed));
      }
    }
  }
}

}  // namespace dadaz::appserver::metrics
