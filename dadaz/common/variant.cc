/*
 * Builds, parses and compares decimals, and manages the values a Variant keeps out of line. Small
 * scalars sit in the payload union; non-empty strings, decimals, objects and arrays go into a heap
 * Box that starts with one reference. The accessors check the type tag and array flag, then cast
 * the Box to the type those imply, so the constructors must set tag, flag and Box in agreement.
 * The mutable accessors run Unshare before handing out a reference, so that a change does not show
 * in other copies.
 */
#include "dadaz/common/variant.h"

#include <cstring>

namespace dadaz {

namespace detail {
const String kEmptyString;
}  // namespace detail

namespace {
constexpr int32_t kMissingCode = static_cast<int32_t>(0x80020004u);
const Array kEmptyArray;
const std::vector<uint8_t> kEmptyBytes;

template <class T>
detail::Box* MakeBox(T v) {
  return new detail::BoxOf<T>(std::move(v));
}
}  // namespace

// ---- Decimal ----

Decimal Decimal::FromParts(unsigned __int128 mantissa, int scale, bool negative) {
  if (scale < 0 || scale > 28) throw PlatformError(err::kInvalidCall);
  // This bound also makes the split below lossless: the part above bit 64 then fits the 32 bits of
  // m_Hi.
  if (mantissa > kMaxMantissa) throw PlatformError(err::kOverflow);
  Decimal d;
  d.m_Lo = static_cast<uint64_t>(mantissa);
  d.m_Hi = static_cast<uint32_t>(mantissa >> 64);
  d.m_Scale = static_cast<uint8_t>(scale);
  d.m_Negative = negative;
  return d;
}

Decimal Decimal::Parse(std::string_view text) {
  size_t i = 0;
  auto blank = [&](size_t k) { return k < text.size() && (text[k] == ' ' || text[k] == '\t'); };
  while (blank(i)) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  unsigned __int128 mantissa = 0;
  int scale = 0;
  bool period = false;
  bool digits = false;
  int dropped = 0;        // digits beyond scale 28 or beyond 96 bits
  int firstDropped = -1;  // the first dropped digit, for rounding
  bool stickyDropped = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c == '.' && !period) {
      period = true;
      continue;
    }
    if (c < '0' || c > '9') break;
    digits = true;
    int digit = c - '0';
    // Once a digit is dropped, the later ones are dropped too, even a 0 that would fit by itself;
    // otherwise digits would be appended past a gap.
    if (dropped == 0) {
      // Cannot wrap: mantissa is below 2^96 here, so ten times it plus a digit stays within 128
      // bits.
      unsigned __int128 next = mantissa * 10 + static_cast<unsigned>(digit);
      bool fits = next <= kMaxMantissa && (!period || scale < 28);
      if (fits) {
        mantissa = next;
        if (period) ++scale;
        continue;
      }
    }
    // This digit cannot be held.
    if (!period) throw PlatformError(err::kOverflow);
    if (dropped == 0) {
      firstDropped = digit;
    } else if (digit != 0) {
      stickyDropped = true;
    }
    ++dropped;
  }
  while (blank(i)) ++i;
  if (!digits || i != text.size()) throw PlatformError(err::kTypeMismatch);
  // Half to even: with 28 places kept, a dropped "5" leaves a mantissa ending in 2 alone and
  // raises one ending in 3, while a dropped "51" raises both because the 1 sets stickyDropped.
  if (firstDropped > 5 || (firstDropped == 5 && (stickyDropped || (mantissa & 1)))) {
    ++mantissa;
    if (mantissa > kMaxMantissa) {
      if (scale == 0) throw PlatformError(err::kOverflow);
      // The mantissa is exactly 2^96 here, which ends in 6, so dividing by ten rounds up and gives
      // back one decimal place. With no place left, as for 79228162514264337593543950335.5, the
      // value overflows.
      mantissa = (mantissa + 5) / 10;
      --scale;
    }
  }
  // Text such as "-0.00" yields +0, although FromParts itself would keep the sign.
  return FromParts(mantissa, scale, negative && mantissa != 0);
}

bool operator==(const Decimal& a, const Decimal& b) {
  // Must precede the sign test, which would tell -0 from +0.
  if (a.IsZero() && b.IsZero()) return true;
  if (a.m_Negative != b.m_Negative) return false;
  // Bring both to the larger scale; the products fit in 128 bits (96 + 94 bits is too many in
  // general, so compare by stripping trailing zeros instead).
  auto normal = [](unsigned __int128 m, int s) {
    // Stops at scale 0, so zeros of the whole part stay: 1.50 goes from (150, 2) to (15, 1), and
    // 100.0 from (1000, 1) to (100, 0).
    while (s > 0 && m % 10 == 0) {
      m /= 10;
      --s;
    }
    return std::pair(m, s);
  };
  return normal(a.Mantissa(), a.m_Scale) == normal(b.Mantissa(), b.m_Scale);
}

// ---- Variant ----

