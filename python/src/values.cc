/*
 * Converts values between Python objects and Variants in both directions. ToVariant enters Convert
 * at depth 0, which tests the Python type in a fixed order and recurses through ToArray, ToMatrix
 * and FromExactType, each passing on a greater depth so that nesting stays bounded. FromVariant
 * switches on the Variant's type and recurses through FromArray for the elements. Both directions
 * look up the Python classes through Types(), and strings cross as UTF-16 code units in ToString
 * and FromString. Failures leave as C++ exceptions that carry a Python error, and the calls into
 * the interpreter need the GIL.
 */
#include "values.h"

#include <datetime.h>
#include <structmember.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "dadaz/common/array.h"
#include "dadaz/common/civil_date.h"
#include "dadaz/common/convert.h"
#include "dadaz/common/error_info.h"
#include "dadaz/services/object.h"
#include "objects.h"
#include "py_types.h"

namespace dadaz::python {

namespace {

// Nesting of lists within lists that a conversion follows; deeper input (or a list that contains
// itself) raises ValueError instead of exhausting the stack.
constexpr int kMaxDepth = 64;

// Serial of 100-01-01 and of 9999-12-31 23:59:59.999: the range of a Date.
constexpr double kMinSerial = -657434.0;
// The fraction stops 0.864 ms short of midnight, so FromDate rounds this serial to 86399999 ms and
// does not carry into the year 10000, which a Python datetime cannot hold.
constexpr double kMaxSerial = 2958465.99999999;
// Days from 1899-12-30 (serial 0) to 1970-01-01.
constexpr int64_t kEpochOffset = 25569;
constexpr int64_t kMsPerDay = 86400000;

// The datetime macros read through PyDateTimeAPI, a pointer that stays null until the import, so
// this must run before any of them. A failed import leaves the pointer null with a Python error
// set, which is thrown on.
void EnsureDateTimeApi() {
  if (PyDateTimeAPI == nullptr) {
    PyDateTime_IMPORT;
    if (PyDateTimeAPI == nullptr) throw py::error_already_set();
  }
}

// An instance check can run Python code and fail with -1; treating that as true or false would
// leave a pending Python error behind.
bool IsInstance(py::handle value, PyObject* type) {
  const int r = PyObject_IsInstance(value.ptr(), type);
  if (r < 0) throw py::error_already_set();
  return r == 1;
}

// The Python error must be set first, because error_already_set takes over whatever error is
// pending when it is constructed.
[[noreturn]] void RaiseOverflow(const std::string& what) {
  PyErr_SetString(PyExc_OverflowError, what.c_str());
  throw py::error_already_set();
}

// Runs a library conversion: overflow becomes OverflowError, a type mismatch TypeError.
template <class F>
auto Coerce(F&& f) -> decltype(f()) {
  // Only ErrorInfo is translated. A Python error raised inside f, for example by a nested Convert,
  // passes through unchanged, as do ErrorInfo numbers other than these two.
  try {
    return f();
  } catch (const ErrorInfo& e) {
    if (e.Number() == err::kOverflow) RaiseOverflow(ToUtf8(e.Description()));
    if (e.Number() == err::kTypeMismatch) throw py::type_error(ToUtf8(e.Description()));
    throw;
  }
}

// Takes a date or datetime instance, since the field macros read the object's memory without a
// check; Convert tests for that first. The result is whole days from 1899-12-30 plus the time as a
// fraction of a day, so 1899-12-31 06:00 becomes 1.25.
Date ToDate(py::handle value) {
  EnsureDateTimeApi();
  PyObject* o = value.ptr();
  const int year = PyDateTime_GET_YEAR(o);
  // Python dates start at year 1, so the lower end needs a test; the upper end, 9999, is the same
  // on both sides.
  if (year < 100) RaiseOverflow("a Date holds the years 100 to 9999");
  const int64_t days = detail::DaysFromCivil(year, static_cast<unsigned>(PyDateTime_GET_MONTH(o)),
                                             static_cast<unsigned>(PyDateTime_GET_DAY(o))) +
                       kEpochOffset;
  double fraction = 0;
  if (PyDateTime_Check(o)) {
    // Only a datetime has tzinfo, so the test sits inside this branch; a plain date keeps the
    // fraction 0.
    if (!py::reinterpret_borrow<py::object>(value).attr("tzinfo").is_none()) {
      throw py::value_error("a Date has no time zone: pass a naive datetime");
    }
    const double seconds = PyDateTime_DATE_GET_HOUR(o) * 3600.0 + PyDateTime_DATE_GET_MINUTE(o) * 60.0 +
                           PyDateTime_DATE_GET_SECOND(o) + PyDateTime_DATE_GET_MICROSECOND(o) / 1e6;
    fraction = seconds / 86400.0;
  }
  // Before serial 0 the whole part counts the days back and the fraction still runs forward.
  const double serial = days < 0 ? static_cast<double>(days) - fraction : static_cast<double>(days) + fraction;
  return Date::FromSerial(serial);
}

py::object FromDate(Date date) {
  EnsureDateTimeApi();
  const double serial = date.Serial();
  // Written as a negated range test so that NaN, for which both comparisons are false, is rejected
  // too.
  if (!(serial >= kMinSerial && serial <= kMaxSerial)) {
    RaiseOverflow("the Date serial " + std::to_string(serial) + " lies outside the years 100 to 9999");
  }
  // Truncating toward zero undoes the form ToDate builds: -1.25 splits into day -1 and 0.25, which
  // is 06:00 on 1899-12-29. Rounding down would give day -2 instead.
  int64_t days = static_cast<int64_t>(std::trunc(serial));
  // The time is rounded to whole milliseconds, so the microseconds of the resulting datetime are a
  // multiple of 1000.
  int64_t ms = std::llround(std::fabs(serial - static_cast<double>(days)) * kMsPerDay);
  days -= kEpochOffset;
  // Serial 1.999999999 gives 86399999.9136 ms, which rounds to 86400000 and would make hour 24.
  // The carry adds a day for negative serials as well, because their fraction also runs forward.
  if (ms >= kMsPerDay) {  // rounded up to the next midnight
    ms -= kMsPerDay;
    days += 1;
  }
  int64_t y;
  unsigned m, d;
  detail::CivilFromDays(days, y, m, d);
  // For example, 45296789 ms splits into 12 h, 34 min, 56 s and 789000 microseconds.
  const int h = static_cast<int>(ms / 3600000), mi = static_cast<int>(ms / 60000 % 60),
            s = static_cast<int>(ms / 1000 % 60), us = static_cast<int>(ms % 1000) * 1000;
  PyObject* r = PyDateTime_FromDateAndTime(static_cast<int>(y), static_cast<int>(m), static_cast<int>(d), h, mi, s, us);
  if (r == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(r);
}

// Goes through text in fixed notation, so the parser sees no exponent: 1E+3 arrives as "1000", and
// 1.50 keeps its trailing zero.
Decimal ToDecimal(py::handle value) {
  py::object text = py::str("{:f}").attr("format")(value);
  const std::string s = text.cast<std::string>();
  // A finite number in this format has only digits, a sign and a point, so a letter n or i can
  // come only from NaN or Infinity.
  if (s.find_first_of("nNiI") != std::string::npos) throw py::value_error("a Decimal holds no NaN or infinity");
  return Coerce([&] { return Decimal::Parse(s); });
}

// Builds the number as text from mantissa and scale, which keeps the scale: mantissa 150 with
// scale 2 becomes "150E-2", that is 1.50. The digits are extracted by hand because std::to_string
// has no 128-bit overload.
py::object FromDecimal(const Decimal& d) {
  unsigned __int128 m = d.Mantissa();
  std::string digits;
  // Digits come out lowest first and are reversed below; the loop runs at least once so that zero
  // yields "0".
  do {
    digits.push_back(static_cast<char>('0' + static_cast<int>(m % 10)));
    m /= 10;
  } while (m != 0);
  std::string text = d.Negative() ? "-" : "";
  text.append(digits.rbegin(), digits.rend());
  text += "E-" + std::to_string(d.Scale());
  return py::reinterpret_borrow<py::object>(Types().Decimal)(text);
}

Array ToArray(py::handle sequence, int depth);

// Declared ahead because the container conversions and Convert call each other.
Variant Convert(py::handle value, int depth);

Array ToMatrix(py::handle matrix, int depth) {
  py::tuple shape = matrix.attr("shape");
  const auto n1 = shape[0].cast<int64_t>(), n2 = shape[1].cast<int64_t>();
  // Checked before the narrowing casts and the 32-bit loop counters below, which rely on it.
  if (n1 > std::numeric_limits<int32_t>::max() || n2 > std::numeric_limits<int32_t>::max()) {
    RaiseOverflow("a Matrix has at most 2^31 - 1 rows and columns");
  }
  // The arguments are upper bounds, not counts: 2 rows and 3 columns pass 1 and 2, and an empty
  // dimension passes -1.
  Array a = Array::Matrix(static_cast<int32_t>(n1 - 1), static_cast<int32_t>(n2 - 1));
  py::list rows = matrix.attr("rows");
  for (int32_t i = 0; i < n1; ++i) {
    py::handle row = rows[static_cast<size_t>(i)];
    for (int32_t j = 0; j < n2; ++j) a(i, j) = Convert(row[py::int_(j)], depth + 1);
  }
  return a;
}

Array ToArray(py::handle sequence, int depth) {
  // For a list or tuple this returns the same object with a new reference, which hold then owns so
  // that it is dropped on every exit, exceptions included.
  PyObject* fast = PySequence_Fast(sequence.ptr(), "a sequence");
  if (fast == nullptr) throw py::error_already_set();
  py::object hold = py::reinterpret_steal<py::object>(fast);
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(fast);
  if (n > std::numeric_limits<int32_t>::max()) RaiseOverflow("an array has at most 2^31 - 1 elements");
  // As in ToMatrix, this is the upper bound: three items pass 2, an empty sequence passes -1.
  Array a = Array::Vector(static_cast<int32_t>(n - 1));
  PyObject** items = PySequence_Fast_ITEMS(fast);
  for (Py_ssize_t i = 0; i < n; ++i) a(static_cast<int32_t>(i)) = Convert(items[i], depth + 1);
  return a;
}

// Converts a wrapper that names its Variant type: the inner value goes through Convert and is then
// coerced to that type by the library's own conversion function, with failures mapped by Coerce.
Variant FromExactType(py::handle wrapper, int depth) {
  const int vartype = wrapper.attr("vartype").cast<int>();
  py::object inner = wrapper.attr("value");
  // Evaluated only in the cases that call it, so Empty and Null ignore the inner value. The extra
  // depth bounds wrappers nested within wrappers.
  auto value = [&] { return Convert(inner, depth + 1); };
  // The number comes from a Python attribute, so it is checked before the cast to the enum; an
  // unknown one falls through to the ValueError at the end.
  if (IsVarType(vartype)) {
    switch (static_cast<VarType>(vartype)) {
      case VarType::Empty: return Variant();
      case VarType::Null: return Variant::Null();
      case VarType::Integer: return Coerce([&] { return Variant(CInt(value())); });
      case VarType::Long: return Coerce([&] { return Variant(CLng(value())); });
      case VarType::Single: return Coerce([&] { return Variant(CSng(value())); });
      case VarType::Double: return Coerce([&] { return Variant(CDbl(value())); });
      case VarType::Currency: return Coerce([&] { return Variant(CCur(value())); });
      case VarType::Date: return Coerce([&] { return Variant(CDate(value())); });
      case VarType::String: return Coerce([&] { return Variant(CStr(value())); });
      case VarType::Boolean: return Coerce([&] { return Variant(CBool(value())); });
      case VarType::Decimal: return Coerce([&] { return Variant(CDec(value())); });
      case VarType::Byte: return Coerce([&] { return Variant(CByte(value())); });
      case VarType::Error: {
        const long long code = inner.cast<long long>();
        // Signed and unsigned spellings are both accepted: 4294967295 and -1 end as the same 32
        // bits, -1.
        if (code < std::numeric_limits<int32_t>::min() || code > std::numeric_limits<uint32_t>::max()) {
          RaiseOverflow("an Error value is a 32-bit code");
        }
        return Variant::ErrorValue(static_cast<int32_t>(static_cast<uint32_t>(code)));
      }
      case VarType::Object: {
        Variant v = value();
        // None converts to Empty, which here stands for a null object reference, so the result
        // still has the type Object.
        if (!v.IsEmpty() && !v.IsObject()) throw py::type_error("Variant.object takes a dadaz object or None");
        return v.IsEmpty() ? Variant(ObjectRef()) : v;
      }
      case VarType::Variant: break;  // only the element type of an array
    }
  }
  throw py::value_error("no Variant type " + std::to_string(vartype));
}

// Reads a Python int as 32 bits and raises OverflowError instead of wrapping. Convert uses it for
// plain ints and for int subclasses, whose narrower ranges it checks afterwards.
int32_t LongOf(py::handle value) {
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
  // -1 can be the real value, an int beyond 64 bits (then overflow is nonzero and no error is set)
  // or a failure, so only a pending Python error tells the failure apart.
  if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
  if (overflow != 0 || v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
    RaiseOverflow("the int " + py::repr(value).cast<std::string>() +
                  " lies outside the 32-bit range of a Long (use Decimal or float for larger numbers)");
  }
  return static_cast<int32_t>(v);
}

// The order of the tests matters. Exact built-in types come first, which spares common values the
// slower instance checks; bool precedes the general int test because it is a subclass of int, and
// the dadaz int and float subclasses are told apart only inside their branches.
Variant Convert(py::handle value, int depth) {
  if (depth > kMaxDepth) throw py::value_error("arrays nest deeper than 64 levels (or contain themselves)");
  PyObject* o = value.ptr();
  if (o == Py_None) return Variant();
  if (PyBool_Check(o)) return Variant(o == Py_True);
  if (PyLong_CheckExact(o)) return Variant(LongOf(value));
  if (PyFloat_CheckExact(o)) return Variant(PyFloat_AS_DOUBLE(o));
  if (PyUnicode_Check(o)) return Variant(ToString(value));
  const PyTypes& t = Types();
  if (o == t.Null) return Variant::Null();
  // Only int subclasses get here. Integer and Byte keep their narrow types, and another subclass,
  // such as an IntEnum, becomes a Long like a plain int.
  if (PyLong_Check(o)) {
    const int32_t v = LongOf(value);
    if (IsInstance(value, t.Integer)) {
      // LongOf has already ensured 32 bits, so 40000 passes there and is caught here, before the
      // cast could wrap it to -25536.
      if (v < INT16_MIN || v > INT16_MAX) RaiseOverflow("an Integer holds -32768 to 32767");
      return Variant(static_cast<int16_t>(v));
    }
    if (IsInstance(value, t.Byte)) {
      if (v < 0 || v > 255) RaiseOverflow("a Byte holds 0 to 255");
      return Variant(static_cast<uint8_t>(v));
    }
    return Variant(v);
  }
  if (PyFloat_Check(o)) {
    const double v = PyFloat_AS_DOUBLE(o);
    if (IsInstance(value, t.Single)) {
      // Infinity and NaN exist as float and pass; a finite value such as 1e39 has no float
      // counterpart and must be stopped before the cast.
      if (std::isfinite(v) && std::fabs(v) > std::numeric_limits<float>::max()) {
        RaiseOverflow("the float lies outside the range of a Single");
      }
      return Variant(static_cast<float>(v));
    }
    return Variant(v);
  }
  // Both bytes and bytearray become a Byte array, which FromVariant returns as bytes; a bytearray
  // therefore does not come back as one.
  if (PyBytes_Check(o)) {
    const auto* data = reinterpret_cast<const uint8_t*>(PyBytes_AS_STRING(o));
    return Variant::Bytes(std::vector<uint8_t>(data, data + PyBytes_GET_SIZE(o)));
  }
  if (PyByteArray_Check(o)) {
    const auto* data = reinterpret_cast<const uint8_t*>(PyByteArray_AS_STRING(o));
    return Variant::Bytes(std::vector<uint8_t>(data, data + PyByteArray_GET_SIZE(o)));
  }
  if (PyList_Check(o) || PyTuple_Check(o)) return Variant(ToArray(value, depth));
  if (py::isinstance<MissingMarker>(value)) return Variant::Missing();
  if (py::isinstance<Object>(value)) return Variant(value.cast<ObjectRef>());
  if (IsInstance(value, t.Decimal)) return Variant(ToDecimal(value));
  if (IsInstance(value, t.Date)) return Variant(ToDate(value));  // datetime is a date too
  if (IsInstance(value, t.Currency)) {
    // The scaled integer counts ten-thousandths, so 1.5 travels as 15000 and no floating point is
    // involved.
    const long long scaled = value.attr("scaled").cast<long long>();
    return Variant(Currency::FromScaled(scaled));
  }
  if (IsInstance(value, t.Matrix)) return Variant(ToMatrix(value, depth));
  if (IsInstance(value, t.Variant)) return FromExactType(value, depth);
  throw py::type_error("a " + std::string(Py_TYPE(o)->tp_name) + " cannot become a dadaz value");
}

// Where instances of type hold the slot "_scaled": its offset when the class declares it as an
// object slot (as dadaz.Currency does), else 0. The registered class lives as long as the process,
// so its answer is kept.
Py_ssize_t ScaledSlotOffset(PyTypeObject* type) {
  // A cache of one entry, guarded by the GIL: known is set only after offset has been worked out
  // for the same type.
  static PyTypeObject* known = nullptr;
  static Py_ssize_t offset = 0;
  if (type != known) {
    offset = 0;
    // Looks in the class's own dictionary only, so a slot inherited from a base class yields 0 and
    // the caller takes the attribute route.
    PyObject* descriptor = PyDict_GetItemString(type->tp_dict, "_scaled");  // borrowed
    if (descriptor != nullptr && Py_IS_TYPE(descriptor, &PyMemberDescr_Type)) {
      const PyMemberDef* member = reinterpret_cast<PyMemberDescrObject*>(descriptor)->d_member;
      // T_OBJECT_EX is the member kind that __slots__ creates: a pointer to an owned object, null
      // while unset. Offset 0 can mean "none" because the object header lies there.
      if (member->type == T_OBJECT_EX && (member->flags & READONLY) == 0) offset = member->offset;
    }
    known = type;
  }
  return offset;
}

// A Currency without running Python code: the instance gets its one slot directly, written in
// place where the class is the slotted one (the slot of a fresh instance is empty, so nothing is
// overwritten), else through the attribute protocol. The slotted instance then holds nothing but
// an int, so it can be part of no reference cycle and the cyclic collector need not track it: a
// result of many Currency cells costs no collection passes over them.
py::object NewCurrency(Currency value) {
  static PyObject* const slot = PyUnicode_InternFromString("_scaled");
  auto* type = reinterpret_cast<PyTypeObject*>(Types().Currency);
  // Allocates without calling __new__ or __init__. The memory is zeroed, so the slot starts out
  // null.
  py::object instance = py::reinterpret_steal<py::object>(type->tp_alloc(type, 0));
  if (!instance) throw py::error_already_set();
  py::object scaled = py::reinterpret_steal<py::object>(PyLong_FromLongLong(value.Scaled()));
  if (!scaled) throw py::error_already_set();
  // In the direct branch, release() hands the reference to the slot, which frees it along with the
  // instance. The other branch sets the attribute generically, bypassing a __setattr__ the class
  // may define, and scaled drops its own reference at the end.
  if (const Py_ssize_t offset = ScaledSlotOffset(type); offset > 0) {
    *reinterpret_cast<PyObject**>(reinterpret_cast<char*>(instance.ptr()) + offset) = scaled.release().ptr();
    // Valid because a class with a slot takes part in garbage collection and tp_alloc returns its
    // instances already tracked.
    PyObject_GC_UnTrack(instance.ptr());
  } else if (PyObject_GenericSetAttr(instance.ptr(), slot, scaled.ptr()) < 0) {
    throw py::error_already_set();
  }
  return instance;
}

// An instance of one of the int and float subclasses.
py::object NewOf(PyObject* type, PyObject* (*make)(double), double value) {
  // A plain int or float is made first and passed to the class, so the subclass's constructor
  // runs. The double carries the values FromVariant sends (16-bit, 8-bit and single precision)
  // without loss.
  py::object plain = py::reinterpret_steal<py::object>(make(value));
  if (!plain) throw py::error_already_set();
  PyObject* r = PyObject_CallOneArg(type, plain.ptr());
  if (r == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(r);
}
PyObject* MakeLong(double v) { return PyLong_FromLong(static_cast<long>(v)); }
PyObject* MakeFloat(double v) { return PyFloat_FromDouble(v); }

// One dimension becomes a list, otherwise the array is read as two dimensions and becomes a
// Matrix. Elements go back through FromVariant, so nested arrays recurse. PyList_SET_ITEM takes
// over the released reference and suits only a fresh list; if an element throws midway, the unset
// places are null and the list is still freed correctly.
py::object FromArray(const Array& a) {
  const PyTypes& t = Types();
  if (a.Dims() == 1) {
    const std::span<const Variant> elements = a.Elements();
    py::list list(elements.size());
    for (size_t i = 0; i < elements.size(); ++i)
      PyList_SET_ITEM(list.ptr(), i, FromVariant(elements[i]).release().ptr());
    return list;
  }
  const int32_t n1 = a.UBound(1) + 1, n2 = a.UBound(2) + 1;
  py::list rows(static_cast<size_t>(n1));
  for (int32_t i = 0; i < n1; ++i) {
    py::list row(static_cast<size_t>(n2));
    for (int32_t j = 0; j < n2; ++j) PyList_SET_ITEM(row.ptr(), j, FromVariant(a(i, j)).release().ptr());
    PyList_SET_ITEM(rows.ptr(), i, row.release().ptr());
  }
  // The column count is passed separately because an array without rows gives an empty list, from
  // which it could not be told.
  return py::reinterpret_borrow<py::object>(t.Matrix)(rows, n2);
}

}  // namespace

String ToString(py::handle text) {
  PyObject* o = text.ptr();
  if (!PyUnicode_Check(o)) throw py::type_error("a str is needed");
  // Some Python versions have strings whose storage is not yet in final form; the length, kind and
  // data macros need this call first.
  if (PyUnicode_READY(o) < 0) throw py::error_already_set();
  const Py_ssize_t n = PyUnicode_GET_LENGTH(o);
  const void* data = PyUnicode_DATA(o);
  String s;
  switch (PyUnicode_KIND(o)) {
    case PyUnicode_1BYTE_KIND: {
      const auto* p = static_cast<const Py_UCS1*>(data);
      // One-byte storage is Latin-1, whose codes equal the UTF-16 units, so widening each byte is
      // enough.
      s.assign(p, p + n);
      break;
    }
    case PyUnicode_2BYTE_KIND: {
      // Code units as they are, lone surrogates included.
      s.resize(static_cast<size_t>(n));
      std::memcpy(s.data(), data, static_cast<size_t>(n) * 2);
      break;
    }
    default: {
      const auto* p = static_cast<const Py_UCS4*>(data);
      // A character from 0x10000 up takes two units; the 8 spare places cover a few of them, and
      // beyond that the string grows by itself.
      s.reserve(static_cast<size_t>(n) + 8);
      for (Py_ssize_t i = 0; i < n; ++i) {
        const Py_UCS4 c = p[i];
        if (c < 0x10000) {
          s.push_back(static_cast<char16_t>(c));
        } else {
          // U+1F600 minus 0x10000 is 0xF600: its upper bits 0x3D give 0xD83D, its lower ten bits
          // 0x200 give 0xDE00. Lone surrogates lie below 0x10000 and take the branch above
          // unchanged.
          s.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
          s.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        }
      }
    }
  }
  return s;
}

py::str FromString(std::u16string_view text) {
  // One pass over the text finds what the choice among the three constructions below needs: the
  // largest unit and whether a surrogate occurs. Empty text leaves widest at 0 and takes the ASCII
  // route.
  char16_t widest = 0;
  bool surrogates = false;
  for (const char16_t c : text) {
    widest = std::max(widest, c);
    surrogates |= c >= 0xD800 && c <= 0xDFFF;
  }
  if (widest < 0x80) {  // ASCII: the common case of keys and codes
    PyObject* r = PyUnicode_New(static_cast<Py_ssize_t>(text.size()), 0x7F);
    if (r == nullptr) throw py::error_already_set();
    Py_UCS1* out = PyUnicode_1BYTE_DATA(r);
    for (size_t i = 0; i < text.size(); ++i) out[i] = static_cast<Py_UCS1>(text[i]);
    return py::reinterpret_steal<py::str>(r);
  }
  // Without surrogates each unit is one character. The call picks the narrowest storage itself, so
  // text up to 0xFF ends in one-byte form.
  if (!surrogates) {
    PyObject* r = PyUnicode_FromKindAndData(PyUnicode_2BYTE_KIND, text.data(), static_cast<Py_ssize_t>(text.size()));
    if (r == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(r);
  }
  int byteorder = -1;  // little endian, a byte-order mark is a character like any other
  // The decoder joins a high and low surrogate into one character and lets a lone one pass. A
  // Python str that held the two halves as separate characters therefore comes back one character
  // shorter, though its code units are the same.
  PyObject* r = PyUnicode_DecodeUTF16(reinterpret_cast<const char*>(text.data()),
                                      static_cast<Py_ssize_t>(text.size() * 2), "surrogatepass", &byteorder);
  if (r == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(r);
}

Variant ToVariant(py::handle value) { return Convert(value, 0); }

int32_t ErrorNumber(long long number) {
  if (number < INT32_MIN || number > static_cast<long long>(UINT32_MAX)) {
    throw py::value_error("an error number is a 32-bit value");
  }
  return static_cast<int32_t>(static_cast<uint32_t>(number));
}

py::object FromVariant(const Variant& value) {
  if (value.IsArray()) {
    // For an array, Type() gives the element type, so a Byte array returns as bytes and not as a
    // list of numbers.
    if (value.Type() == VarType::Byte) {
      const std::vector<uint8_t>& bytes = value.AsBytes();
      return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    // Nested arrays come through here again. Their pause finds the collector already off and
    // leaves it off, so only the outermost one turns it back on.
    const CollectorPause pause;
    return FromArray(value.AsArray());
  }
  switch (value.Type()) {
    case VarType::Empty: return py::none();
    // Returns the one Null object itself, since Convert recognises it by identity.
    case VarType::Null: return py::reinterpret_borrow<py::object>(Types().Null);
    case VarType::Integer: return NewOf(Types().Integer, MakeLong, value.AsInteger());
    case VarType::Long: return py::int_(value.AsLong());
    case VarType::Single: return NewOf(Types().Single, MakeFloat, value.AsSingle());
    case VarType::Double: return py::float_(value.AsDouble());
    case VarType::Currency: return NewCurrency(value.AsCurrency());
    case VarType::Date: return FromDate(value.AsDate());
    case VarType::String: return FromString(value.AsString());
    case VarType::Object: {
      ObjectRef object = value.AsObject();
      // A null reference becomes None, which converts back to Empty and not to an object Variant.
      if (!object) return py::none();
      return py::cast(std::move(object));
    }
    case VarType::Error:
      // A missing argument is also of type Error, so it must be picked out before the value is
      // treated as an error code.
      if (value.IsMissing()) return MissingObject();
      return py::reinterpret_borrow<py::object>(Types().Variant).attr("error")(value.AsError());
    case VarType::Boolean: return py::bool_(value.AsBoolean());
    case VarType::Decimal: return FromDecimal(value.AsDecimal());
    case VarType::Byte: return NewOf(Types().Byte, MakeLong, value.AsByte());
    case VarType::Variant: break;  // only the element type of an array
  }
  throw py::type_error("a Variant of type " + std::to_string(static_cast<int>(value.Type())) + " has no Python form");
}

}  // namespace dadaz::python
