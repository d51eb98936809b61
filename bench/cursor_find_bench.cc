// Find over 1,000,000 loaded rows, searching the value of the last row (a full scan), against a
// plain loop with VariantEquals over a std::vector<Variant> holding the same column.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/cursor_bench_data.h"
#include "dadaz/common/convert.h"

namespace dadaz::bench {
namespace {

constexpr int64_t kRows = 1000000;

struct Loaded {
  Cursor cursor;
  std::vector<Variant> columns[kColumns];
};

Loaded& Data() {
  static Loaded* loaded = [] {
    auto* l = new Loaded;
    for (const Variant& block : ForwardBlocks(kRows, 1000)) l->cursor.ICursor(block);
    for (int32_t c = 0; c < kColumns; ++c) {
      l->columns[c].reserve(kRows);
      for (int64_t r = 0; r < kRows; ++r) l->columns[c].push_back(Cell(r, c));
    }
    return l;
  }();
  return *loaded;
}

const char16_t* const kKeys[kColumns] = {u"C0", u"C1", u"C2", u"C3", u"C4", u"C5", u"C6", u"C7"};

void BM_CursorFind(benchmark::State& state) {
  const int32_t column = static_cast<int32_t>(state.range(0));
  Loaded& data = Data();
  const Variant wanted = Cell(kRows - 1, column);
  const String key = kKeys[column];
  for (auto _ : state) {
    if (!data.cursor.Find(key, wanted, FM_First)) state.SkipWithError("not found");
  }
  state.counters["ns_per_row"] = benchmark::Counter(static_cast<double>(kRows),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}
BENCHMARK(BM_CursorFind)->Arg(0)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_VectorFind(benchmark::State& state) {
  const int32_t column = static_cast<int32_t>(state.range(0));
  const std::vector<Variant>& cells = Data().columns[column];
  const Variant wanted = Cell(kRows - 1, column);
  for (auto _ : state) {
    size_t found = cells.size();
    for (size_t i = 0; i < cells.size(); ++i) {
      if (VariantEquals(cells[i], wanted)) {
        found = i;
        break;
      }
    }
    benchmark::DoNotOptimize(found);
  }
  state.counters["ns_per_row"] = benchmark::Counter(static_cast<double>(kRows),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}
BENCHMARK(BM_VectorFind)->Arg(0)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dadaz::bench
