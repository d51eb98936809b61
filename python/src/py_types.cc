/*
 * Keeps one process-wide table of Python classes, which RegisterTypes fills and Types() hands out
 * once the flag beside it is set.
 */
#include "py_types.h"

namespace dadaz::python {

namespace {
PyTypes g_types;
bool g_registered = false;

// Returns an owned reference as a raw pointer, or throws a TypeError naming the absent keyword.
PyObject* Take(py::kwargs& types, const char* name) {
  if (!types.contains(name)) throw py::type_error(std::string("_register_types: missing ") + name);
  py::object value = types[name];
  return value.release().ptr();  // kept for the life of the process
}
}  // namespace

const PyTypes& Types() {
  if (!g_registered) throw std::runtime_error("the dadaz package is not initialised: import dadaz");
  return g_types;
}

void RegisterTypes(py::kwargs types) {
  // Filled locally first, so a missing name or a failed import leaves the shared table and its
  // flag as they were.
  PyTypes t;
  t.Error = Take(types, "Error");
  t.ErrorOf = Take(types, "ErrorOf");
  t.Null = Take(types, "Null");
  t.Integer = Take(types, "Integer");
  t.Byte = Take(types, "Byte");
  t.Single = Take(types, "Single");
  t.Currency = Take(types, "Currency");
  t.Matrix = Take(types, "Matrix");
  t.Variant = Take(types, "Variant");
  t.MoveMethod = Take(types, "TMoveMethod");
  // The standard library classes are imported here rather than passed in by the package.
  t.Decimal = py::object(py::module_::import("decimal").attr("Decimal")).release().ptr();
  py::module_ datetime = py::module_::import("datetime");
  t.DateTime = py::object(datetime.attr("datetime")).release().ptr();
  t.Date = py::object(datetime.attr("date")).release().ptr();
  g_types = t;
  g_registered = true;
}

}  // namespace dadaz::python
