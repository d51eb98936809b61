// dadaz-appserver --plugin libdadaz_python.so: server object classes written in Python.
//
// The plugin starts an interpreter, imports the modules named by $DADAZ_PYTHON_MODULES (names
// separated by commas, found on $PYTHONPATH and the interpreter's path) and calls each module's
// register() function, which registers its classes with dadaz.register_class. A module without
// register() is imported for its side effects. Any failure (a module that cannot be imported, an
// exception in register()) is printed and refuses the start of the host.
#include <dlfcn.h>

#include <pybind11/embed.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dadaz/appserver/plugin_api.h"
#include "embedded.h"

namespace py = pybind11;

namespace {

std::vector<std::string> ModuleNames() {
  std::vector<std::string> names;
  const char* list = std::getenv("DADAZ_PYTHON_MODULES");
  std::string rest = list != nullptr ? list : "";
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find(',', start);
    if (end == std::string::npos) end = rest.size();
    std::string name = rest.substr(start, end - start);
    name.erase(0, name.find_first_not_of(" \t"));
    name.erase(name.find_last_not_of(" \t") + 1);
    if (!name.empty()) names.push_back(name);
    start = end + 1;
  }
  return names;
}

int RegisterModules() {
  const std::vector<std::string> names = ModuleNames();
  if (names.empty()) {
    std::fprintf(stderr, "dadaz python plugin: DADAZ_PYTHON_MODULES names no module\n");
    return 2;
  }
  // Extension modules that the Python code imports resolve the interpreter's symbols globally.
  if (::dlopen(DADAZ_PYTHON_LIBRARY, RTLD_NOW | RTLD_GLOBAL | RTLD_NOLOAD) == nullptr &&
      ::dlopen(DADAZ_PYTHON_LIBRARY, RTLD_NOW | RTLD_GLOBAL) == nullptr) {
    std::fprintf(stderr, "dadaz python plugin: cannot load %s\n", DADAZ_PYTHON_LIBRARY);
    return 3;
  }
  // The interpreter lives as long as the host: its objects serve calls until the process ends.
  py::initialize_interpreter(false);
  int result = 0;
  {
    py::gil_scoped_acquire gil;
    try {
      dadaz::python::ImportEmbeddedDadaz(DADAZ_PYTHON_BUILD_PACKAGE_ROOT);
      for (const std::string& name : names) {
        py::module_ module = py::module_::import(name.c_str());
        if (py::hasattr(module, "register")) module.attr("register")();
      }
    } catch (py::error_already_set& e) {
      std::fprintf(stderr, "dadaz python plugin: %s\n", e.what());
      result = 1;
    }
  }
  // Calls arrive on the host's threads: each takes the GIL while it runs Python code.
  PyEval_SaveThread();
  return result;
}

}  // namespace

DADAZ_APPSERVER_PLUGIN {
  return RegisterModules();
}
