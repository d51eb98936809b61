// Pack(0) of 10k, 100k and 1M loaded rows of 8 columns, and merging the packed value into a new
// cursor, each reported per cell; the baseline copies the same cells into a reserved
// std::vector<Variant>.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <vector>

#include "bench/cursor_bench_data.h"
#include "bench/growth.h"

namespace dadaz::bench {
namespace {

// Divides the time by passes and by rows x 8 cells, so that the three sizes can be compared
// directly; the unit is seconds, printed with an n suffix for nanoseconds.
void PerCell(benchmark::State& state) {
  state.counters["ns_per_cell"] =
      benchmark::Counter(static_cast<double>(state.range(0) * kColumns),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_CursorPackAll(benchmark::State& state) {
  state.SetComplexityN(state.range(0));
  // Loaded before timing starts and shared by the benchmarks here, so the timed code must leave
  // its rows as they are.
  Cursor& cursor = LoadedCursor(state.range(0));
  for (auto _ : state) {
    Variant packed = cursor.Pack(0);
    benchmark::DoNotOptimize(packed);
  }
  PerCell(state);
}

void BM_CursorMergePacked(benchmark::State& state) {
  state.SetComplexityN(state.range(0));
  // Packed once outside the loop: only the merge into an empty cursor, and that cursor's
  // destruction, are timed.
  const Variant packed = LoadedCursor(state.range(0)).Pack(0);
  for (auto _ : state) {
    Cursor copy;
    copy.ICursor(packed);
    if (copy.LoadedRowCount() != state.range(0)) state.SkipWithError("rows lost");
  }
  PerCell(state);
}

void BM_VectorCopy(benchmark::State& state) {
  state.SetComplexityN(state.range(0));
  const int64_t rows = state.range(0);
  const Variant packed = LoadedCursor(rows).Pack(0);
  // Refers to the matrix inside packed, which therefore has to live until the loop ends.
  const Array& data = packed.AsArray()(1).AsArray();
  for (auto _ : state) {
    std::vector<Variant> cells;
    // Room for all cells up front, so that no regrowth is timed.
    cells.reserve(static_cast<size_t>(rows * kColumns));
    for (int32_t j = 0; j < rows; ++j) {
      for (int32_t c = 0; c < kColumns; ++c) cells.push_back(data(c, j));
    }
    benchmark::DoNotOptimize(cells.data());
  }
  PerCell(state);
}

// Shared by all three, so each cursor time has a vector time at the same row count.
void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(0.3)->Complexity(benchmark::oN);
}
BENCHMARK(BM_CursorPackAll)->Apply(Sizes);
BENCHMARK(BM_CursorMergePacked)->Apply(Sizes);
BENCHMARK(BM_VectorCopy)->Apply(Sizes);
DADAZ_BASELINE(BM_CursorPackAll, BM_VectorCopy);
DADAZ_BASELINE(BM_CursorMergePacked, BM_VectorCopy);

}  // namespace
}  // namespace dadaz::bench

DADAZ_GROWTH_MAIN();
