// Block loading: a result of 8 columns arrives as MM_Next blocks of 1,000 rows through
// LoadNextBlock while DBMove(MM_Next) walks every row to the end and reads every cell with Value.
// Baseline: the same cells copied into a reserved std::vector<Variant> and read back.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <vector>

#include "bench/cursor_bench_data.h"
#include "bench/growth.h"

namespace dadaz::bench {
namespace {

// The sizes below are multiples of this, so every block is full: 10,000 rows make ten blocks, the
// first marked MM_First and the other nine MM_Next.
constexpr int32_t kBlockRows = 1000;

// Built on first use of a size, before the timed loop, and kept for the run. The reference stays
// valid when other sizes are added, since std::map does not move its elements; QueueServer depends
// on that, as it holds only a reference.
const std::vector<Variant>& Blocks(int64_t rows) {
  static std::map<int64_t, std::vector<Variant>> cache;
  auto it = cache.find(rows);
  if (it == cache.end()) it = cache.emplace(rows, ForwardBlocks(rows, kBlockRows)).first;
  return it->second;
}

void BM_CursorBlockLoad(benchmark::State& state) {
  state.SetComplexityN(state.range(0));
  const int64_t rows = state.range(0);
  const std::vector<Variant>& blocks = Blocks(rows);
  // Made once, so that no read pays for building its key.
  const Variant keys[kColumns] = {0, 1, 2, 3, 4, 5, 6, 7};
  for (auto _ : state) {
    Cursor cursor;
    // A new server for every pass, because its position in the blocks only moves forward.
    cursor.Advise(std::make_shared<QueueServer>(blocks));
    int64_t sum = 0;
    int64_t seen = 0;
    int32_t previous = 0;
    for (cursor.DBMove(MM_First); !cursor.IsEOF(); cursor.DBMove(MM_Next)) {
      const int32_t row = cursor.CurrentRow();
      // With 10,000 rows there are nine such merges; counting the repeated rows would bring seen
      // to 10,009 and fail the check below.
      if (row == previous) continue;  // the move that merged a block stayed on the row before it
      previous = row;
      ++seen;
      for (const Variant& key : keys) sum += Consume(cursor.Value(key));
    }
    if (seen != rows) state.SkipWithError("rows lost");
    benchmark::DoNotOptimize(sum);
  }
  // Time per cell in seconds: 0.8 ms for 80,000 cells is 10 ns, which the console prints as 10n.
  state.counters["ns_per_cell"] =
      benchmark::Counter(static_cast<double>(rows * kColumns),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CursorBlockLoad)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// The merges alone: every block assigned to ICursor, no walk and no reads.
void BM_CursorMergeOnly(benchmark::State& state) {
  state.SetComplexityN(state.range(0));
  const int64_t rows = state.range(0);
  const std::vector<Variant>& blocks = Blocks(rows);
  for (auto _ : state) {
    Cursor cursor;
    for (const Variant& block : blocks) cursor.ICursor(block);
    if (cursor.LoadedRowCount() != rows) state.SkipWithError("rows lost");
  }
  state.counters["ns_per_cell"] =
      benchmark::Counter(static_cast<double>(rows * kColumns),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CursorMergeOnly)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void BM_VectorBaseline(benchmark::State& state) {
  state.SetComplexityN(state.range(0));
  const int64_t rows = state.range(0);
  const std::vector<Variant>& blocks = Blocks(rows);
  for (auto _ : state) {
    std::vector<Variant> cells;
    cells.reserve(static_cast<size_t>(rows * kColumns));
    for (const Variant& block : blocks) {
      // Element 1 of a transport value is the cell matrix, indexed column first; its second upper
      // bound serves as the row count, with rows at 0 to count - 1.
      const Array& data = block.AsArray()(1).AsArray();
      const int32_t count = data.UBound(2);
      for (int32_t j = 0; j < count; ++j) {
        for (int32_t c = 0; c < kColumns; ++c) cells.push_back(data(c, j));
      }
    }
    int64_t sum = 0;
    for (const Variant& cell : cells) {
      // Copied first, so that each read costs a Variant copy as well as the access.
      const Variant v = cell;
      sum += Consume(v);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["ns_per_cell"] =
      benchmark::Counter(static_cast<double>(rows * kColumns),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_VectorBaseline)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

DADAZ_BASELINE(BM_CursorBlockLoad, BM_VectorBaseline);
// The baseline also reads its cells back, which the merge alone does not.
DADAZ_BASELINE(BM_CursorMergeOnly, BM_VectorBaseline);

}  // namespace
}  // namespace dadaz::bench

DADAZ_GROWTH_MAIN();
