/*
 * Gives Python late-bound access to dadaz objects. Attribute reads yield a small Member that waits
 * to be called, while assignments, indexing, invoke and call_by_name go straight to Call.
 * Arguments become Variants first, with the GIL held, and Call then releases it around the library
 * call.
 */
#include "objects.h"

#include "dadaz/common/convert.h"
#include "dadaz/services/class_registry.h"
#include "dadaz/services/object.h"
#include "values.h"

namespace dadaz::python {

namespace {

// A member of an object reached through an attribute: obj.Quote(...) calls it as a method (which
// also finds a property get of that name, as late binding does).
struct Member {
  // Owns a reference, so a stored obj.Quote still works after obj itself has gone.
  ObjectRef Target;
  String Name;
};

// The arguments must already be Variants, since no Python object may be touched here. The GIL is
// taken back when release is destroyed, before pybind11 converts the result or translates an
// exception.
Variant Call(const ObjectRef& target, const String& member, CallKind kind, std::vector<Variant> args) {
  const py::gil_scoped_release release;
  return CallByName(target, member, kind, std::move(args));
}

// The range is checked before the cast, so a 3 from Python raises ValueError and never becomes an
// undefined CallKind.
CallKind KindOf(int kind) {
  if (kind < 0 || kind > 2) throw py::value_error("a call kind is CallKind.Method, PropertyGet or PropertyLet");
  return static_cast<CallKind>(kind);
}

// Borrowed: the module holds the one instance (dadaz._dadaz.Missing, re-exported by the package)
// for as long as the interpreter runs.
PyObject* g_missing = nullptr;

}  // namespace

// Valid only once BindObjects has set g_missing.
py::object MissingObject() { return py::reinterpret_borrow<py::object>(g_missing); }

std::vector<Variant> ArgsOf(const py::args& args) {
  std::vector<Variant> out;
  out.reserve(args.size());
  for (py::handle a : args) out.push_back(ToVariant(a));
  return out;
}

void BindObjects(py::module_& m) {
  py::class_<MissingMarker>(m, "_MissingType", "The marker of an optional argument that was not passed")
      .def("__repr__", [](const MissingMarker&) { return "dadaz.Missing"; })
      .def("__bool__", [](const MissingMarker&) { return false; });
  m.attr("Missing") = py::cast(MissingMarker{});
  // The pointer adds no reference of its own; the module attribute set just above keeps the
  // instance alive.
  g_missing = m.attr("Missing").ptr();

  py::class_<Object, std::shared_ptr<Object>>(m, "Object", R"(A dadaz object reached by late binding.

Attributes are its members: ``obj.Quote(packet)`` calls the member Quote, ``obj.Name = v`` lets a
property, ``obj["Name"]`` gets one and ``obj["Name"] = v`` lets it. Member names compare
case-insensitively. The GIL is released while a call runs.)")
      .def("ClassName", &Object::ClassName)
      .def("__getattr__", [](const ObjectRef& self, const std::string& name) -> py::object {
        // Python looks up names such as __deepcopy__ on its own; AttributeError tells it they are
        // absent. Other names are not checked here, so an unknown member fails only when it is
        // called.
        if (name.empty() || name[0] == '_') throw py::attribute_error(name);
        return py::cast(Member{self, FromUtf8(name)});
      })
      .def("__setattr__", [](py::object self, const std::string& name, py::handle value) {
        if (name.empty() || name[0] == '_') throw py::attribute_error("dadaz objects take no attribute " + name);
        // Converted before Call gives up the GIL.
        std::vector<Variant> args{ToVariant(value)};
        Call(self.cast<ObjectRef>(), FromUtf8(name), CallKind::PropertyLet, std::move(args));
      })
      .def("__getitem__", [](const ObjectRef& self, const String& name) {
        return Call(self, name, CallKind::PropertyGet, {});
      })
      .def("__setitem__", [](const ObjectRef& self, const String& name, const Variant& value) {
        Call(self, name, CallKind::PropertyLet, {value});
      })
      .def("invoke", [](const ObjectRef& self, const String& member, int kind, py::args args) {
        return Call(self, member, KindOf(kind), ArgsOf(args));
      }, py::arg("member"), py::arg("kind"), "A late-bound call of member as CallKind kind")
      .def("__repr__", [](const ObjectRef& self) { return "<dadaz.Object " + ToUtf8(self->ClassName()) + ">"; });

  py::class_<Member>(m, "_Member")
      .def("__call__", [](const Member& self, py::args args) {
        return Call(self.Target, self.Name, CallKind::Method, ArgsOf(args));
      })
      .def("__repr__", [](const Member& self) {
        return "<member " + ToUtf8(self.Name) + " of " + ToUtf8(self.Target->ClassName()) + ">";
      });

  m.def("create_object", [](const String& progId, const String& serverName) {
    // Creation may run a factory given to register_class, which takes the GIL itself, possibly on
    // another thread.
    const py::gil_scoped_release release;
    return CreateObject(progId, serverName);
  }, py::arg("prog_id"), py::arg("server_name") = String(),
     "Creates an object of a registered class by ProgID (error 429 for an unknown one)");
  m.def("call_by_name", [](const ObjectRef& object, const String& member, int kind, py::args args) {
    // None arrives as a null ObjectRef, which must be stopped before the call.
    if (!object) throw py::value_error("call_by_name needs an object, not Nothing");
    return Call(object, member, KindOf(kind), ArgsOf(args));
  }, py::arg("object"), py::arg("member"), py::arg("kind"));
  m.def("TypeName", [](const Variant& value) { return TypeName(value); });
}

}  // namespace dadaz::python
