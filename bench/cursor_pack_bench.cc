// Pack(0) of 1,000,000 loaded rows of 8 columns, and merging the packed value into a new cursor,
// each reported per cell; the baseline copies the same store into a reserved std::vector<Variant>.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/cursor_bench_data.h"

namespace dadaz::bench {
namespace {

constexpr int64_t kRows = 1000000;
constexpr double kCells = static_cast<double>(kRows * kColumns);

Cursor& Loaded() {
  static Cursor* cursor = [] {
    auto* c = new Cursor;
    for (const Variant& block : ForwardBlocks(kRows, 1000)) c->ICursor(block);
    return c;
  }();
  return *cursor;
}

benchmark::Counter PerCell() {
  return benchmark::Counter(kCells, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_CursorPackAll(benchmark::State& state) {
  Cursor& cursor = Loaded();
  for (auto _ : state) {
    Variant packed = cursor.Pack(0);
    benchmark::DoNotOptimize(packed);
  }
  state.counters["ns_per_cell"] = PerCell();
}
BENCHMARK(BM_CursorPackAll)->Unit(benchmark::kMillisecond);

void BM_CursorMergePacked(benchmark::State& state) {
  const Variant packed = Loaded().Pack(0);
  for (auto _ : state) {
    Cursor copy;
    copy.ICursor(packed);
    if (copy.LoadedRowCount() != kRows) state.SkipWithError("rows lost");
  }
  state.counters["ns_per_cell"] = PerCell();
}
BENCHMARK(BM_CursorMergePacked)->Unit(benchmark::kMillisecond);

void BM_VectorCopy(benchmark::State& state) {
  const Variant packed = Loaded().Pack(0);
  const Array& data = packed.AsArray()(1).AsArray();
  for (auto _ : state) {
    std::vector<Variant> cells;
    cells.reserve(static_cast<size_t>(kRows * kColumns));
    for (int32_t j = 0; j < kRows; ++j) {
      for (int32_t c = 0; c < kColumns; ++c) cells.push_back(data(c, j));
    }
    benchmark::DoNotOptimize(cells.data());
  }
  state.counters["ns_per_cell"] = PerCell();
}
BENCHMARK(BM_VectorCopy)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dadaz::bench
