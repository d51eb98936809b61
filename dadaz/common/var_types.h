#ifndef DADAZ_COMMON_VAR_TYPES_H_
#define DADAZ_COMMON_VAR_TYPES_H_

// The one list of the types a Variant holds: X(name, number) for each, in the order of their
// numbers. VarType and kVarTypes (variant.h) are built from it. Variant (12) only ever names the
// element type of an array of Variants; every other type is also held as a single value.
#define DADAZ_VAR_TYPES(X) \
  X(Empty, 0)              \
  X(Null, 1)               \
  X(Integer, 2)            \
  X(Long, 3)               \
  X(Single, 4)             \
  X(Double, 5)             \
  X(Currency, 6)           \
  X(Date, 7)               \
  X(String, 8)             \
  X(Object, 9)             \
  X(Error, 10)             \
  X(Boolean, 11)           \
  X(Variant, 12)           \
  X(Decimal, 14)           \
  X(Byte, 17)

#endif  // DADAZ_COMMON_VAR_TYPES_H_
