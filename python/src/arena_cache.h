#ifndef DADAZ_PYTHON_ARENA_CACHE_H_
#define DADAZ_PYTHON_ARENA_CACHE_H_

#include <cstddef>
#include <cstdint>

namespace dadaz::python {

// The interpreter's small-object allocator takes its memory from the system in arenas and maps
// each one out again as soon as it empties, so a program that builds a large result (the rows of
// a cursor), drops it and builds the next one pays the kernel for mapping and zero-filling the
// same memory every time. The arena cache sits between that allocator and the system: it keeps
// the arenas given back, up to a limit in bytes, and hands them out again before asking the
// system for more. It is the interpreter-side counterpart of the heap the C++ library keeps.
//
// The limit comes from $DADAZ_PYTHON_ARENA_CACHE_MB (mebibytes, 0 turns the cache off), by default
// kDefaultArenaCacheMb; a value that is not a whole number in range counts as unset.
inline constexpr uint32_t kDefaultArenaCacheMb = 64;
inline constexpr uint32_t kMaxArenaCacheMb = 1u << 20;  // 1 TiB

// The limit in bytes that the setting's text stands for (nullptr: unset).
size_t ArenaCacheLimit(const char* setting);

// Puts the cache with the setting's limit in front of the interpreter's arena allocator, once per
// process (later calls do nothing); call with the GIL held. Returns whether the cache is in place.
bool KeepFreedArenas();
// The same with an explicit limit, for the first call of a process; a limit of 0 installs nothing.
bool KeepFreedArenas(size_t limitBytes);

struct ArenaCacheFigures {
  size_t limitBytes = 0;     // 0 while no cache is in place
  size_t retainedBytes = 0;  // arenas kept now, never more than limitBytes
  uint64_t reused = 0;       // arenas handed out again instead of mapped anew
  uint64_t returned = 0;     // arenas given back to the system because the cache was full
};
// What the cache holds and has done so far; call with the GIL held.
ArenaCacheFigures ArenaCacheState();

}  // namespace dadaz::python

#endif  // DADAZ_PYTHON_ARENA_CACHE_H_
