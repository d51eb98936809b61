#ifndef DADAZ_PYTHON_VALUES_H_
#define DADAZ_PYTHON_VALUES_H_

#include <pybind11/pybind11.h>

#include "dadaz/common/ustring.h"
#include "dadaz/common/variant.h"

namespace dadaz::python {

namespace py = pybind11;

// A Python str as UTF-16 code units. Lone surrogates pass through unchanged, so every String the
// library hands out comes back as the same code units.
String ToString(py::handle text);
// UTF-16 code units as a Python str; a lone surrogate becomes that code point (surrogatepass).
py::str FromString(std::u16string_view text);

// A Python value as a Variant; unsupported types raise TypeError, a number outside the type's
// range OverflowError, a value the type cannot hold ValueError.
Variant ToVariant(py::handle value);
// A Variant as a Python value. The types Python lacks come back as the dadaz types that convert
// back to the same Variant type (Integer, Byte, Single, Currency, Matrix, Variant for Error values).
py::object FromVariant(const Variant& value);

// Pauses the interpreter's cyclic garbage collector while many objects that cannot form cycles
// (cell values and the lists that hold them) are made, so that building a large result does not
// trigger collection passes over it; the previous state returns at the end of the scope.
class CollectorPause {
 public:
  CollectorPause() : m_WasEnabled(PyGC_Disable() == 1) {}
  CollectorPause(const CollectorPause&) = delete;
  CollectorPause& operator=(const CollectorPause&) = delete;
  ~CollectorPause() {
    if (m_WasEnabled) PyGC_Enable();
  }

 private:
  bool m_WasEnabled;
};

// An error number given as a signed or an unsigned 32-bit value (0x80044001 and its negative
// form are the same number); ValueError beyond 32 bits.
int32_t ErrorNumber(long long number);

}  // namespace dadaz::python

namespace pybind11::detail {

// Every Variant parameter and result of the bindings crosses through ToVariant / FromVariant.
template <>
struct type_caster<dadaz::Variant> {
  PYBIND11_TYPE_CASTER(dadaz::Variant, const_name("object"));
  bool load(handle src, bool) {
    value = dadaz::python::ToVariant(src);
    return true;
  }
  static handle cast(const dadaz::Variant& v, return_value_policy, handle) {
    return dadaz::python::FromVariant(v).release();
  }
};

// Strings keep lone surrogates both ways (the library's strings are UTF-16 code units).
template <>
struct type_caster<std::u16string> {
  PYBIND11_TYPE_CASTER(std::u16string, const_name("str"));
  bool load(handle src, bool) {
    if (!PyUnicode_Check(src.ptr())) return false;
    value = dadaz::python::ToString(src);
    return true;
  }
  static handle cast(const std::u16string& s, return_value_policy, handle) {
    return dadaz::python::FromString(s).release();
  }
};

}  // namespace pybind11::detail

#endif  // DADAZ_PYTHON_VALUES_H_
