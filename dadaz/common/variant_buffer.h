// Included before the guard: variant.h ends by including array.h, which needs this header's
// class, so whichever of the three is included first, Variant is complete before VariantBuffer.
#include "dadaz/common/variant.h"
#include "dadaz/export.h"

#ifndef DADAZ_COMMON_VARIANT_BUFFER_H_
#define DADAZ_COMMON_VARIANT_BUFFER_H_

#include <cstddef>
#include <initializer_list>

namespace dadaz::detail {

// The element store of an Array: a growable run of Variants in one malloc'd block. A Variant holds
// no pointer to itself, so its bytes can be moved to another address: growing relocates the block
// with realloc (for large blocks the kernel remaps the pages instead of copying them, so the old
// and the new block never exist side by side), and inserting or removing elements moves the ones
// behind them with memmove instead of running constructors and destructors.
//
// The block may keep room before the first element as well as after the last. Inserting into the
// front half moves the elements before the insertion point into that room; when it runs short it
// grows geometrically, so inserting before the first element costs the inserted elements,
// amortised, not the whole store. Stores that only ever grow at the end keep no room in front.
class DADAZ_EXPORT VariantBuffer {
 public:
  VariantBuffer() noexcept = default;
  VariantBuffer(std::initializer_list<Variant> elements);
  VariantBuffer(const VariantBuffer& other);
  VariantBuffer(VariantBuffer&& other) noexcept;
  VariantBuffer& operator=(const VariantBuffer& other);
  VariantBuffer& operator=(VariantBuffer&& other) noexcept;
  ~VariantBuffer();

  Variant* data() noexcept { return m_Data; }
  const Variant* data() const noexcept { return m_Data; }
  size_t size() const noexcept { return m_Size; }
  size_t capacity() const noexcept { return m_Capacity; }
  Variant& operator[](size_t i) noexcept { return m_Data[i]; }
  const Variant& operator[](size_t i) const noexcept { return m_Data[i]; }

  // Room for at least n elements; throws std::bad_alloc when there is none.
  void reserve(size_t n);
  // n elements: new ones are Empty, surplus ones are destroyed.
  void resize(size_t n);
  // Gives back the room after the last element (realloc shrinks large blocks in place).
  void shrink_to_fit() noexcept;
  // n Empty elements inserted before position at.
  void insert(size_t at, size_t n);
  // The n elements from position at are destroyed and the rest moves up.
  void erase(size_t at, size_t n) noexcept;

 private:
  void DestroyRange(size_t from, size_t to) noexcept;
  // The start of the malloc'd block.
  Variant* Block() const noexcept { return m_Data - m_Front; }
  // Makes room for n more elements before the first, keeping the room after the last.
  void GrowFront(size_t n);

  Variant* m_Data = nullptr;
  size_t m_Size = 0;
  size_t m_Capacity = 0;  // elements from m_Data to the end of the block
  size_t m_Front = 0;     // elements of room between the start of the block and m_Data
};

}  // namespace dadaz::detail

#endif  // DADAZ_COMMON_VARIANT_BUFFER_H_
