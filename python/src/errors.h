#ifndef DADAZ_PYTHON_ERRORS_H_
#define DADAZ_PYTHON_ERRORS_H_

#include <pybind11/pybind11.h>

#include "dadaz/common/error_info.h"

namespace dadaz::python {

namespace py = pybind11;

// The dadaz.Error instance of an ErrorInfo: number, source, description and line.
py::object ErrorObject(const ErrorInfo& error);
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
