// Prepending 100 MM_Previous blocks of 1,000 rows to a cursor that holds the last block of a
// result: through ICursor (the merge alone) and through DBMove at the top (each block is first
// counted in a scratch cursor, then merged), reported in total and per block.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/cursor_bench_data.h"

namespace dadaz::bench {
namespace {

constexpr int32_t kBlocks = 100;
constexpr int32_t kBlockRows = 1000;
constexpr int64_t kRows = static_cast<int64_t>(kBlocks + 1) * kBlockRows;

// The last block (nearest row first), then the MM_Previous blocks before it.
const std::vector<Variant>& Backward() {
  static const std::vector<Variant> blocks = [] {
    const Variant columns = ColumnList();
    std::vector<Variant> b;
    Variant last = Block(columns, kRows - kBlockRows, kBlockRows, MM_Previous, false);
    last.AsArray()(2).AsArray()(2) = Variant(int32_t{MM_Last});
    b.push_back(last);
    for (int32_t k = kBlocks; k >= 1; --k) {
      b.push_back(Block(columns, static_cast<int64_t>(k - 1) * kBlockRows, kBlockRows, MM_Previous, k == 1));
    }
    return b;
  }();
  return blocks;
}

void Report(benchmark::State& state) {
  state.counters["s_per_block"] = benchmark::Counter(
      kBlocks, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_CursorPrependMerge(benchmark::State& state) {
  const std::vector<Variant>& blocks = Backward();
  for (auto _ : state) {
    Cursor cursor;
    for (const Variant& block : blocks) cursor.ICursor(block);
    if (cursor.LoadedRowCount() != kRows) state.SkipWithError("rows lost");
  }
  Report(state);
}
BENCHMARK(BM_CursorPrependMerge)->Unit(benchmark::kMillisecond);

void BM_CursorPrependThroughDBMove(benchmark::State& state) {
  const std::vector<Variant>& blocks = Backward();
  for (auto _ : state) {
    Cursor cursor;
    cursor.Advise(std::make_shared<QueueServer>(blocks));
    cursor.DBMove(MM_Last);
    // From the first loaded row one row back: the position leaves the rows and a block is asked for.
    while (!cursor.IsLoadOK(TB_TestUpper)) {
      cursor.DBMove(MM_Absolute, 1);
      cursor.DBMove(MM_Previous);
    }
    if (cursor.LoadedRowCount() != kRows) state.SkipWithError("rows lost");
  }
  Report(state);
}
BENCHMARK(BM_CursorPrependThroughDBMove)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dadaz::bench
