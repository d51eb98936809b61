#include "dadaz/common/variant_buffer.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace dadaz::detail {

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
      m_Capacity(std::exchange(other.m_Capacity, 0)) {}

VariantBuffer& VariantBuffer::operator=(const VariantBuffer& other) {
  if (this != &other) {
    VariantBuffer copy(other);
    *this = std::move(copy);
  }
  return *this;
}

VariantBuffer& VariantBuffer::operator=(VariantBuffer&& other) noexcept {
  if (this != &other) {
    DestroyRange(0, m_Size);
    std::free(m_Data);
    m_Data = std::exchange(other.m_Data, nullptr);
    m_Size = std::exchange(other.m_Size, 0);
    m_Capacity = std::exchange(other.m_Capacity, 0);
  }
  return *this;
}

VariantBuffer::~VariantBuffer() {
  DestroyRange(0, m_Size);
  std::free(m_Data);
}

void VariantBuffer::DestroyRange(size_t from, size_t to) noexcept {
  for (size_t i = from; i < to; ++i) m_Data[i].~Variant();
}

void VariantBuffer::reserve(size_t n) {
  if (n <= m_Capacity) return;
  if (n > SIZE_MAX / sizeof(Variant)) throw std::bad_alloc();
  // The elements are relocated bytewise (see the class comment).
  void* grown = std::realloc(static_cast<void*>(m_Data), n * sizeof(Variant));
  if (grown == nullptr) throw std::bad_alloc();
  m_Data = static_cast<Variant*>(grown);
  m_Capacity = n;
}

void VariantBuffer::resize(size_t n) {
  if (n < m_Size) {
    DestroyRange(n, m_Size);
  } else {
    reserve(n);
    for (size_t i = m_Size; i < n; ++i) new (m_Data + i) Variant();
  }
  m_Size = n;
}

void VariantBuffer::insert(size_t at, size_t n) {
  if (n == 0) return;
  reserve(m_Size + n);
  std::memmove(static_cast<void*>(m_Data + at + n), static_cast<const void*>(m_Data + at),
               (m_Size - at) * sizeof(Variant));
  for (size_t i = at; i < at + n; ++i) new (m_Data + i) Variant();
  m_Size += n;
}

void VariantBuffer::erase(size_t at, size_t n) noexcept {
  if (n == 0) return;
  DestroyRange(at, at + n);
  std::memmove(static_cast<void*>(m_Data + at), static_cast<const void*>(m_Data + at + n),
               (m_Size - at - n) * sizeof(Variant));
  m_Size -= n;
}

}  // namespace dadaz::detail
