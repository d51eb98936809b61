// The cost of using the library from Python over using it from C++, measured in one run:
//  - a round trip of a 10-parameter packet to an in-process server object (the client builds the
//    request, calls the object late-bound, reads the 10 answers), and
//  - paging a loaded cursor of N rows x 8 columns into lists: Python's cursor.to_rows() (alone,
//    and held while the program allocates its next 1,000 lists) and a Python for loop over the
//    cursor, against the same walk in C++ (DBMove, Value) into a std::vector of rows.
// Each iteration drops the rows it made before the next one, on both sides: the C++ heap and
// the module's arena cache keep that memory for the next rows, as in a program that pages one
// result after another.
// The interpreter is embedded and uses the program's own library, so both sides call the same
// code. Each paging benchmark fits its growth over the sizes (Google Benchmark's Complexity: the
// best of O(1), O(N), O(N log N), O(N^2), O(N^3) with its RMS); at the end the ratios Python / C++
// of the same run are printed, medians of the repetitions when they are repeated.
#include <benchmark/benchmark.h>
#include <pybind11/embed.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/cursor_bench_data.h"
#include "dadaz/dadaz.h"
#include "embedded.h"

namespace py = pybind11;

namespace dadaz::bench {
namespace {

constexpr int kParams = 10;

// The server side of the round trip: reads every parameter and answers each one.
class Echo : public Object {
 public:
  String ClassName() const override { return u"Echo"; }
  Variant Invoke(const String&, CallKind, std::vector<Variant>& args) override {
    Pack pack;
    pack.InParam(args.at(0));
    for (int i = 0; i < kParams; ++i) {
      const String name = u"P" + FromUtf8(std::to_string(i));
      pack.SendOutParam(name, pack.GetInParam(name));
    }
    return pack.OutParam();
  }
};

void Interpreter() {
  static py::scoped_interpreter* interpreter = [] {
    auto* i = new py::scoped_interpreter();
    dadaz::python::ImportEmbeddedDadaz(DADAZ_PYTHON_BUILD_PACKAGE_ROOT);
    RegisterClass(u"Bench.Echo", [] { return std::make_shared<Echo>(); });
    py::exec(R"(
import datetime, decimal, dadaz
NAMES = ["P%d" % i for i in range(10)]
VALUES = [1, "text", 2.5, dadaz.Currency("12.5"), True, datetime.datetime(2026, 1, 2), 7, "more text",
          decimal.Decimal("1.25"), None]
ECHO = dadaz.create_object("Bench.Echo")

def round_trip():
    request = dadaz.Pack()
    request.ClearOutParam("{G}")
    for name, value in zip(NAMES, VALUES):
        request.SendOutParam(name, value)
    reply = dadaz.Pack()
    reply.InParam(ECHO.Call(request.OutParam()))
    return [reply.GetInParam(name) for name in NAMES]

def loop_rows(cursor):
    return [row for row in cursor]

def to_rows_held(cursor):
    rows = cursor.to_rows()
    after = [[] for _ in range(1000)]  # what a program allocates next, while it holds the rows
    return rows
)");
    return i;
  }();
  (void)interpreter;
}

// Rows of distinct values: each row its own numbers and texts.
const Variant& LoadedBlock(int64_t rows) {
  static std::map<int64_t, Variant> cache;
  auto it = cache.find(rows);
  if (it == cache.end())
    it = cache.emplace(rows, Block(ColumnList(), 1, static_cast<int32_t>(rows), MM_First, true)).first;
  return it->second;
}

// Rows whose cells repeat the first kDistinctRows rows over and over, as codes, states and
// amounts repeat in a program's data.
constexpr int32_t kDistinctRows = 40;
const Variant& RepeatingBlock(int64_t rows) {
  static std::map<int64_t, Variant> cache;
  auto it = cache.find(rows);
  if (it == cache.end()) {
    Array data = Array::Matrix(kColumns, static_cast<int32_t>(rows));
    for (int32_t j = 0; j < rows; ++j) {
      for (int32_t c = 0; c < kColumns; ++c) data(c, j) = Cell(j % kDistinctRows, c);
    }
    Variant block(
        Array{ColumnList(), Variant(std::move(data)), Variant(Array{Variant(true), Variant(true), Variant(0)})});
    it = cache.emplace(rows, std::move(block)).first;
  }
  return it->second;
}

const Variant& BlockOf(benchmark::State& state) {
  return state.range(1) == 0 ? LoadedBlock(state.range(0)) : RepeatingBlock(state.range(0));
}

void BM_PackRoundTrip_Cpp(benchmark::State& state) {
  Interpreter();
  ObjectRef echo = CreateObject(u"Bench.Echo");
  String names[kParams];
  for (int i = 0; i < kParams; ++i) names[i] = u"P" + FromUtf8(std::to_string(i));
  const Variant values[kParams] = {Variant(1),
                                   Variant(u"text"),
                                   Variant(2.5),
                                   Variant(Currency::FromScaled(125000)),
                                   Variant(true),
                                   Variant(Date::FromSerial(46024)),
                                   Variant(7),
                                   Variant(u"more text"),
                                   Variant(Decimal::Parse("1.25")),
                                   Variant()};
  for (auto _ : state) {
    Pack request;
    request.ClearOutParam(Variant(u"{G}"));
    for (int i = 0; i < kParams; ++i) request.SendOutParam(names[i], values[i]);
    Pack reply;
    reply.InParam(CallByName(echo, u"Call", CallKind::Method, {request.OutParam()}));
    std::vector<Variant> answers;
    answers.reserve(kParams);
    for (int i = 0; i < kParams; ++i) answers.push_back(reply.GetInParam(names[i]));
    benchmark::DoNotOptimize(answers.data());
  }
}
BENCHMARK(BM_PackRoundTrip_Cpp);

void BM_PackRoundTrip_Python(benchmark::State& state) {
  Interpreter();
  py::object roundTrip = py::module_::import("__main__").attr("round_trip");
  for (auto _ : state) benchmark::DoNotOptimize(roundTrip().ptr());
}
BENCHMARK(BM_PackRoundTrip_Python);

void CellCounter(benchmark::State& state) {
  state.counters["ns_per_cell"] =
      benchmark::Counter(static_cast<double>(state.range(0) * kColumns),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_PageRows_Cpp(benchmark::State& state) {
  Interpreter();
  Cursor cursor;
  cursor.ICursor(BlockOf(state));
  const Variant keys[kColumns] = {0, 1, 2, 3, 4, 5, 6, 7};
  for (auto _ : state) {
    std::vector<std::vector<Variant>> rows;
    int32_t previous = INT32_MIN;
    for (cursor.DBMove(MM_First); !cursor.IsEOF() && !cursor.IsBOF(); cursor.DBMove(MM_Next)) {
      if (cursor.CurrentRow() == previous) continue;
      previous = cursor.CurrentRow();
      std::vector<Variant>& row = rows.emplace_back();
      row.reserve(kColumns);
      for (const Variant& key : keys) row.push_back(cursor.Value(key));
    }
    if (static_cast<int64_t>(rows.size()) != state.range(0)) state.SkipWithError("rows lost");
  }
  CellCounter(state);
  state.SetComplexityN(state.range(0));
}

void PagePython(benchmark::State& state, const char* how) {
  Interpreter();
  auto cursor = std::make_shared<Cursor>();
  cursor->ICursor(BlockOf(state));
  py::object target = py::cast(cursor);
  const bool method = std::string(how) == "to_rows";
  py::object page = method ? target.attr("to_rows") : py::module_::import("__main__").attr(how);
  for (auto _ : state) {
    py::object rows = method ? page() : page(target);
    if (static_cast<int64_t>(py::len(rows)) != state.range(0)) state.SkipWithError("rows lost");
  }
  CellCounter(state);
  state.SetComplexityN(state.range(0));
}
void BM_PageRows_PythonToRows(benchmark::State& state) { PagePython(state, "to_rows"); }
void BM_PageRows_PythonForLoop(benchmark::State& state) { PagePython(state, "loop_rows"); }
// to_rows as a program uses it: the rows are still held when the program allocates its next
// objects, which is when the cyclic collector looks at the objects the build made.
void BM_PageRows_PythonToRowsHeld(benchmark::State& state) { PagePython(state, "to_rows_held"); }

// The second argument: 0 for distinct rows, 1 for rows that repeat kDistinctRows rows. Growth is
// fitted over the distinct rows only.
void PageSizes(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond);
  for (int64_t n : {10000, 30000, 100000}) b->Args({n, 0});
}
BENCHMARK(BM_PageRows_Cpp)->Apply(PageSizes)->Complexity();
BENCHMARK(BM_PageRows_PythonToRows)->Apply(PageSizes)->Complexity();
BENCHMARK(BM_PageRows_PythonForLoop)->Apply(PageSizes)->Complexity();
BENCHMARK(BM_PageRows_PythonToRowsHeld)->Apply(PageSizes)->Complexity();
BENCHMARK(BM_PageRows_Cpp)->Name("BM_PageRowsRepeating_Cpp")->Args({100000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageRows_PythonToRows)
    ->Name("BM_PageRowsRepeating_PythonToRows")
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageRows_PythonToRowsHeld)
    ->Name("BM_PageRowsRepeating_PythonToRowsHeld")
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond);

// Prints the usual table, then the ratio of each Python figure to its C++ figure: medians of the
// repetitions of each case, all of the same run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      // With --benchmark_report_aggregates_only only the aggregates arrive: their median stands
      // for the repetitions.
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type != Run::RT_Iteration && !median) continue;
      const std::string& args = run.run_name.args;
      m_Times[run.run_name.function_name + (args.empty() ? "" : "/" + args)].push_back(run.GetAdjustedRealTime());
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    auto at = [&](const std::string& name) -> double {
      auto it = m_Times.find(name);
      if (it == m_Times.end()) return NAN;
      std::vector<double> v = it->second;
      std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
      return v[v.size() / 2];
    };
    std::printf("\nPython / C++ (same run, medians):\n");
    std::printf("  10-parameter packet round trip: %.2fx\n",
                at("BM_PackRoundTrip_Python") / at("BM_PackRoundTrip_Cpp"));
    for (const char* size : {"10000", "30000", "100000"}) {
      const std::string args = std::string("/") + size + "/0";
      const double cpp = at("BM_PageRows_Cpp" + args);
      std::printf("  paging %6s rows x 8: to_rows %.2fx, to_rows held %.2fx, for loop %.2fx\n", size,
                  at("BM_PageRows_PythonToRows" + args) / cpp, at("BM_PageRows_PythonToRowsHeld" + args) / cpp,
                  at("BM_PageRows_PythonForLoop" + args) / cpp);
    }
    const double repeatingCpp = at("BM_PageRowsRepeating_Cpp/100000/1");
    std::printf("  paging 100000 rows x 8 repeating %d rows: to_rows %.2fx, to_rows held %.2fx\n", kDistinctRows,
                at("BM_PageRowsRepeating_PythonToRows/100000/1") / repeatingCpp,
                at("BM_PageRowsRepeating_PythonToRowsHeld/100000/1") / repeatingCpp);
  }

 private:
  std::map<std::string, std::vector<double>> m_Times;
};

}  // namespace
}  // namespace dadaz::bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  dadaz::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
