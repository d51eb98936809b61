#include "embedded.h"

#include "bindings.h"

namespace dadaz::python {

py::module_ ImportEmbeddedDadaz(const std::string& packageRoot) {
  py::module_ sys = py::module_::import("sys");
  py::dict modules = sys.attr("modules");
  if (!modules.contains("dadaz._dadaz")) {
    static PyModuleDef definition{};
    py::module_ extension = py::module_::create_extension_module("dadaz._dadaz", nullptr, &definition);
    DefineModule(extension);
    modules["dadaz._dadaz"] = extension;
  }
  // The package of the program's own build comes first where it exists (a program run from its
  // build tree); an installed program finds the installed package on the interpreter's path.
  if (!packageRoot.empty()) {
    py::object exists = py::module_::import("os.path").attr("isfile");
    if (exists(packageRoot + "/dadaz/__init__.py").cast<bool>()) sys.attr("path").attr("insert")(0, packageRoot);
  }
  return py::module_::import("dadaz");
}

}  // namespace dadaz::python
