#ifndef DADAZ_PYTHON_EMBEDDED_H_
#define DADAZ_PYTHON_EMBEDDED_H_

#include <pybind11/pybind11.h>

#include <string>

namespace dadaz::python {

namespace py = pybind11;

// For a program that embeds the interpreter and carries the bindings itself: makes its own
// dadaz._dadaz the one that `import dadaz` uses (the extension module on disk is never loaded, so
// the program's class registry and shared services are the ones Python sees), then imports the
// dadaz package, from packageRoot when that holds one (a build tree), else from the interpreter's
// path. Call with the GIL held, after the interpreter started.
py::module_ ImportEmbeddedDadaz(const std::string& packageRoot);

}  // namespace dadaz::python

#endif  // DADAZ_PYTHON_EMBEDDED_H_
