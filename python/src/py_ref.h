#ifndef DADAZ_PYTHON_PY_REF_H_
#define DADAZ_PYTHON_PY_REF_H_

#include <pybind11/pybind11.h>

namespace dadaz::python {

namespace py = pybind11;

// A strong reference to a Python object held by a C++ object that may be destroyed on any thread,
// with or without the GIL: the release takes the GIL itself. Once the interpreter has shut down
// the reference is left as it is (there is nothing left to release it to).
class PyRef {
 public:
  PyRef() = default;
  explicit PyRef(py::object object) : m_Object(object.release().ptr()) {}
  PyRef(const PyRef&) = delete;
  PyRef& operator=(const PyRef&) = delete;
  ~PyRef() {
    if (m_Object == nullptr || !Py_IsInitialized() || _Py_IsFinalizing()) return;
    const py::gil_scoped_acquire gil;
    Py_DECREF(m_Object);
  }
  // A new reference; call with the GIL held.
  py::object Get() const { return py::reinterpret_borrow<py::object>(m_Object); }

 private:
  PyObject* m_Object = nullptr;
};

}  // namespace dadaz::python

#endif  // DADAZ_PYTHON_PY_REF_H_
