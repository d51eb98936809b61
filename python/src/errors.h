#ifndef DADAZ_PYTHON_ERRORS_H_
#define DADAZ_PYTHON_ERRORS_H_

#include <pybind11/pybind11.h>

#include "dadaz/common/error_info.h"

namespace dadaz::python {

namespace py = pybind11;

// The dadaz.Error instance of an ErrorInfo (of the subclass its number belongs to): number,
// source, description and line.
py::object ErrorObject(const ErrorInfo& error);
// The error numbers of the library and the transport as module constants (ErrParamNotFound,
// ErrRemoteUnreachable, ...), unsigned as dadaz.Error.number holds them.
void BindErrorNumbers(py::module_& m);
// Raises an ErrorInfo in Python as dadaz.Error (every library call goes through this).
void RegisterErrorTranslator();

// The Python exception in flight as an ErrorInfo, and clears it: a dadaz.Error keeps its four
// fields; any other exception becomes error 51 with source `source` and the description
// "TypeName: message", as the library reports a foreign exception. Call with the GIL held.
ErrorInfo ErrorFromPython(py::error_already_set& error, const String& source);

// An ErrorInfo for a dadaz.Error instance.
ErrorInfo ErrorFromObject(py::handle error);

}  // namespace dadaz::python

#endif  // DADAZ_PYTHON_ERRORS_H_
