#include "arena_cache.h"

#include <Python.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace dadaz::python {

namespace {

// A kept arena: its own first bytes hold the list link and its size, so keeping costs no memory
// beyond the arena itself and no allocation while the interpreter allocates.
struct Kept {
  Kept* next;
  size_t size;
};

struct Cache {
  std::mutex lock;                // the interpreter asks under its lock already; this keeps the list sound anyway
  PyObjectArenaAllocator next{};  // the allocator that was in place: mapping and unmapping
  size_t limit = 0;
  size_t retained = 0;
  Kept* head = nullptr;
  uint64_t reused = 0;
  uint64_t returned = 0;
};

// Never destroyed: the interpreter may give arenas back until the very end of the process.
Cache& TheCache() {
  static Cache* const cache = new Cache();
  return *cache;
}

void* Alloc(void* context, size_t size) {
  Cache& c = *static_cast<Cache*>(context);
  {
    const std::lock_guard<std::mutex> hold(c.lock);
    // Arenas all have one size; a request of another size goes to the system.
    if (c.head != nullptr && c.head->size == size) {
      Kept* arena = c.head;
      c.head = arena->next;
      c.retained -= size;
      ++c.reused;
      return arena;
    }
  }
  return c.next.alloc(c.next.ctx, size);
}

void Free(void* context, void* ptr, size_t size) {
  Cache& c = *static_cast<Cache*>(context);
  if (ptr != nullptr && size >= sizeof(Kept)) {
    const std::lock_guard<std::mutex> hold(c.lock);
    if (size <= c.limit - c.retained) {
      auto* arena = static_cast<Kept*>(ptr);
      arena->next = c.head;
      arena->size = size;
      c.head = arena;
      c.retained += size;
      return;
    }
    ++c.returned;
  }
  c.next.free(c.next.ctx, ptr, size);
}

}  // namespace

size_t ArenaCacheLimit(const char* setting) {
  uint32_t mb = kDefaultArenaCacheMb;
  if (setting != nullptr && *setting != '\0') {
    uint32_t n = 0;
    const char* end = setting + std::strlen(setting);
    const auto [stop, error] = std::from_chars(setting, end, n);
    if (error == std::errc() && stop == end && n <= kMaxArenaCacheMb) mb = n;
  }
  return static_cast<size_t>(mb) << 20;
}

bool KeepFreedArenas(size_t limitBytes) {
  static const bool installed = [limitBytes] {
    if (limitBytes == 0) return false;
    Cache& c = TheCache();
    c.limit = limitBytes;
    PyObject_GetArenaAllocator(&c.next);
    PyObjectArenaAllocator mine{&c, &Alloc, &Free};
    PyObject_SetArenaAllocator(&mine);
    return true;
  }();
  return installed;
}

bool KeepFreedArenas() { return KeepFreedArenas(ArenaCacheLimit(std::getenv("DADAZ_PYTHON_ARENA_CACHE_MB"))); }

ArenaCacheFigures ArenaCacheState() {
  Cache& c = TheCache();
  const std::lock_guard<std::mutex> hold(c.lock);
  return ArenaCacheFigures{c.limit, c.retained, c.reused, c.returned};
}

}  // namespace dadaz::python
