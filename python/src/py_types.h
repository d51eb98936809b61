#ifndef DADAZ_PYTHON_PY_TYPES_H_
#define DADAZ_PYTHON_PY_TYPES_H_

#include <pybind11/pybind11.h>

namespace dadaz::python {

namespace py = pybind11;

// The Python classes that the pure-Python part of the package defines and hands to the extension
// once, when the package is imported (dadaz._dadaz._register_types). They live until the process
// ends: the references are kept on purpose, so that no Python object is released after the
// interpreter has gone.
struct PyTypes {
  PyObject* Error = nullptr;       // dadaz.Error, the base of every error class
  PyObject* ErrorOf = nullptr;     // (number, source, description, line) -> an instance of its class
  PyObject* Null = nullptr;        // the dadaz.Null singleton
  PyObject* Integer = nullptr;     // int subclass: a 16-bit Integer
  PyObject* Byte = nullptr;        // int subclass: a Byte
  PyObject* Single = nullptr;      // float subclass: a Single
  PyObject* Currency = nullptr;    // exact Currency, .scaled is the value times 10,000
  PyObject* Matrix = nullptr;      // a two-dimensional array
  PyObject* Variant = nullptr;     // a value of an exact type: .vartype, .value
  PyObject* MoveMethod = nullptr;  // IntEnum TMoveMethod
  PyObject* Decimal = nullptr;     // decimal.Decimal
  PyObject* DateTime = nullptr;    // datetime.datetime
  PyObject* Date = nullptr;        // datetime.date
};

// The registered types; RuntimeError before the package registered them.
const PyTypes& Types();
void RegisterTypes(py::kwargs types);

}  // namespace dadaz::python

#endif  // DADAZ_PYTHON_PY_TYPES_H_
