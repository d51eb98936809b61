#ifndef DADAZ_BENCH_GROWTH_H_
#define DADAZ_BENCH_GROWTH_H_

// The main of a benchmark program whose benchmarks run at several sizes (their first argument).
// After the usual table, with Google Benchmark's fit of each sized benchmark's growth (its
// ->Complexity(), BigO and RMS lines), it prints for every benchmark against the baseline named
// for it the ratio of their times at each size.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace dadaz::bench {

// Pairs (benchmark, its baseline) by function name; filled by DADAZ_BASELINE.
inline std::vector<std::pair<std::string, std::string>>& Baselines() {
  static std::vector<std::pair<std::string, std::string>> pairs;
  return pairs;
}

struct BaselineOf {
  BaselineOf(const char* subject, const char* baseline) { Baselines().emplace_back(subject, baseline); }
};

class GrowthReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration || run.run_name.args.empty()) continue;
      // The first argument is the size; further arguments make variants of the benchmark.
      char* rest = nullptr;
      const long long size = std::strtoll(run.run_name.args.c_str(), &rest, 10);
      if (size <= 0) continue;
      const double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      m_Times[{run.run_name.function_name, rest}][size] = seconds;
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    if (m_Times.empty()) return;
    std::printf("\nRatio to the baseline at each size:\n");
    for (const auto& [subject, baseline] : Baselines()) {
      for (const auto& [key, times] : m_Times) {
        if (key.first != subject) continue;
        const auto b = m_Times.find({baseline, key.second});
        if (b == m_Times.end()) continue;
        std::printf("  %-44s / %s\n   ", (key.first + key.second).c_str(), (baseline + key.second).c_str());
        for (const auto& [size, seconds] : times) {
          if (const auto other = b->second.find(size); other != b->second.end()) {
            std::printf("  %lld: %.2fx", size, seconds / other->second);
          }
        }
        std::printf("\n");
      }
    }
    std::fflush(stdout);
  }

 private:
  // (function name, arguments after the size) -> size -> seconds per iteration.
  std::map<std::pair<std::string, std::string>, std::map<long long, double>> m_Times;
};

}  // namespace dadaz::bench

// Names the baseline of a benchmark: their ratio is printed at each size they share.
#define DADAZ_BASELINE_NAME2(line) dadaz_baseline_##line
#define DADAZ_BASELINE_NAME(line) DADAZ_BASELINE_NAME2(line)
#define DADAZ_BASELINE(subject, baseline) \
  static const ::dadaz::bench::BaselineOf DADAZ_BASELINE_NAME(__LINE__)(#subject, #baseline)

// Replaces benchmark_main: the same flags, the growth summary after the table.
#define DADAZ_GROWTH_MAIN()                                             \
  int main(int argc, char** argv) {                                     \
    ::benchmark::Initialize(&argc, argv);                               \
    if (::benchmark::ReportUnrecognizedArguments(argc, argv)) return 1; \
    ::dadaz::bench::GrowthReporter reporter;                            \
    ::benchmark::RunSpecifiedBenchmarks(&reporter);                     \
    ::benchmark::Shutdown();                                            \
    return 0;                                                           \
  }

#endif  // DADAZ_BENCH_GROWTH_H_
