#include "dadaz/common/release_later.h"

#include <utility>

#include "dadaz/common/array.h"

namespace dadaz::detail {

namespace {

struct PutOff {
  Variant value;
  bool waitsForHosts = false;
};

PutOff& ThePutOff() {
  thread_local PutOff putOff;
  return putOff;
}

// Whether v is worth putting off and releasing it runs no code but freeing memory: an array of
// Variants whose cells hold no object. A cell that holds an array is not looked into (rows hold
// none), so such an array is released at once, as is any other value.
bool WorthPuttingOff(const Variant& v) {
  if (!v.IsArray() || v.Type() != VarType::Variant) return false;
  const Array* array = v.ArrayPointer();
  if (array == nullptr) return false;
  for (const Variant& cell : array->Elements()) {
    if (cell.IsArray() || cell.IsObject()) return false;
  }
  return true;
}

}  // namespace

void ReleaseLater(Variant value) noexcept {
  PutOff& putOff = ThePutOff();
  if (!putOff.waitsForHosts || !WorthPuttingOff(value)) return;  // released on leaving here
  ReleasePutOff();
  putOff.value = std::move(value);
}

void ReleasePutOff() noexcept { Variant released = std::move(ThePutOff().value); }

bool HoldsPutOff() noexcept { return !ThePutOff().value.IsEmpty(); }

void MarkWaitsForHosts() noexcept { ThePutOff().waitsForHosts = true; }

}  // namespace dadaz::detail
