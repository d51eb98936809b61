#ifndef DADAZ_COMMON_VARIANT_H_
#define DADAZ_COMMON_VARIANT_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "dadaz/common/error_info.h"
#include "dadaz/common/ustring.h"
#include "dadaz/common/var_types.h"

namespace dadaz {

class Object;
class Array;
class Variant;
using ObjectRef = std::shared_ptr<Object>;

// The types a Variant holds, with their numbers. A switch over VarType that must handle every
// type lists each of them and has no default, so that a type added here is a compile error there
// (the files that hold such switches build with -Wswitch-enum).
enum class VarType : uint16_t {
#define DADAZ_VAR_TYPE_ENUMERATOR(name, number) name = number,
  DADAZ_VAR_TYPES(DADAZ_VAR_TYPE_ENUMERATOR)
#undef DADAZ_VAR_TYPE_ENUMERATOR
};

// Every VarType, in the order of their numbers.
inline constexpr VarType kVarTypes[] = {
#define DADAZ_VAR_TYPE_ENTRY(name, number) VarType::name,
    DADAZ_VAR_TYPES(DADAZ_VAR_TYPE_ENTRY)
#undef DADAZ_VAR_TYPE_ENTRY
};

// True when number is the number of a VarType.
constexpr bool IsVarType(int number) {
  for (VarType type : kVarTypes) {
    if (static_cast<int>(type) == number) return true;
  }
  return false;
}

// 64-bit fixed point with four decimal places.
class DADAZ_EXPORT Currency {
 public:
  constexpr Currency() = default;
  // The Currency whose value times 10,000 is scaled (FromScaled(12'5000) is 12.5).
  static constexpr Currency FromScaled(int64_t scaled) {
    Currency c;
    c.m_Scaled = scaled;
    return c;
  }
  // The value times 10,000.
  constexpr int64_t Scaled() const { return m_Scaled; }
  // Equal in value.
  friend constexpr bool operator==(Currency a, Currency b) { return a.m_Scaled == b.m_Scaled; }

 private:
  int64_t m_Scaled = 0;
};

// A point in time as the serial of days since 1899-12-30; the fraction is the time of day.
class DADAZ_EXPORT Date {
 public:
  constexpr Date() = default;
  // The Date of a serial (days since 1899-12-30, the fraction the time of day).
  static constexpr Date FromSerial(double serial) {
    Date d;
    d.m_Serial = serial;
    return d;
  }
  // The serial: days since 1899-12-30, the fraction the time of day.
  constexpr double Serial() const { return m_Serial; }
  // Equal serials.
  friend constexpr bool operator==(Date a, Date b) { return a.m_Serial == b.m_Serial; }

 private:
  double m_Serial = 0;
};

// A 96-bit unsigned mantissa with a sign and a decimal scale of 0 to 28:
// value = (-1)^negative * mantissa / 10^scale.
class DADAZ_EXPORT Decimal {
 public:
  constexpr Decimal() = default;
  // Plain decimal text: optional blanks, an optional sign, digits with at most one period.
  // Anything else raises error 13; a value beyond 96 bits raises error 6. Digits beyond
  // scale 28 are rounded half to even.
  static Decimal Parse(std::string_view text);
  // (-1)^negative * mantissa / 10^scale; a mantissa beyond 96 bits raises 6, a scale outside 0..28
  // raises 5.
  static Decimal FromParts(unsigned __int128 mantissa, int scale, bool negative);

  // The 96-bit mantissa.
  unsigned __int128 Mantissa() const { return (static_cast<unsigned __int128>(m_Hi) << 64) | m_Lo; }
  // The decimal scale, 0 to 28: the number of digits after the point.
  int Scale() const { return m_Scale; }
  // The sign bit (set also for -0).
  bool Negative() const { return m_Negative; }
  // True for +0 and -0 at any scale.
  bool IsZero() const { return m_Hi == 0 && m_Lo == 0; }

  // Equal in value: 1.50 equals 1.5, and +0 equals -0.
  friend DADAZ_EXPORT bool operator==(const Decimal& a, const Decimal& b);

  // The largest mantissa, 2^96 - 1.
  static constexpr unsigned __int128 kMaxMantissa = (static_cast<unsigned __int128>(1) << 96) - 1;

