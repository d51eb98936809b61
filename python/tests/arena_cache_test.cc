// The arena cache in front of the interpreter's small-object allocator, in a process of its own
// (each test runs alone, so each installs the cache afresh).
#include "arena_cache.h"

#include <gtest/gtest.h>
#include <pybind11/embed.h>

#include <cstddef>
#include <cstdlib>

#include "embedded.h"

namespace py = pybind11;

namespace dadaz::python {
namespace {

TEST(ArenaCacheLimit, ReadsWholeMebibytesAndFallsBackToTheDefault) {
  constexpr size_t kDefault = size_t{kDefaultArenaCacheMb} << 20;
  const struct {
    const char* setting;
    size_t bytes;
  } cases[] = {
      {nullptr, kDefault},
      {"", kDefault},
      {"0", 0},
      {"16", size_t{16} << 20},
      {"1048576", size_t{1} << 40},
      {"1048577", kDefault},
      {"-1", kDefault},
      {"12MB", kDefault},
      {" 5", kDefault},
      {"99999999999999999999", kDefault},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ArenaCacheLimit(c.setting), c.bytes) << (c.setting == nullptr ? "(unset)" : c.setting);
  }
}

// Builds rows of small objects (about 30 MiB of arenas for 200,000 rows) and drops them.
void BuildAndDrop(int rows) {
  py::dict scope;
  scope["n"] = rows;
  py::exec("rows = [[i, float(i), str(i)] for i in range(n)]\ncheck = sum(r[0] + int(r[1]) + int(r[2]) for r in rows)",
           scope);
  EXPECT_EQ(scope["check"].cast<long long>(), 3LL * rows * (rows - 1) / 2);  // memory handed out again works
}

TEST(ArenaCache, KeepsFreedArenasUpToItsLimitAndHandsThemOutAgain) {
  constexpr size_t kLimit = size_t{8} << 20;
  ASSERT_TRUE(KeepFreedArenas(kLimit));
  EXPECT_TRUE(KeepFreedArenas(0)) << "the first call decides";
  EXPECT_EQ(ArenaCacheState().limitBytes, kLimit);

  BuildAndDrop(200000);
  const ArenaCacheFigures dropped = ArenaCacheState();
  EXPECT_GT(dropped.retainedBytes, size_t{0});
  EXPECT_LE(dropped.retainedBytes, kLimit);
  EXPECT_GT(dropped.returned, uint64_t{0}) << "more than the limit was freed: the rest goes back to the system";

  BuildAndDrop(20000);
  const ArenaCacheFigures again = ArenaCacheState();
  EXPECT_GT(again.reused, dropped.reused);
  EXPECT_LE(again.retainedBytes, kLimit);
}

TEST(ArenaCache, ALimitOfZeroLeavesTheAllocatorAlone) {
  EXPECT_FALSE(KeepFreedArenas(0));
  BuildAndDrop(100000);
  const ArenaCacheFigures state = ArenaCacheState();
  EXPECT_EQ(state.limitBytes, size_t{0});
  EXPECT_EQ(state.retainedBytes, size_t{0});
  EXPECT_EQ(state.reused, uint64_t{0});
}

TEST(ArenaCache, TheFirstCursorWalkPutsItInPlace) {
  ImportEmbeddedDadaz(DADAZ_PYTHON_BUILD_PACKAGE_ROOT);
  EXPECT_EQ(ArenaCacheState().limitBytes, size_t{0}) << "importing the module changes nothing";
  py::exec(R"(
import dadaz
cursor = dadaz.Cursor()
cursor.ICursor([[["A", int(dadaz.DT_UID), 0], [None, 0, 0]], dadaz.Matrix([[7, None], [None, None]]), [True, True, 0]])
assert cursor.to_rows() == [[7]]
)");
  EXPECT_EQ(ArenaCacheState().limitBytes, ArenaCacheLimit(std::getenv("DADAZ_PYTHON_ARENA_CACHE_MB")));
}

}  // namespace
}  // namespace dadaz::python

#if defined(__SANITIZE_ADDRESS__)
// The interpreter and pybind11's registry keep objects of their own until the process ends, by
// design: leaks whose stack passes through them are not this program's.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libpython3\nleak:pybind11::detail::local_internals\nleak:pybind11::detail::get_internals\n";
}
#endif

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  py::scoped_interpreter interpreter;
  return RUN_ALL_TESTS();
}
