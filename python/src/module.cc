#include "bindings.h"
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
