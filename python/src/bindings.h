#ifndef DADAZ_PYTHON_BINDINGS_H_
#define DADAZ_PYTHON_BINDINGS_H_

#include <pybind11/pybind11.h>

namespace dadaz::python {

namespace py = pybind11;

// Defines the whole extension module dadaz._dadaz in m: the extension's init function and every
// program that embeds the interpreter (the application server plugin, tests) call it.
void DefineModule(py::module_& m);

void BindClient(py::module_& m);
void BindPack(py::module_& m);
void BindCursor(py::module_& m);
void BindServices(py::module_& m);

}  // namespace dadaz::python

#endif  // DADAZ_PYTHON_BINDINGS_H_
