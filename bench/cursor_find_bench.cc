// Find over 10k, 100k and 1M loaded rows, searching the value of the last row (a full scan) in a
// Long, a String and a Currency column, against a typed scan of the same values held in a
// std::vector of that type.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <vector>

#include "bench/cursor_bench_data.h"
#include "bench/growth.h"

namespace dadaz::bench {
namespace {

struct Loaded {
  Cursor cursor;
  std::vector<int32_t> longs;      // column 0
  std::vector<String> strings;     // column 2
  std::vector<int64_t> currencies; // column 3, scaled
};

Loaded& Data(int64_t rows) {
  static std::map<int64_t, std::unique_ptr<Loaded>> loaded;
  std::unique_ptr<Loaded>& l = loaded[rows];
  if (!l) {
    l = std::make_unique<Loaded>();
    for (const Variant& block : ForwardBlocks(rows, 1000)) l->cursor.ICursor(block);
    for (int64_t r = 0; r < rows; ++r) {
      l->longs.push_back(Cell(r, 0).AsLong());
      l->strings.push_back(Cell(r, 2).AsString());
      l->currencies.push_back(Cell(r, 3).AsCurrency().Scaled());
    }
  }
  return *l;
}

const char16_t* const kKeys[kColumns] = {u"C0", u"C1", u"C2", u"C3", u"C4", u"C5", u"C6", u"C7"};

void PerRow(benchmark::State& state, int64_t rows) {
  state.counters["ns_per_row"] = benchmark::Counter(
      static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_CursorFind(benchmark::State& state) {
  const int64_t rows = state.range(0);
  const int32_t column = static_cast<int32_t>(state.range(1));
  Loaded& data = Data(rows);
  const Variant wanted = Cell(rows - 1, column);
  const String key = kKeys[column];
  for (auto _ : state) {
    if (!data.cursor.Find(key, wanted, FM_First)) state.SkipWithError("not found");
  }
  PerRow(state, rows);
}

template <class T>
size_t TypedFind(const std::vector<T>& values, const T& wanted) {
  for (size_t i = 0; i < values.size(); ++i) {
    if (values[i] == wanted) return i;
  }
  return values.size();
}

void BM_TypedScan(benchmark::State& state) {
  const int64_t rows = state.range(0);
  const int32_t column = static_cast<int32_t>(state.range(1));
  Loaded& data = Data(rows);
  const Variant wanted = Cell(rows - 1, column);
  for (auto _ : state) {
    size_t found = 0;
    if (column == 0) found = TypedFind(data.longs, wanted.AsLong());
    if (column == 2) found = TypedFind(data.strings, wanted.AsString());
    if (column == 3) found = TypedFind(data.currencies, wanted.AsCurrency().Scaled());
    if (found + 1 != static_cast<size_t>(rows)) state.SkipWithError("not found");
    benchmark::DoNotOptimize(found);
  }
  PerRow(state, rows);
}

// The memory floor of the cursor's layout: the same typed comparison over cells stored as the
// cursor stores them, one row of nine Variants after the other, so each row is a cache line apart.
void BM_TypedScanOfRowMajorCells(benchmark::State& state) {
  const int64_t rows = state.range(0);
  const int32_t column = static_cast<int32_t>(state.range(1));
  static std::map<int64_t, std::vector<Variant>> stores;
  std::vector<Variant>& cells = stores[rows];
  if (cells.empty()) {
    cells.resize(static_cast<size_t>(rows) * (kColumns + 1));
    for (int64_t r = 0; r < rows; ++r) {
      for (int32_t c = 0; c < kColumns; ++c) cells[static_cast<size_t>(r) * (kColumns + 1) + c] = Cell(r, c);
    }
  }
  const Variant wanted = Cell(rows - 1, column);
  for (auto _ : state) {
    int64_t found = rows;
    for (int64_t r = 0; r < rows; ++r) {
      const Variant& cell = cells[static_cast<size_t>(r) * (kColumns + 1) + column];
      const bool equal = column == 0   ? cell.AsLong() == wanted.AsLong()
                         : column == 2 ? cell.AsString() == wanted.AsString()
                                       : cell.AsCurrency() == wanted.AsCurrency();
      if (equal) {
        found = r;
        break;
      }
    }
    if (found + 1 != rows) state.SkipWithError("not found");
    benchmark::DoNotOptimize(found);
  }
  PerRow(state, rows);
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int64_t column : {0, 2, 3}) {
    for (int64_t rows : {10000, 100000, 1000000}) b->Args({rows, column});
  }
  b->Unit(benchmark::kMillisecond)->MinTime(0.2);
}
BENCHMARK(BM_CursorFind)->Apply(Sizes);
BENCHMARK(BM_TypedScan)->Apply(Sizes);
BENCHMARK(BM_TypedScanOfRowMajorCells)->Apply(Sizes);
DADAZ_BASELINE(BM_CursorFind, BM_TypedScan);
DADAZ_BASELINE(BM_CursorFind, BM_TypedScanOfRowMajorCells);

}  // namespace
}  // namespace dadaz::bench

DADAZ_GROWTH_MAIN();
