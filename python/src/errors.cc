/*
 * Carries errors across the border between C++ and Python in both directions. On the way out, the
 * registered translator catches an ErrorInfo, has ErrorObject build the Python instance and raises
 * it. On the way in, ErrorFromPython turns a caught exception into an ErrorInfo, through
 * ErrorFromObject when it is a dadaz.Error. Both ways look up classes with Types(), which throws
 * until the package has registered them.
 */
#include "errors.h"

#include "dadaz/client/client.h"
#include "dadaz/cursor/cursor.h"
#include "dadaz/packet/pack.h"
#include "dadaz/remote/remote_errors.h"
#include "py_types.h"
#include "values.h"

namespace dadaz::python {

py::object ErrorObject(const ErrorInfo& error) {
  return py::reinterpret_borrow<py::object>(Types().ErrorOf)(error.Number(), FromString(error.Source()),
                                                             FromString(error.Description()), error.Line());
}

void BindErrorNumbers(py::module_& m) {
  // Python compares error numbers as the unsigned 32-bit values the library documents.
  auto number = [&m](const char* name, int32_t value) { m.attr(name) = static_cast<uint32_t>(value); };
  number("ErrInvalidCall", err::kInvalidCall);
  number("ErrOverflow", err::kOverflow);
  number("ErrOutOfMemory", err::kOutOfMemory);
  number("ErrSubscript", err::kSubscript);
  number("ErrTypeMismatch", err::kTypeMismatch);
  number("ErrInternal", err::kInternal);
  number("ErrInvalidNull", err::kInvalidNull);
  number("ErrCantCreate", err::kCantCreate);
  number("ErrNotSupported", err::kNotSupported);
  number("ErrArgNotOptional", err::kArgNotOptional);
  number("ErrWrongArgCount", err::kWrongArgCount);
  number("ErrParamNotFound", ErrParamNotFound);
  number("ErrInvalidInParam", ErrInvalidInParam);
  number("ErrCodeUndefined", ErrCodeUndefined);
  number("ErrFromServer", ErrFromServer);
  number("ErrCursorDeclare", ErrCursorDeclare);
  number("ErrCursorValue", ErrCursorValue);
  number("ErrCursorNoColumns", ErrCursorNoColumns);
  number("ErrRemoteUnreachable", remote::ErrRemoteUnreachable);
  number("ErrRemoteDeadline", remote::ErrRemoteDeadline);
  number("ErrRemoteObjectGone", remote::ErrRemoteObjectGone);
  number("ErrRemoteTooLarge", remote::ErrRemoteTooLarge);
  number("ErrRemoteNoObject", remote::ErrRemoteNoObject);
  number("ErrRemoteBadMessage", remote::ErrRemoteBadMessage);
  number("ErrRemoteNotTransferable", remote::ErrRemoteNotTransferable);
  number("ErrRemoteBadHostString", remote::ErrRemoteBadHostString);
  number("ErrRemoteTransport", remote::ErrRemoteTransport);
  number("ErrRemoteHostFull", remote::ErrRemoteHostFull);
}

void RegisterErrorTranslator() {
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      // Rethrowing is how the type is tested: anything but an ErrorInfo leaves this lambda, and
      // pybind11 offers it to the next translator.
      if (p) std::rethrow_exception(p);
    } catch (const ErrorInfo& e) {
      py::object error = ErrorObject(e);
      // The class is read from the instance, so Python raises the very subclass that ErrorOf
      // picked.
      PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    }
  });
}

namespace {
// Goes through long long because the Python side holds numbers unsigned: 4294967295 would not fit
// a cast to int32_t.
int32_t Int32Of(py::handle value) { return ErrorNumber(value.cast<long long>()); }
}  // namespace

ErrorInfo ErrorFromObject(py::handle error) {
  return ErrorInfo(Int32Of(error.attr("number")), ToString(py::str(error.attr("source"))),
                   ToString(py::str(error.attr("description"))), Int32Of(error.attr("line")));
}

ErrorInfo ErrorFromPython(py::error_already_set& error, const String& source) {
  try {
    // A subclass of dadaz.Error matches too; it keeps its own source, and the source argument goes
    // unused.
    if (error.matches(Types().Error)) return ErrorFromObject(error.value());
    const std::string type = py::str(error.type().attr("__name__")).cast<std::string>();
    String description = FromUtf8(type);
    const py::str message(error.value());
    // ValueError("bad") gives "ValueError: bad"; an exception without text gives its type name
    // alone.
    if (py::len(message) != 0) description += u": " + ToString(message);
    return ErrorInfo(err::kInternal, source, description);
  } catch (py::error_already_set& inner) {
    // The exception object itself could not be read: report that much.
    inner.restore();
    // restore() made the inner exception the interpreter's current error, so it is cleared here to
    // leave none pending behind the returned ErrorInfo.
    PyErr_Clear();
    return ErrorInfo(err::kInternal, source, u"a Python exception that cannot be shown");
  }
}

}  // namespace dadaz::python
