// Loading a result backwards: a cursor holds the last block of a result of 10k, 100k or 1M rows,
// and MM_Previous blocks of 1,000 rows are prepended until it holds them all, through ICursor
// (the merge alone) and through DBMove at the top (each block is first counted in a scratch
// cursor, then merged). Baselines: the same cells pushed row by row to the front of a std::deque,
// and the same cells appended to one contiguous std::vector<Variant> grown as they come (the store
// a forward load builds: like the cursor's, its pages are fresh for every load).
#include <benchmark/benchmark.h>

#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "bench/cursor_bench_data.h"
#include "bench/growth.h"

namespace dadaz::bench {
namespace {

constexpr int32_t kBlockRows = 1000;

// The last block (nearest row first, as MM_Last), then the MM_Previous blocks before it.
const std::vector<Variant>& Backward(int64_t rows) {
  static std::map<int64_t, std::vector<Variant>> cache;
  std::vector<Variant>& b = cache[rows];
  if (b.empty()) {
    const Variant columns = ColumnList();
    const int64_t blocks = rows / kBlockRows;
    Variant last = Block(columns, rows - kBlockRows, kBlockRows, MM_Previous, false);
    last.AsArray()(2).AsArray()(2) = Variant(int32_t{MM_Last});
    b.push_back(last);
    for (int64_t k = blocks - 1; k >= 1; --k) {
      b.push_back(Block(columns, (k - 1) * kBlockRows, kBlockRows, MM_Previous, k == 1));
    }
  }
  return b;
}

void PerRow(benchmark::State& state) {
  state.counters["ns_per_row"] = benchmark::Counter(
      static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_CursorPrependMerge(benchmark::State& state) {
  state.SetComplexityN(state.range(0));
  const std::vector<Variant>& blocks = Backward(state.range(0));
  for (auto _ : state) {
    Cursor cursor;
    for (const Variant& block : blocks) cursor.ICursor(block);
    if (cursor.LoadedRowCount() != state.range(0)) state.SkipWithError("rows lost");
  }
  PerRow(state);
}

void BM_CursorPrependThroughDBMove(benchmark::State& state) {
  state.SetComplexityN(state.range(0));
  const std::vector<Variant>& blocks = Backward(state.range(0));
  for (auto _ : state) {
    Cursor cursor;
    cursor.Advise(std::make_shared<QueueServer>(blocks));
    cursor.DBMove(MM_Last);
    // From the first loaded row one row back: the position leaves the rows and a block is asked for.
    while (!cursor.IsLoadOK(TB_TestUpper)) {
      cursor.DBMove(MM_Absolute, 1);
      cursor.DBMove(MM_Previous);
    }
    if (cursor.LoadedRowCount() != state.range(0)) state.SkipWithError("rows lost");
  }
  PerRow(state);
}

// Each block's rows, nearest first, go to the front of the store, a row's cells in column order.
void BM_DequePushFront(benchmark::State& state) {
  state.SetComplexityN(state.range(0));
  const std::vector<Variant>& blocks = Backward(state.range(0));
  for (auto _ : state) {
    std::deque<Variant> store;
    for (const Variant& block : blocks) {
      const Array& data = block.AsArray()(1).AsArray();
      const int32_t rows = data.UBound(2);
      for (int32_t j = 0; j < rows; ++j) {
        for (int32_t c = kColumns - 1; c >= 0; --c) store.push_front(data(c, j));
      }
    }
    if (store.size() != static_cast<size_t>(state.range(0) * kColumns)) state.SkipWithError("rows lost");
  }
  PerRow(state);
}

void BM_VectorAppend(benchmark::State& state) {
  state.SetComplexityN(state.range(0));
  const std::vector<Variant>& blocks = Backward(state.range(0));
  for (auto _ : state) {
    std::vector<Variant> store;
    for (const Variant& block : blocks) {
      const Array& data = block.AsArray()(1).AsArray();
      const int32_t rows = data.UBound(2);
      for (int32_t j = 0; j < rows; ++j) {
        for (int32_t c = 0; c < kColumns; ++c) store.push_back(data(c, j));
      }
    }
    if (store.size() != static_cast<size_t>(state.range(0) * kColumns)) state.SkipWithError("rows lost");
  }
  PerRow(state);
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(0.3)->Complexity(benchmark::oN);
}
BENCHMARK(BM_CursorPrependMerge)->Apply(Sizes);
BENCHMARK(BM_CursorPrependThroughDBMove)->Apply(Sizes);
BENCHMARK(BM_DequePushFront)->Apply(Sizes);
BENCHMARK(BM_VectorAppend)->Apply(Sizes);
DADAZ_BASELINE(BM_CursorPrependMerge, BM_DequePushFront);
DADAZ_BASELINE(BM_CursorPrependThroughDBMove, BM_DequePushFront);
DADAZ_BASELINE(BM_CursorPrependMerge, BM_VectorAppend);

}  // namespace
}  // namespace dadaz::bench

DADAZ_GROWTH_MAIN();
