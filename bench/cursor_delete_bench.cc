// Delete of a row in the middle of a cursor holding 10k, 100k or 1M rows of 8 columns (the later
// rows move up one slot), against memmove of the same bytes in a plain buffer of the same size.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "bench/cursor_bench_data.h"
#include "bench/growth.h"

namespace dadaz::bench {
namespace {

// Deletes per timed batch: each moves about half the store.
constexpr int32_t kDeletes = 20;

// Each delete is followed by an insert at the end, so that every delete meets a store of the same
// size; the insert costs one row's cells.
void BM_CursorDeleteMiddle(benchmark::State& state) {
  state.SetComplexityN(state.range(0));
  const int64_t rows = state.range(0);
  Cursor& cursor = LoadedCursor(rows);
  for (auto _ : state) {
    for (int32_t k = 0; k < kDeletes; ++k) {
      cursor.DBMove(MM_Absolute, static_cast<int32_t>(rows / 2));
      cursor.Delete();
      cursor.PreInsert();
      cursor.Update();
    }
  }
  if (cursor.LoadedRowCount() != rows) state.SkipWithError("rows lost");
  state.counters["per_delete"] =
      benchmark::Counter(kDeletes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The bytes that move: the rows behind the middle, one row of nine cells further up.
void BM_MemmoveSameBytes(benchmark::State& state) {
  state.SetComplexityN(state.range(0));
  const int64_t rows = state.range(0);
  const size_t rowBytes = (kColumns + 1) * sizeof(Variant);
  std::vector<unsigned char> store(static_cast<size_t>(rows + 1) * rowBytes, 1);
  for (auto _ : state) {
    for (int32_t k = 0; k < kDeletes; ++k) {
      const size_t middle = static_cast<size_t>(rows / 2) * rowBytes;
      std::memmove(store.data() + middle, store.data() + middle + rowBytes, store.size() - middle - rowBytes);
      benchmark::ClobberMemory();
    }
  }
  state.counters["per_delete"] =
      benchmark::Counter(kDeletes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(0.3)->Complexity(benchmark::oN);
}
BENCHMARK(BM_CursorDeleteMiddle)->Apply(Sizes);
BENCHMARK(BM_MemmoveSameBytes)->Apply(Sizes);
DADAZ_BASELINE(BM_CursorDeleteMiddle, BM_MemmoveSameBytes);

}  // namespace
}  // namespace dadaz::bench

DADAZ_GROWTH_MAIN();