 private:
  uint64_t m_Lo = 0;
  uint32_t m_Hi = 0;
  uint8_t m_Scale = 0;
  bool m_Negative = false;
};

namespace detail {
// The shared, reference-counted store of a Variant's strings, arrays, decimals and objects.
// A Variant that changes a shared store first takes a private copy (copy-on-write).
struct DADAZ_EXPORT Box {
  std::atomic<int32_t> refs{1};
  virtual ~Box() = default;
  virtual Box* Clone() const = 0;
};

template <class T>
struct DADAZ_EXPORT BoxOf final : Box {
  explicit BoxOf(T v) : value(std::move(v)) {}
  Box* Clone() const override { return new BoxOf(value); }
  T value;
};

extern DADAZ_EXPORT const String kEmptyString;

// A copy of v for a thread that made v's store itself and has not yet let any other thread reach
// it (a decoder sharing one text among the cells of the array it is filling): the count of
// sharers is raised by a plain read and write instead of an atomic read-modify-write. Not part of
// the interface; anywhere else, copy the Variant.
Variant CopyUnpublished(const Variant& v) noexcept;
}  // namespace detail

// An automation value. Copying is cheap whatever the value holds: strings, arrays and decimals are
// shared until one of the copies is changed, so every copy behaves as an independent value.
//
// Threads: copies may be handed to other threads and read and changed there freely, also while
// they still share their store (the count of sharers is atomic, and a change first takes a private
// copy). One Variant object itself is like an int: any number of threads may read it at once, but
// a thread that changes it (assignment, a non-const accessor, ReDim of its array) needs all other
// access to that object to wait. An Object held in a Variant is shared, not copied: whether that
// object may be called from several threads is the object's own matter.
class DADAZ_EXPORT Variant {
 public:
  Variant() noexcept = default;
  // A copy: shares the store of a string, array or decimal until one side changes.
  Variant(const Variant& other) noexcept
      : m_Type(other.m_Type), m_Array(other.m_Array), m_Boxed(other.m_Boxed), m_Value(other.m_Value) {
    if (m_Boxed) m_Value.box->refs.fetch_add(1, std::memory_order_relaxed);
  }
  // Takes other's value; other becomes Empty.
  Variant(Variant&& other) noexcept
      : m_Type(other.m_Type), m_Array(other.m_Array), m_Boxed(other.m_Boxed), m_Value(other.m_Value) {
    other.m_Type = VarType::Empty;
    other.m_Array = false;
    other.m_Boxed = false;
  }
  // Holds a copy of other's value (the store shared until one side changes).
  Variant& operator=(const Variant& other) noexcept {
    Variant copy(other);
    Swap(copy);
    return *this;
  }
  // Takes other's value; other is left with this one's former value, then destroyed with it.
  Variant& operator=(Variant&& other) noexcept {
    Variant moved(std::move(other));
    Swap(moved);
    return *this;
  }
  ~Variant() {
    if (m_Boxed) Release();
  }

  // The Null value.
  static Variant Null();
  // The marker of an optional argument that was not passed: Error value 0x80020004.
  static Variant Missing();
  // An Error value (VarType::Error) holding scode.
  static Variant ErrorValue(int32_t scode);
  // An array of Byte (bounds 0 to size - 1).
  static Variant Bytes(std::vector<uint8_t> bytes);

  // An Integer.
  Variant(int16_t v) noexcept : m_Type(VarType::Integer) { m_Value.i16 = v; }
  // A Long.
  Variant(int32_t v) noexcept : m_Type(VarType::Long) { m_Value.i32 = v; }
  // A Single.
  Variant(float v) noexcept : m_Type(VarType::Single) { m_Value.f = v; }
  // A Double.
  Variant(double v) noexcept : m_Type(VarType::Double) { m_Value.d = v; }
  // A Currency.
  Variant(Currency v) noexcept : m_Type(VarType::Currency) { m_Value.i64 = v.Scaled(); }
  // A Date.
  Variant(Date v) noexcept : m_Type(VarType::Date) { m_Value.d = v.Serial(); }
  // A Boolean.
  Variant(bool v) noexcept : m_Type(VarType::Boolean) { m_Value.b = v; }
  // A Byte.
  Variant(uint8_t v) noexcept : m_Type(VarType::Byte) { m_Value.u8 = v; }
  // A Decimal.
  Variant(Decimal v);
  // A String.
  Variant(String v);
  // A String holding a copy of the text.
  Variant(std::u16string_view v);
  // A String; a null pointer gives the empty String.
  Variant(const char16_t* v);
  // A String from UTF-8 text (ill-formed sequences become U+FFFD); a null pointer gives "".
  Variant(const char* utf8);
  // An Object reference (Nothing for a null pointer).
  Variant(ObjectRef v);
  // An Object reference to an object of a class derived from Object.
  template <class T, class = std::enable_if_t<std::is_base_of_v<Object, T> && !std::is_same_v<T, Object>>>
  Variant(std::shared_ptr<T> v) : Variant(ObjectRef(std::move(v))) {}
  // An array of Variant.
  Variant(Array v);

  // The held type; for an array its element type (Variant or Byte).
  VarType Type() const noexcept { return m_Type; }
  // True for an array (of Variant or of Byte).
  bool IsArray() const noexcept { return m_Array; }
  // True for Empty.
  bool IsEmpty() const noexcept { return m_Type == VarType::Empty; }
  // True for Null.
  bool IsNull() const noexcept { return m_Type == VarType::Null && !m_Array; }
  // True for the marker of an argument that was not passed (Missing()).
  bool IsMissing() const noexcept {
    return m_Type == VarType::Error && !m_Array && m_Value.i32 == static_cast<int32_t>(0x80020004u);
  }
  // True for an Object reference, Nothing included.
  bool IsObject() const noexcept { return m_Type == VarType::Object && !m_Array; }
  // True for a String.
  bool IsString() const noexcept { return m_Type == VarType::String && !m_Array; }
  // Integer, Long, Single, Double, Currency, Decimal or Byte (not Boolean, Date or arrays).
  bool IsNumber() const noexcept;

