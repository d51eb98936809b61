// One whole server call through two Packs, against the same exchange done by hand with a vector of
// name/value pairs; and the cost of copying Variants that hold arrays.
#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "dadaz/common/array.h"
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
