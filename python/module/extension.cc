// The extension module dadaz._dadaz, loaded by `import dadaz`.
#include "bindings.h"

PYBIND11_MODULE(_dadaz, m) { dadaz::python::DefineModule(m); }
