#include "objects.h"

#include <utility>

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

// What a dadaz.Object holds once its with block released it: a late-bound call raises error 91
// (object variable not set) naming the class it was.
class ReleasedObject final : public Object {
 public:
  explicit ReleasedObject(String className) : m_ClassName(std::move(className)) {}
  String ClassName() const override { return m_ClassName; }
  Variant Invoke(const String& member, CallKind, std::vector<Variant>&) override {
    throw ErrorInfo(91, u"dadaz.Object",
                    u"the " + m_ClassName + u" object was released at the end of its with block (" + member + u")");
  }

 private:
  String m_ClassName;
};

// Drops the Python wrapper's reference to its object, which a server object's host then
// releases, and leaves a ReleasedObject in its place. Only a plain dadaz.Object (a server object,
// a gateway or a proxy) is released: a Pack, Cursor or Client wrapper keeps its object. Swaps the
// wrapper's holder and its registration together, so that pybind11 never finds the old address
// again for a new object that reuses it.
void Release(py::handle self) {
  auto* tinfo = py::detail::get_type_info(typeid(Object));
  if (tinfo == nullptr || Py_TYPE(self.ptr()) != tinfo->type) return;
  auto* inst = reinterpret_cast<py::detail::instance*>(self.ptr());
  py::detail::value_and_holder v_h = inst->get_value_and_holder(tinfo);
  if (!v_h.holder_constructed()) return;
  auto& holder = v_h.holder<ObjectRef>();
  if (!holder || dynamic_cast<ReleasedObject*>(holder.get()) != nullptr) return;
  ObjectRef released = std::make_shared<ReleasedObject>(holder->ClassName());
  py::detail::deregister_instance(inst, v_h.value_ptr(), tinfo);
  ObjectRef old = std::exchange(holder, released);
  v_h.value_ptr() = released.get();
  py::detail::register_instance(inst, v_h.value_ptr(), tinfo);
  const py::gil_scoped_release unlocked;  // a remote release or a Python object's end may wait
  old.reset();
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
      .def("ClassName", &Object::ClassName, "The object's class name (\"Orders\", \"Pack\", ...)")
      .def(
          "__getattr__",
          [](const ObjectRef& self, const std::string& name) -> py::object {
            if (name.empty() || name[0] == '_') throw py::attribute_error(name);
            return py::cast(Member{self, FromUtf8(name)});
          },
          "The member name as a callable: obj.Quote(x) calls the method Quote (or gets the property)")
      .def(
          "__setattr__",
          [](py::object self, const std::string& name, py::handle value) {
            if (name.empty() || name[0] == '_') throw py::attribute_error("dadaz objects take no attribute " + name);
            std::vector<Variant> args{ToVariant(value)};
            Call(self.cast<ObjectRef>(), FromUtf8(name), CallKind::PropertyLet, std::move(args));
          },
          "obj.Name = value lets the property Name")
      .def(
          "__getitem__",
          [](const ObjectRef& self, const String& name) { return Call(self, name, CallKind::PropertyGet, {}); },
          "obj[\"Name\"] gets the property Name")
      .def(
          "__setitem__",
          [](const ObjectRef& self, const String& name, const Variant& value) {
            Call(self, name, CallKind::PropertyLet, {value});
          },
          "obj[\"Name\"] = value lets the property Name")
      .def(
          "invoke",
          [](const ObjectRef& self, const String& member, int kind, py::args args) {
            return Call(self, member, KindOf(kind), ArgsOf(args));
          },
          py::arg("member"), py::arg("kind"), "A late-bound call of member as CallKind kind")
      .def(
          "__repr__",
          [](const ObjectRef& self) {
            const bool released = dynamic_cast<const ReleasedObject*>(self.get()) != nullptr;
            return "<dadaz.Object " + ToUtf8(self->ClassName()) + (released ? ", released>" : ">");
          },
          "The class name, and whether a with block released the object")
      .def(
          "__enter__", [](py::object self) { return self; }, "Returns the object itself")
      .def(
          "__exit__",
          [](py::object self, py::args) {
            Release(self);
            return false;
          },
          "Releases a server object (on its host too); later calls raise error 91");
  m.def(
      "_release", [](py::handle object) { Release(object); },
      "Releases a server object as the end of its with block does");

  py::class_<Member>(m, "_Member")
      .def("__call__", [](const Member& self,
                          py::args args) { return Call(self.Target, self.Name, CallKind::Method, ArgsOf(args)); })
      .def("__repr__", [](const Member& self) {
        return "<member " + ToUtf8(self.Name) + " of " + ToUtf8(self.Target->ClassName()) + ">";
      });

  m.def(
      "create_object",
      [](const String& progId, const String& serverName) {
        const py::gil_scoped_release release;
        return CreateObject(progId, serverName);
      },
      py::arg("prog_id"), py::arg("server_name") = String(),
      "Creates an object of a registered class by ProgID (error 429 for an unknown one)");
  m.def(
      "call_by_name",
      [](const ObjectRef& object, const String& member, int kind, py::args args) {
        if (!object) throw py::value_error("call_by_name needs an object, not Nothing");
        return Call(object, member, KindOf(kind), ArgsOf(args));
      },
      py::arg("object"), py::arg("member"), py::arg("kind"),
      "A late-bound call of member of object as CallKind kind, with args; returns its result.\n\n"
      "Raises:\n    dadaz.Error: the call failed (438 for a member the object lacks).");
  m.def(
      "TypeName", [](const Variant& value) { return TypeName(value); }, py::arg("value"),
      "The library's type name of a value as it crosses (\"Long\", \"String\", \"Currency\", \"Variant()\", ...)");
}

}  // namespace dadaz::python
