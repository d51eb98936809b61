#ifndef DADAZ_PYTHON_OBJECTS_H_
#define DADAZ_PYTHON_OBJECTS_H_

#include <pybind11/pybind11.h>

#include "dadaz/common/variant.h"
#include "dadaz/services/object.h"

namespace dadaz::python {

namespace py = pybind11;

// The Python stand-in of Variant::Missing(): dadaz.Missing, the default of optional parameters.
struct MissingMarker {};
// The one dadaz.Missing instance (a new reference; GIL held).
py::object MissingObject();

// Late-bound calls of any dadaz object (in-process, gateway or proxy): dadaz.Object, its members
// as attributes, create_object, call_by_name. Every call releases the GIL while it runs.
void BindObjects(py::module_& m);

// Python classes as server objects: register_class, unregister_class.
void BindServerClasses(py::module_& m);

// The Python instance behind an object of a class registered with register_class, or None for
// any other object.
py::object PythonInstanceOf(const ObjectRef& object);

// Arguments of a late-bound call, converted while the GIL is held.
std::vector<Variant> ArgsOf(const py::args& args);

}  // namespace dadaz::python

#endif  // DADAZ_PYTHON_OBJECTS_H_
