// One whole server call through two Packs, against the same exchange done by hand with a vector of
// name/value pairs; reading every parameter of a received packet of 10 to 10,000 names, against a
// hand-made std::unordered_map of the folded names built for each packet; and the cost of copying
// Variants that hold arrays.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bench/growth.h"
#include "dadaz/common/array.h"
#include "dadaz/common/text_case.h"
#include "dadaz/packet/pack.h"

namespace dadaz {
namespace {

const std::vector<String>& Names() {
  static const std::vector<String> names = [] {
    std::vector<String> n;
    for (int i = 0; i < 10; ++i) n.push_back(u"Param" + FromUtf8(std::to_string(i)));
    return n;
  }();
  return names;
}

Variant ValueOf(int i) { return i % 2 ? Variant(i) : Variant(u"value text " + FromUtf8(std::to_string(i))); }

void BM_PackWholeCall(benchmark::State& state) {
  const auto& names = Names();
  Pack client;
  for (auto _ : state) {
    client.ClearOutParam(Variant(u"{5A3B-GUID}"));
    for (int i = 0; i < 10; ++i) client.SendOutParam(names[i], ValueOf(i));
    Variant request = client.OutParam();

    Pack server;
    server.InParam(request);
    for (int i = 0; i < 10; ++i) {
      Variant v = server.GetInParam(names[i]);
      server.SendOutParam(names[i], v);
    }
    Variant reply = server.OutParam();

    client.InParam(reply);
    for (int i = 0; i < 10; ++i) benchmark::DoNotOptimize(client.GetInParam(names[i]));
  }
}
BENCHMARK(BM_PackWholeCall);

// The same exchange with a hand-made list: names searched with plain comparison, values copied.
using Pairs = std::vector<std::pair<String, Variant>>;

void Put(Pairs& list, const String& name, const Variant& v) {
  for (auto& [n, value] : list) {
    if (n == name) {
      value = v;
      return;
    }
  }
  list.emplace_back(name, v);
}

const Variant* Get(const Pairs& list, const String& name) {
  for (const auto& [n, value] : list) {
    if (n == name) return &value;
  }
  return nullptr;
}

void BM_BaselineVectorOfPairs(benchmark::State& state) {
  const auto& names = Names();
  for (auto _ : state) {
    Pairs request;
    request.reserve(4);
    for (int i = 0; i < 10; ++i) Put(request, names[i], ValueOf(i));
    Pairs sent = request;

    Pairs answer;
    for (int i = 0; i < 10; ++i) Put(answer, names[i], *Get(sent, names[i]));
    Pairs received = answer;

    for (int i = 0; i < 10; ++i) benchmark::DoNotOptimize(Variant(*Get(received, names[i])));
  }
}
BENCHMARK(BM_BaselineVectorOfPairs);

// A request of n parameters "Param0" .. as a client sends it, and the names as a server asks them.
struct Request {
  std::vector<String> names;
  Variant packet;
};

const Request& RequestOf(int64_t n) {
  static std::unordered_map<int64_t, Request> requests;
  Request& r = requests[n];
  if (r.names.empty()) {
    Pack client;
    client.ClearOutParam(Variant(u"{GUID}"));
    for (int64_t i = 0; i < n; ++i) {
      r.names.push_back(u"Param" + FromUtf8(std::to_string(i)));
      client.SendOutParam(r.names.back(), ValueOf(static_cast<int>(i)));
    }
    r.packet = client.OutParam();
  }
  return r;
}

void PerParam(benchmark::State& state) {
  state.counters["ns_per_param"] = benchmark::Counter(
      static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A server accepts the packet and reads every parameter by name.
void BM_PackReadEveryParam(benchmark::State& state) {
  state.SetComplexityN(state.range(0));
  const Request& request = RequestOf(state.range(0));
  for (auto _ : state) {
    Pack server;
    server.InParam(request.packet);
    for (const String& name : request.names) benchmark::DoNotOptimize(server.GetInParam(name));
  }
  PerParam(state);
}

// The same by hand: the received names folded into a map to their values, then every name
// folded into a kept buffer and looked up.
void BM_UnorderedMapOfFoldedNamesReadEveryParam(benchmark::State& state) {
  state.SetComplexityN(state.range(0));
  const Request& request = RequestOf(state.range(0));
  const Array& packet = request.packet.AsArray();
  const Array& names = packet(2).AsArray();
  String key;
  for (auto _ : state) {
    std::unordered_map<String, int32_t> index;
    for (int32_t i = 0; i <= names.UBound(); ++i) index.emplace(FoldCase(names(i).AsString()), i);
    for (const String& name : request.names) {
      FoldCaseInto(name, key);
      benchmark::DoNotOptimize(Variant(packet(4 + index.find(key)->second)));
    }
  }
  PerParam(state);
}

BENCHMARK(BM_PackReadEveryParam)->RangeMultiplier(10)->Range(10, 10000)->Complexity(benchmark::oN);
BENCHMARK(BM_UnorderedMapOfFoldedNamesReadEveryParam)->RangeMultiplier(10)->Range(10, 10000)->Complexity(benchmark::oN);
DADAZ_BASELINE(BM_PackReadEveryParam, BM_UnorderedMapOfFoldedNamesReadEveryParam);

void BM_CopyVariantHoldingArray(benchmark::State& state) {
  const Variant original(Array::Vector(static_cast<int32_t>(state.range(0)) - 1));
  for (auto _ : state) {
    Variant copy = original;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_CopyVariantHoldingArray)->Arg(10)->Arg(100000);

void BM_CopyVariantHoldingLong(benchmark::State& state) {
  const Variant original(5);
  for (auto _ : state) {
    Variant copy = original;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_CopyVariantHoldingLong);

}  // namespace
}  // namespace dadaz

DADAZ_GROWTH_MAIN();
