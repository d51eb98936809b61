// The element store of an Array (detail::VariantBuffer, declared in array.h).
//
// The elements live in one malloc'd block. A Variant holds no pointer to itself, so its bytes can
// be moved to another address: growing relocates the block with realloc (for large blocks the
// kernel remaps the pages instead of copying them, so the old and the new block never exist side
// by side), and inserting or removing elements moves the ones behind them with memmove instead of
// running constructors and destructors.
//
// The block may keep room before the first element as well as after the last. Inserting into the
// front half moves the elements before the insertion point into that room; when it runs short it
// grows geometrically, so inserting before the first element costs the inserted elements,
// amortised, not the whole store. Stores that only ever grow at the end keep no room in front.
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "dadaz/common/array.h"

namespace dadaz::detail {

// What the members share about the block; kept here so that the public header declares only the
// fields and the inline element access.
struct VariantBufferBlock {
  static void DestroyRange(VariantBuffer& b, size_t from, size_t to) noexcept {
    for (size_t i = from; i < to; ++i) b.m_Data[i].~Variant();
  }
  // The start of the malloc'd block.
  static Variant* Block(const VariantBuffer& b) noexcept { return b.m_Data - b.m_Front; }
  // Makes room for n more elements before the first, keeping the room after the last.
  static void GrowFront(VariantBuffer& b, size_t n);
};

using Ops = VariantBufferBlock;

VariantBuffer::VariantBuffer(std::initializer_list<Variant> elements) {
  reserve(elements.size());
  for (const Variant& v : elements) new (m_Data + m_Size++) Variant(v);
}

VariantBuffer::VariantBuffer(const VariantBuffer& other) {
  reserve(other.m_Size);
  for (size_t i = 0; i < other.m_Size; ++i) new (m_Data + m_Size++) Variant(other.m_Data[i]);
}

VariantBuffer::VariantBuffer(VariantBuffer&& other) noexcept
    : m_Data(std::exchange(other.m_Data, nullptr)),
      m_Size(std::exchange(other.m_Size, 0)),
      m_Capacity(std::exchange(other.m_Capacity, 0)),
      m_Front(std::exchange(other.m_Front, 0)) {}

VariantBuffer& VariantBuffer::operator=(const VariantBuffer& other) {
  if (this != &other) {
    VariantBuffer copy(other);
    *this = std::move(copy);
  }
  return *this;
}

VariantBuffer& VariantBuffer::operator=(VariantBuffer&& other) noexcept {
  if (this != &other) {
    Ops::DestroyRange(*this, 0, m_Size);
    std::free(Ops::Block(*this));
    m_Data = std::exchange(other.m_Data, nullptr);
    m_Size = std::exchange(other.m_Size, 0);
    m_Capacity = std::exchange(other.m_Capacity, 0);
    m_Front = std::exchange(other.m_Front, 0);
  }
  return *this;
}

VariantBuffer::~VariantBuffer() {
  Ops::DestroyRange(*this, 0, m_Size);
  std::free(Ops::Block(*this));
}

void VariantBuffer::reserve(size_t n) {
  if (n <= m_Capacity) return;
  if (n > SIZE_MAX / sizeof(Variant) - m_Front) throw std::bad_alloc();
  // The elements are relocated bytewise (see the top of this file); the room in front is kept.
  void* grown = std::realloc(static_cast<void*>(Ops::Block(*this)), (m_Front + n) * sizeof(Variant));
  if (grown == nullptr) throw std::bad_alloc();
  m_Data = static_cast<Variant*>(grown) + m_Front;
  m_Capacity = n;
}

void VariantBuffer::shrink_to_fit() noexcept {
  if (m_Capacity == m_Size || m_Size == 0) return;
  // A failed shrink keeps the block as it was, which is still valid.
  if (void* shrunk = std::realloc(static_cast<void*>(Ops::Block(*this)), (m_Front + m_Size) * sizeof(Variant))) {
    m_Data = static_cast<Variant*>(shrunk) + m_Front;
    m_Capacity = m_Size;
  }
}

void VariantBuffer::resize(size_t n) {
  if (n < m_Size) {
    Ops::DestroyRange(*this, n, m_Size);
  } else {
    reserve(n);
    for (size_t i = m_Size; i < n; ++i) new (m_Data + i) Variant();
  }
  m_Size = n;
}

void VariantBufferBlock::GrowFront(VariantBuffer& b, size_t n) {
  // After the insertion the room in front is half the store again, so the next runs short only
  // after as many elements again were inserted there: the moves add up to a constant per element.
  const size_t back = b.m_Capacity - b.m_Size;
  const size_t limit = SIZE_MAX / sizeof(Variant);
  if (n > limit - b.m_Size || back > limit - b.m_Size - n) throw std::bad_alloc();
  const size_t size = b.m_Size + n;
  size_t front = size / 2;
  if (front > limit - size - back) front = limit - size - back;
  if (front < b.m_Front) front = b.m_Front;  // elements only move towards the end of the block
  front += n;  // the room the insertion itself takes
  void* grown = std::realloc(static_cast<void*>(Block(b)), (front + b.m_Size + back) * sizeof(Variant));
  if (grown == nullptr) throw std::bad_alloc();
  // The realloc kept the elements at the old offset; they move to the new one, last byte first.
  Variant* block = static_cast<Variant*>(grown);
  std::memmove(static_cast<void*>(block + front), static_cast<const void*>(block + b.m_Front), b.m_Size * sizeof(Variant));
  b.m_Data = block + front;
  b.m_Front = front;
  b.m_Capacity = b.m_Size + back;
}

void VariantBuffer::insert(size_t at, size_t n) {
  if (n == 0) return;
  if (at < m_Size - at) {
    // The elements before `at` are the fewer: they move into the room in front. (An empty store
    // grows at the end, without room in front.)
    if (m_Front < n) Ops::GrowFront(*this, n);
    std::memmove(static_cast<void*>(m_Data - n), static_cast<const void*>(m_Data), at * sizeof(Variant));
    m_Data -= n;
    m_Front -= n;
    m_Capacity += n;
  } else {
    if (n > SIZE_MAX / sizeof(Variant) - m_Size) throw std::bad_alloc();
    reserve(m_Size + n);
    std::memmove(static_cast<void*>(m_Data + at + n), static_cast<const void*>(m_Data + at),
                 (m_Size - at) * sizeof(Variant));
  }
  for (size_t i = at; i < at + n; ++i) new (m_Data + i) Variant();
  m_Size += n;
}

void VariantBuffer::erase(size_t at, size_t n) noexcept {
  if (n == 0) return;
  Ops::DestroyRange(*this, at, at + n);
  std::memmove(static_cast<void*>(m_Data + at), static_cast<const void*>(m_Data + at + n),
               (m_Size - at - n) * sizeof(Variant));
  m_Size -= n;
}

}  // namespace dadaz::detail