  // Reads of the held value without conversion; a different held type raises error 13.
  int16_t AsInteger() const { return Scalar(VarType::Integer).i16; }
  // The Long held; any other value raises 13.
  int32_t AsLong() const { return Scalar(VarType::Long).i32; }
  // The Single held; any other value raises 13.
  float AsSingle() const { return Scalar(VarType::Single).f; }
  // The Double held; any other value raises 13.
  double AsDouble() const { return Scalar(VarType::Double).d; }
  // The Currency held; any other value raises 13.
  Currency AsCurrency() const { return Currency::FromScaled(Scalar(VarType::Currency).i64); }
  // The Date held; any other value raises 13.
  Date AsDate() const { return Date::FromSerial(Scalar(VarType::Date).d); }
  // The Decimal held; any other value raises 13.
  Decimal AsDecimal() const;
  // The String held; any other value raises 13.
  const String& AsString() const {
    if (m_Type != VarType::String || m_Array) Mismatch();
    return m_Boxed ? static_cast<const detail::BoxOf<String>*>(m_Value.box)->value : detail::kEmptyString;
  }
  // The Boolean held; any other value raises 13.
  bool AsBoolean() const { return Scalar(VarType::Boolean).b; }
  // The Byte held; any other value raises 13.
  uint8_t AsByte() const { return Scalar(VarType::Byte).u8; }
  // The code of the Error value held; any other value raises 13.
  int32_t AsError() const { return Scalar(VarType::Error).i32; }
  // The Object reference held (null for Nothing); any other value raises 13.
  ObjectRef AsObject() const;
  const Object* ObjectPointer() const;  // nullptr for Nothing; error 13 for a non-object
  // An array of Variant. The non-const form takes a private copy first if the store is shared.
  const Array& AsArray() const;
  // The array of Variant held, made private first; any other value raises 13.
  Array& AsArray();
  // An array of Byte.
  const std::vector<uint8_t>& AsBytes() const;
  // The array of Byte held, made private first; any other value raises 13.
  std::vector<uint8_t>& AsBytes();

  // The array of Variant held, or nullptr for any other value (no error). Like AsArray, the
  // non-const form takes a private copy first if the store is shared: read through a const Variant.
  const Array* ArrayPointer() const noexcept;
  // The array of Variant held, made private first, or nullptr for any other value.
  Array* ArrayPointer();

  // Whether no other Variant shares this one's store (true for a value without one): a non-const
  // accessor of such a Variant changes it in place, without taking a copy.
  bool IsSoleOwner() const noexcept { return !m_Boxed || m_Value.box->refs.load(std::memory_order_acquire) == 1; }

  // Exchanges the values of the two Variants; never raises.
  void Swap(Variant& other) noexcept {
    std::swap(m_Type, other.m_Type);
    std::swap(m_Array, other.m_Array);
    std::swap(m_Boxed, other.m_Boxed);
    std::swap(m_Value, other.m_Value);
  }

 private:
  friend Variant detail::CopyUnpublished(const Variant& v) noexcept;

  void SetBox(detail::Box* box) noexcept {
    m_Value.box = box;
    m_Boxed = box != nullptr;
  }
  void Release() noexcept;
  void Unshare();
  [[noreturn]] void Mismatch() const;
  union Payload;
  const Payload& Scalar(VarType type) const {
    if (m_Type != type || m_Array) Mismatch();
    return m_Value;
  }
  template <class T>
  const T& Boxed() const;

  VarType m_Type = VarType::Empty;
  bool m_Array = false;
  bool m_Boxed = false;  // m_Value.box points to a store this Variant holds a reference on
  union Payload {
    int16_t i16;
    int32_t i32;
    float f;
    double d;
    int64_t i64;
    bool b;
    uint8_t u8;
    detail::Box* box;
  } m_Value{.i64 = 0};
};

static_assert(sizeof(Variant) <= 16, "a Variant must stay small");

namespace detail {
inline Variant CopyUnpublished(const Variant& v) noexcept {
  Variant copy;
  copy.m_Type = v.m_Type;
  copy.m_Array = v.m_Array;
  copy.m_Boxed = v.m_Boxed;
  copy.m_Value = v.m_Value;
  if (copy.m_Boxed) {
    std::atomic<int32_t>& refs = copy.m_Value.box->refs;
    refs.store(refs.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }
  return copy;
}
}  // namespace detail

}  // namespace dadaz

#include "dadaz/common/array.h"
#include "dadaz/export.h"

#endif  // DADAZ_COMMON_VARIANT_H_