void Variant::Release() noexcept {
  // Requires m_Boxed. The pointer is left as it was, so the caller must replace it or be the
  // destructor.
  detail::Box* box = m_Value.box;
  // A store that only this Variant refers to cannot gain a reference meanwhile (taking one needs a
  // Variant that holds one), so it is deleted without the read-modify-write; the acquire load
  // orders the deletion after the releases of every Variant that shared it before.
  if (box->refs.load(std::memory_order_acquire) == 1 || box->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    delete box;
  }
}

Variant Variant::Null() {
  Variant v;
  v.m_Type = VarType::Null;
  return v;
}

Variant Variant::Missing() { return ErrorValue(kMissingCode); }

Variant Variant::ErrorValue(int32_t scode) {
  Variant v;
  v.m_Type = VarType::Error;
  v.m_Value.i32 = scode;
  return v;
}

Variant Variant::Bytes(std::vector<uint8_t> bytes) {
  Variant v;
  v.m_Type = VarType::Byte;
  v.m_Array = true;
  v.SetBox(MakeBox(std::move(bytes)));
  return v;
}

Variant::Variant(Decimal v) : m_Type(VarType::Decimal) { SetBox(MakeBox(v)); }

Variant::Variant(String v) : m_Type(VarType::String) {
  // An empty string gets no store; AsString then returns the shared kEmptyString.
  if (!v.empty()) SetBox(MakeBox(std::move(v)));
}

Variant::Variant(std::u16string_view v) : Variant(String(v)) {}
Variant::Variant(const char16_t* v) : Variant(v ? String(v) : String()) {}
Variant::Variant(const char* utf8) : Variant(utf8 ? FromUtf8(utf8) : String()) {}

Variant::Variant(ObjectRef v) : m_Type(VarType::Object) {
  if (v) SetBox(MakeBox(std::move(v)));
}

// Even an empty array gets a store, which ArrayPointer relies on when it skips the m_Boxed test.
Variant::Variant(Array v) : m_Type(VarType::Variant), m_Array(true) { SetBox(MakeBox(std::move(v))); }

bool Variant::IsNumber() const noexcept {
  if (m_Array) return false;
  switch (m_Type) {
    case VarType::Integer:
    case VarType::Long:
    case VarType::Single:
    case VarType::Double:
    case VarType::Currency:
    case VarType::Decimal:
    case VarType::Byte: return true;
    default: return false;
  }
}

void Variant::Mismatch() const { throw PlatformError(err::kTypeMismatch); }

template <class T>
const T& Variant::Boxed() const {
  // The cast is unchecked: callers must first have matched the type and array flag and know that a
  // store exists.
  return static_cast<const detail::BoxOf<T>*>(m_Value.box)->value;
}

void Variant::Unshare() {
  if (m_Boxed && m_Value.box->refs.load(std::memory_order_acquire) != 1) {
    // Cloning comes before Release, so if the copy throws, this Variant still holds its old store
    // and reference.
    detail::Box* copy = m_Value.box->Clone();
    Release();
    m_Value.box = copy;
  }
}

#define DADAZ_SCALAR_ACCESSOR(Name, Ret, Tag, expr)    \
  Ret Variant::Name() const {                          \
    if (m_Type != VarType::Tag || m_Array) Mismatch(); \
    return expr;                                       \
  }

DADAZ_SCALAR_ACCESSOR(AsDecimal, Decimal, Decimal, Boxed<Decimal>())

#undef DADAZ_SCALAR_ACCESSOR

ObjectRef Variant::AsObject() const {
  if (m_Type != VarType::Object || m_Array) Mismatch();
  return m_Boxed ? Boxed<ObjectRef>() : ObjectRef();
}

const Object* Variant::ObjectPointer() const {
  if (m_Type != VarType::Object || m_Array) Mismatch();
  return m_Boxed ? Boxed<ObjectRef>().get() : nullptr;
}

const Array& Variant::AsArray() const {
  if (!m_Array || m_Type != VarType::Variant) Mismatch();
  return m_Boxed ? Boxed<Array>() : kEmptyArray;
}

Array& Variant::AsArray() {
  if (!m_Array || m_Type != VarType::Variant) Mismatch();
  // Has to run before the reference is formed, since it may switch to another store. A reference
  // kept while this Variant is copied would write into the store both then share.
  Unshare();
  return const_cast<Array&>(Boxed<Array>());
}

const Array* Variant::ArrayPointer() const noexcept {
  return m_Array && m_Type == VarType::Variant ? &Boxed<Array>() : nullptr;  // arrays always have a store
}

Array* Variant::ArrayPointer() {
  if (!m_Array || m_Type != VarType::Variant) return nullptr;
  Unshare();
  return const_cast<Array*>(&Boxed<Array>());
}

const std::vector<uint8_t>& Variant::AsBytes() const {
  if (!m_Array || m_Type != VarType::Byte) Mismatch();
  return m_Boxed ? Boxed<std::vector<uint8_t>>() : kEmptyBytes;
}

std::vector<uint8_t>& Variant::AsBytes() {
  if (!m_Array || m_Type != VarType::Byte) Mismatch();
  Unshare();
  return const_cast<std::vector<uint8_t>&>(Boxed<std::vector<uint8_t>>());
}

}  // namespace dadaz
