#include "bindings.h"
#include "dadaz/common/var_types.h"
#include "errors.h"
#include "objects.h"
#include "py_types.h"

#ifndef DADAZ_VERSION
#define DADAZ_VERSION "0"
#endif

namespace dadaz::python {

void DefineModule(py::module_& m) {
  m.doc() = "The dadaz client services: values, Client, Pack, Cursor and late-bound objects";
  m.attr("__version__") = DADAZ_VERSION;
  m.def("_register_types", &RegisterTypes, "Called once by the dadaz package with its value types");
  // The library's list of value types, name to number: the Python VarType must name the same ones.
  py::dict types;
#define DADAZ_VAR_TYPE_ITEM(name, number) types[#name] = number;
  DADAZ_VAR_TYPES(DADAZ_VAR_TYPE_ITEM)
#undef DADAZ_VAR_TYPE_ITEM
  m.attr("_var_types") = types;
  RegisterErrorTranslator();
  BindErrorNumbers(m);
  BindObjects(m);
  BindServerClasses(m);
  BindServices(m);
  BindPack(m);
  BindClient(m);
  BindCursor(m);
}

}  // namespace dadaz::python
