#include <memory>
#include <string>
#include <unordered_map>

#include "dadaz/common/text_case.h"
#include "dadaz/services/class_registry.h"
#include "dadaz/services/object.h"
#include "errors.h"
#include "objects.h"
#include "py_ref.h"
#include "values.h"

namespace dadaz::python {

namespace {

// A Python object serving late-bound calls: a call of member M runs the attribute of that name
// (compared case-insensitively); a callable attribute is called with the arguments, any other
// attribute is read (property get) or assigned (property let). Names that start with "_" are
// never reachable, so a caller cannot reach the object's internals. Arguments are passed by value.
// A Python exception becomes an ErrorInfo: a dadaz.Error with its four fields, any other with
// error 51 and the ProgID as its source.
class PyServerObject final : public Object {
 public:
  PyServerObject(py::object instance, String progId)
      : m_ClassName(ToString(py::str(py::type::handle_of(instance).attr("__name__")))),
        m_ProgId(std::move(progId)),
        m_Instance(std::move(instance)) {}

  String ClassName() const override { return m_ClassName; }
  py::object Instance() const { return m_Instance.Get(); }

  Variant Invoke(const String& member, CallKind kind, std::vector<Variant>& args) override {
    const py::gil_scoped_acquire gil;
    try {
      try {
        return Run(member, kind, args);
      } catch (py::builtin_exception& e) {
        e.set_error();
        throw py::error_already_set();
      }
    } catch (py::error_already_set& e) {
      throw ErrorFromPython(e, m_ProgId);
    }
  }

 private:
  Variant Run(const String& member, CallKind kind, std::vector<Variant>& args) {
    py::object instance = m_Instance.Get();
    const std::string name = Resolve(instance, member);
    if (kind == CallKind::PropertyLet) {
      if (args.size() != 1) throw PlatformError(err::kWrongArgCount);
      instance.attr(name.c_str()) = FromVariant(args[0]);
      return Variant();
    }
    py::object attribute = instance.attr(name.c_str());
    if (PyCallable_Check(attribute.ptr())) {
      py::tuple call(args.size());
      for (size_t i = 0; i < args.size(); ++i) PyTuple_SET_ITEM(call.ptr(), i, FromVariant(args[i]).release().ptr());
      return ToVariant(attribute(*call));
    }
    if (!args.empty()) throw PlatformError(err::kWrongArgCount);
    return ToVariant(attribute);
  }

  // The attribute name of member: the exact name, else the one public attribute that equals it
  // case-insensitively; 438 when there is none.
  std::string Resolve(py::handle instance, const String& member) {
    if (member.empty() || member[0] == u'_') throw PlatformError(err::kNotSupported);
    const String key = FoldCase(member);
    if (auto it = m_Names.find(key); it != m_Names.end()) return it->second;
    std::string found;
    const std::string exact = ToUtf8(member);
    if (PyObject_HasAttrString(instance.ptr(), exact.c_str())) {
      found = exact;
    } else {
      for (py::handle n : py::list(py::module_::import("builtins").attr("dir")(instance))) {
        const String candidate = ToString(n);
        if (!candidate.empty() && candidate[0] != u'_' && TextEquals(candidate, member)) {
          found = ToUtf8(candidate);
          break;
        }
      }
    }
    if (found.empty()) throw PlatformError(err::kNotSupported);
    m_Names.emplace(key, found);
    return found;
  }

  String m_ClassName;
  String m_ProgId;
  PyRef m_Instance;
  std::unordered_map<String, std::string> m_Names;  // FoldCase(member) -> attribute name
};

}  // namespace

py::object PythonInstanceOf(const ObjectRef& object) {
  if (const auto* served = dynamic_cast<const PyServerObject*>(object.get())) return served->Instance();
  return py::none();
}

void BindServerClasses(py::module_& m) {
  m.def(
      "register_class",
      [](const String& progId, py::object factory) {
        if (!PyCallable_Check(factory.ptr())) throw py::type_error("register_class needs a class or another callable");
        auto cls = std::make_shared<PyRef>(factory);
        RegisterClass(progId, [cls, progId]() -> ObjectRef {
          const py::gil_scoped_acquire gil;
          try {
            py::object instance = cls->Get()();
            if (instance.is_none()) return nullptr;
            if (py::isinstance<Object>(instance)) return instance.cast<ObjectRef>();
            return std::make_shared<PyServerObject>(std::move(instance), progId);
          } catch (py::error_already_set& e) {
            throw ErrorFromPython(e, progId);
          }
        });
      },
      py::arg("prog_id"), py::arg("cls"),
      "Registers a Python class (or factory) as the server object class of prog_id");
  m.def("unregister_class", &UnregisterClass, py::arg("prog_id"),
        "Removes the class of prog_id from the registry; objects already created stay");
  m.def("is_class_registered", &IsClassRegistered, py::arg("prog_id"),
        "Whether a class is registered for prog_id in this process");
}

}  // namespace dadaz::python
