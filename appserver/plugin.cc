#include "appserver/plugin.h"

#include <dlfcn.h>

#include <stdexcept>

#include "dadaz/appserver/plugin_api.h"

namespace dadaz::appserver {

void LoadPlugin(const std::string& path) {
  // RTLD_NOW: a plugin with a symbol the host lacks fails here, not in the middle of a call.
  void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = ::dlerror();
    throw std::runtime_error("cannot load the plugin " + path + ": " + (why ? why : "unknown error"));
  }
  using Entry = int (*)();
  auto entry = reinterpret_cast<Entry>(::dlsym(library, DADAZ_APPSERVER_PLUGIN_ENTRY));
  if (entry == nullptr) {
    ::dlclose(library);
    throw std::runtime_error("the plugin " + path + " exports no function " DADAZ_APPSERVER_PLUGIN_ENTRY);
  }
  int result = 0;
  try {
    result = entry();
  } catch (const std::exception& e) {
    throw std::runtime_error("the plugin " + path + " failed to register its classes: " + e.what());
  }
  if (result != 0) {
    // The library stays loaded: its function may have registered some classes already.
    throw std::runtime_error("the plugin " + path + " failed to register its classes (" + std::to_string(result) + ")");
  }
}

}  // namespace dadaz::appserver
