// Memory of a cursor loaded with 1,000,000 rows of 8 columns through LoadNextBlock (MM_Next blocks
// of 1,000 rows, built fresh by the server for every request, so that the loaded cursor alone
// holds its strings). Every heap block of the program is counted: the bytes the loaded cursor
// holds, and the peak while it loads, against cells x sizeof(Variant) plus the string bytes.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

#include <malloc.h>
#include <cerrno>

#include "bench/cursor_bench_data.h"

// Every heap block of the program is counted by its usable size, through the C allocator itself
// (operator new, the strings and the row store's realloc'd buffer all end there). A realloc counts
// the change of size only: for large blocks the C library moves pages instead of copying, so the
// old and the new block never exist side by side.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {
int64_t g_Live = 0;
int64_t g_Peak = 0;

void Add(void* p) {
  if (p == nullptr) return;
  g_Live += static_cast<int64_t>(malloc_usable_size(p));
  if (g_Live > g_Peak) g_Peak = g_Live;
}
void Sub(void* p) {
  if (p != nullptr) g_Live -= static_cast<int64_t>(malloc_usable_size(p));
}
}  // namespace

extern "C" {
void* malloc(size_t size) {
  void* p = __libc_malloc(size);
  Add(p);
  return p;
}
void* calloc(size_t n, size_t size) {
  void* p = __libc_calloc(n, size);
  Add(p);
  return p;
}
void* realloc(void* old, size_t size) {
  const int64_t before = old ? static_cast<int64_t>(malloc_usable_size(old)) : 0;
  void* p = __libc_realloc(old, size);
  if (p != nullptr || size == 0) {
    g_Live += (p ? static_cast<int64_t>(malloc_usable_size(p)) : 0) - before;
    if (g_Live > g_Peak) g_Peak = g_Live;
  }
  return p;
}
void* memalign(size_t alignment, size_t size) {
  void* p = __libc_memalign(alignment, size);
  Add(p);
  return p;
}
void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }
int posix_memalign(void** out, size_t alignment, size_t size) {
  void* p = memalign(alignment, size);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}
void free(void* p) {
  Sub(p);
  __libc_free(p);
}
}

namespace dadaz::bench {
namespace {

constexpr int64_t kRows = 1000000;
constexpr int32_t kBlockRows = 1000;

// Builds each block when it is asked for.
class FreshServer : public CursorEvents {
 public:
  void LoadNextBlock(TMoveMethod, Variant& ICursor) override {
    if (m_Next >= kRows) return;
    ICursor = Block(m_Columns, m_Next, kBlockRows, m_Next == 0 ? MM_First : MM_Next, m_Next + kBlockRows >= kRows);
    m_Next += kBlockRows;
  }

 private:
  Variant m_Columns = ColumnList();
  int64_t m_Next = 0;
};

// The bytes that the strings of one result row hold (a 12- and a 6-character text).
int64_t StringBytesPerRow() {
  const int64_t before = g_Live;
  Variant a = Cell(7, 2);
  Variant b = Cell(7, 6);
  const int64_t bytes = g_Live - before;
  benchmark::DoNotOptimize(a);
  benchmark::DoNotOptimize(b);
  return bytes;
}

void BM_LoadedCursorMemory(benchmark::State& state) {
  const double stringBytes = static_cast<double>(StringBytesPerRow() * kRows);
  const double cellBytes = static_cast<double>(kRows * kColumns * static_cast<int64_t>(sizeof(Variant)));
  const double budget = 1.5 * cellBytes + stringBytes;
  for (auto _ : state) {
    const int64_t base = g_Live;
    g_Peak = g_Live;
    auto cursor = std::make_unique<Cursor>();
    cursor->Advise(std::make_shared<FreshServer>());
    for (cursor->DBMove(MM_First); !cursor->IsEOF(); cursor->DBMove(MM_Next)) {
    }
    if (cursor->LoadedRowCount() != kRows) state.SkipWithError("rows lost");
    const double held = static_cast<double>(g_Live - base);
    const double peak = static_cast<double>(g_Peak - base);
    state.counters["held_MB"] = held / 1e6;
    state.counters["peak_MB"] = peak / 1e6;
    state.counters["budget_MB"] = budget / 1e6;
    state.counters["held_over_budget"] = held / budget;
    state.counters["peak_over_budget"] = peak / budget;
    state.counters["held_minus_strings_over_cells"] = (held - stringBytes) / cellBytes;
  }
}
BENCHMARK(BM_LoadedCursorMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dadaz::bench
