#include "dadaz/common/array.h"

#include <algorithm>
#include <limits>

namespace dadaz {

void Array::SubscriptError() { throw PlatformError(err::kSubscript); }

namespace {

// Arrays are addressed with 32-bit indexes; one larger than this cannot be built.
constexpr size_t kMaxElements = static_cast<size_t>(std::numeric_limits<int32_t>::max());
}  // namespace

Array::Array(std::initializer_list<Variant> elements) : m_Elements(elements) {}

Array::Array(std::vector<Variant> elements) {
  if (elements.size() > kMaxElements) throw PlatformError(err::kOutOfMemory);
  m_Elements.reserve(elements.size());
  m_Elements.resize(elements.size());
  for (size_t i = 0; i < elements.size(); ++i) m_Elements[i] = std::move(elements[i]);
}

// Every extent (upper bound + 1) fits a 32-bit count, so UBound, Count and the loops of callers
// that run to UBound + 1 never overflow, whatever the element count: an upper bound of
// 2147483647 is refused even for a dimension of an empty matrix.
void Array::CheckBounds(int32_t ubound) const {
  if (ubound < -1) SubscriptError();
  if (ubound == std::numeric_limits<int32_t>::max()) throw PlatformError(err::kOverflow);
}

Array Array::Vector(int32_t ubound) {
  Array a;
  a.CheckBounds(ubound);
  a.m_Elements.resize(static_cast<size_t>(ubound) + 1);
  return a;
}

Array Array::Matrix(int32_t ubound1, int32_t ubound2) {
  Array a;
  a.CheckBounds(ubound1);
  a.CheckBounds(ubound2);
  const size_t n1 = static_cast<size_t>(ubound1) + 1;
  const size_t n2 = static_cast<size_t>(ubound2) + 1;
  if (n1 != 0 && n2 > kMaxElements / n1) throw PlatformError(err::kOutOfMemory);
  a.m_Dims = 2;
  a.m_Extent1 = static_cast<int32_t>(n1);
  a.m_Extent2 = static_cast<int32_t>(n2);
  a.m_Elements.resize(n1 * n2);
  return a;
}

int32_t Array::LBound(int dim) const {
  if (dim < 1 || dim > m_Dims) SubscriptError();
  return 0;
}

int32_t Array::UBound(int dim) const {
  if (dim < 1 || dim > m_Dims) SubscriptError();
  if (m_Dims == 1) return static_cast<int32_t>(m_Elements.size()) - 1;
  return (dim == 1 ? m_Extent1 : m_Extent2) - 1;
}

void Array::ReDimPreserve(int32_t ubound) {
  CheckBounds(ubound);
  const size_t slots = static_cast<size_t>(ubound) + 1;
  const size_t stride = Stride();
  if (stride != 0 && slots > kMaxElements / stride) throw PlatformError(err::kOutOfMemory);
  const size_t size = slots * stride;
  if (size > m_Elements.capacity()) {
    // Grow geometrically so that repeated appends cost amortised constant time per element.
    m_Elements.reserve(std::max(size, m_Elements.capacity() + m_Elements.capacity() / 2));
  }
  m_Elements.resize(size);
  if (m_Dims == 2) m_Extent2 = static_cast<int32_t>(slots);
}

void Array::Reserve(int32_t ubound) {
  CheckBounds(ubound);
  const size_t slots = static_cast<size_t>(ubound) + 1;
  const size_t stride = Stride();
  if (stride != 0 && slots > kMaxElements / stride) throw PlatformError(err::kOutOfMemory);
  m_Elements.reserve(slots * stride);
}

void Array::InsertLast(int32_t at, int32_t count) {
  const int32_t slots = UBound(m_Dims) + 1;
  if (at < 0 || at > slots || count < 0) SubscriptError();
  if (count == 0) return;
  const size_t stride = Stride();
  if (static_cast<size_t>(slots) + static_cast<size_t>(count) > kMaxElements / (stride ? stride : 1)) {
    throw PlatformError(err::kOutOfMemory);
  }
  // Cells behind `at` are moved, not copied.
  m_Elements.insert(static_cast<size_t>(at) * stride, static_cast<size_t>(count) * stride);
  if (m_Dims == 2) m_Extent2 = slots + count;
}

void Array::EraseLast(int32_t at, int32_t count) {
  const int32_t slots = UBound(m_Dims) + 1;
  if (at < 0 || count < 0 || count > slots - at) SubscriptError();
  const size_t stride = Stride();
  m_Elements.erase(static_cast<size_t>(at) * stride, static_cast<size_t>(count) * stride);
  if (m_Dims == 2) m_Extent2 = slots - count;
}

}  // namespace dadaz
