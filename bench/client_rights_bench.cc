// User-right questions: answered from the Client's cache (21 keys, one question after another),
// against the anchor of a plain std::unordered_map look-up of the same questions with the same
// case folding; and questions that miss the cache and go through an in-process private server
// object. The counter "allocs" is the number of heap allocations per question.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/growth.h"
#include "dadaz/client/client.h"
#include "dadaz/common/convert.h"
#include "dadaz/common/text_case.h"
#include "dadaz/packet/pack.h"
#include "dadaz/services/class_registry.h"
#include "dadaz/services/shared_services.h"

namespace {
std::atomic<long long> g_Allocations{0};
}  // namespace

// Counts every allocation of the program; the pair malloc/free backs both operators.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  g_Allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace dadaz {
namespace {

// The private server's UserRight2: every key has a set whose RightNameTable lists four rights,
// R granted by the bit mask.
class RightsServer : public Object {
 public:
  String ClassName() const override { return u"RightsServer"; }
  Variant Invoke(const String&, CallKind, std::vector<Variant>& args) override {
    Pack pack;
    pack.InParam(args.at(0));
    Array table = Array::Matrix(1, 3);
    const char16_t* names[] = {u"A", u"B", u"C", u"R"};
    for (int32_t c = 0; c < 4; ++c) {
      table(0, c) = Variant(names[c]);
      table(1, c) = Variant(c + 1);
    }
    pack.SendOutParam(u"ResultArray", Array{pack.GetInParam(u"ProjectName"), Variant(u""), Variant(1 << 3),
                                            Variant(std::move(table))});
    return pack.OutParam();
  }
};

struct Setup {
  Setup() {
    SharedServices::Instance().Reset();
    SharedServices::Instance().SetSessionValue(DefaultSessionHandle, u"UserID", Variant(u"bench"));
    const ObjectRef server = std::make_shared<RightsServer>();
    RegisterClass(u"OVRAServer.PrivateServer", [server] { return server; });
  }
};

std::vector<String> QuestionNames(int keys) {
  std::vector<String> names;
  for (int k = 0; k < keys; ++k) {
    String name(1, u'K');
    name += FromUtf8(std::to_string(k));
    name += u".R";
    names.push_back(std::move(name));
  }
  return names;
}

// Asks the questions in turn, one per iteration, and reports the heap allocations per question.
void AskInTurn(benchmark::State& state, Client& client, const std::vector<String>& names) {
  size_t next = 0;
  const long long before = g_Allocations.load();
  for (auto _ : state) {
    String question = names[next];
    benchmark::DoNotOptimize(client.GetUserRight(question));
    next = next + 1 == names.size() ? 0 : next + 1;
  }
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(g_Allocations.load() - before),
                                                benchmark::Counter::kAvgIterations);
}

void BM_CachedRight(benchmark::State& state) {
  Setup setup;
  Client client;
  const std::vector<String> names = QuestionNames(static_cast<int>(state.range(0)));
  for (const String& name : names) {
    String question = name;
    client.GetUserRight(question);  // fills the cache
  }
  AskInTurn(state, client, names);
}
// The argument is the number of keys asked in turn (21: the whole cache).
BENCHMARK(BM_CachedRight)->Arg(21)->Iterations(1000000);

// The anchor: the same questions (copied per question, as above) looked up by their folded text
// in a map of the granted rights, into a key buffer kept across questions.
void BM_UnorderedMapRight(benchmark::State& state) {
  const std::vector<String> names = QuestionNames(static_cast<int>(state.range(0)));
  std::unordered_map<String, bool> rights;
  for (const String& name : names) rights.emplace(FoldCase(name), true);
  String key;
  size_t next = 0;
  const long long before = g_Allocations.load();
  for (auto _ : state) {
    String question = names[next];
    FoldCaseInto(question, key);
    const auto found = rights.find(key);
    benchmark::DoNotOptimize(found != rights.end() && found->second);
    next = next + 1 == names.size() ? 0 : next + 1;
  }
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(g_Allocations.load() - before),
                                                benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_UnorderedMapRight)->Arg(21)->Iterations(1000000);
DADAZ_BASELINE(BM_CachedRight, BM_UnorderedMapRight);

void BM_UncachedRight(benchmark::State& state) {
  Setup setup;
  Client client;
  // Far more keys than the cache holds: every question asks the server.
  const std::vector<String> names = QuestionNames(1000);
  AskInTurn(state, client, names);
}
BENCHMARK(BM_UncachedRight);

}  // namespace
}  // namespace dadaz

DADAZ_GROWTH_MAIN();
