#ifndef DADAZ_COMMON_ARRAY_H_
#define DADAZ_COMMON_ARRAY_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "dadaz/common/variant.h"
#include "dadaz/export.h"

namespace dadaz {

namespace detail {
// The element store of an Array: a growable run of Variants in one block. Not part of the
// interface: it is declared here only because an Array holds it by value and reads its elements
// inline. Its members and layout may change in any release; use Array.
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
  // Gives back the room after the last element.
  void shrink_to_fit() noexcept;
  // n Empty elements inserted before position at.
  void insert(size_t at, size_t n);
  // The n elements from position at are destroyed and the rest moves up.
  void erase(size_t at, size_t n) noexcept;

 private:
  friend struct VariantBufferBlock;  // the block handling, inside the library

  Variant* m_Data = nullptr;
  size_t m_Size = 0;
  size_t m_Capacity = 0;  // elements from m_Data to the end of the block
  size_t m_Front = 0;     // elements of room between the start of the block and m_Data
};
}  // namespace detail

// A one- or two-dimensional array of Variant with lower bounds 0. The elements are stored with the
// first index varying fastest, so element (i, j) of a matrix sits at i + j * (UBound(1) + 1) and
// growing the last dimension appends to the store. Growth of the last dimension is amortised and
// relocates the store without copying its cells: appending one block of rows at a time costs the
// new rows, not the whole store.
class DADAZ_EXPORT Array {
 public:
  // One dimension without elements (bounds 0 to -1).
  Array() = default;
  // A vector of these elements (bounds 0 to size - 1).
  Array(std::initializer_list<Variant> elements);
  // A vector of these elements (bounds 0 to size - 1).
  explicit Array(std::vector<Variant> elements);
  // A vector of ubound + 1 Empty elements (-1: none); a bound below -1 raises error 9.
  static Array Vector(int32_t ubound);
  // A matrix of (ubound1 + 1) x (ubound2 + 1) Empty elements; a bound below -1 raises error 9.
  static Array Matrix(int32_t ubound1, int32_t ubound2);

  // The number of dimensions, 1 or 2.
  int Dims() const { return m_Dims; }
  // The lower bound of dimension dim (1-based), always 0; a dimension the array lacks raises 9.
  int32_t LBound(int dim = 1) const;
  // The upper bound of dimension dim (1-based), -1 when it is empty; a missing dimension raises 9.
  int32_t UBound(int dim = 1) const;
  // Number of elements.
  size_t Count() const { return m_Elements.size(); }

  // Element i of a vector; a wrong index or a matrix raises error 9.
  Variant& operator()(int32_t i) {
    if (m_Dims != 1 || i < 0 || static_cast<size_t>(i) >= m_Elements.size()) SubscriptError();
    return m_Elements[static_cast<size_t>(i)];
  }
  // Element i of a vector; a wrong index or a matrix raises error 9.
  const Variant& operator()(int32_t i) const { return const_cast<Array&>(*this)(i); }
  // Element (i, j) of a matrix; a wrong index or a vector raises error 9.
  Variant& operator()(int32_t i, int32_t j) {
    if (m_Dims != 2 || i < 0 || j < 0 || i >= m_Extent1 || j >= m_Extent2) SubscriptError();
    return m_Elements[static_cast<size_t>(i) + static_cast<size_t>(j) * static_cast<size_t>(m_Extent1)];
  }
  // Element (i, j) of a matrix; a wrong index or a vector raises error 9.
  const Variant& operator()(int32_t i, int32_t j) const { return const_cast<Array&>(*this)(i, j); }

  // ReDim Preserve: the last dimension gets the new upper bound (-1 allowed: no elements), the
  // elements that remain keep their values, new elements are Empty.
  void ReDimPreserve(int32_t ubound);
  // Reserves room for the last dimension up to ubound, so that later growth does not reallocate.
  void Reserve(int32_t ubound);
  // Gives back the room reserved after the last element; the elements stay where they are.
  void ShrinkToFit() noexcept;
  // Inserts `count` Empty slots at index `at` of the last dimension, moving (not copying) the
  // elements behind them.
  void InsertLast(int32_t at, int32_t count);
  // Removes `count` slots at index `at` of the last dimension, moving the elements behind them.
  void EraseLast(int32_t at, int32_t count);

  // The elements in storage order.
  std::span<Variant> Elements() { return {m_Elements.data(), m_Elements.size()}; }
  // The elements in storage order.
  std::span<const Variant> Elements() const { return {m_Elements.data(), m_Elements.size()}; }

 private:
  [[noreturn]] static void SubscriptError();
  void CheckBounds(int32_t ubound) const;
  // Elements of one slot of the last dimension: 1 for a vector, the first extent for a matrix.
  size_t Stride() const { return m_Dims == 2 ? static_cast<size_t>(m_Extent1) : 1; }

  detail::VariantBuffer m_Elements;
  int32_t m_Extent1 = 0;  // extent of dimension 1 (matrices only)
  int32_t m_Extent2 = 0;  // extent of dimension 2 (matrices only)
  uint8_t m_Dims = 1;
};

}  // namespace dadaz

#endif  // DADAZ_COMMON_ARRAY_H_
