#ifndef DADAZ_APPSERVER_PLUGIN_H_
#define DADAZ_APPSERVER_PLUGIN_H_

#include <string>

namespace dadaz::appserver {

// Loads the shared library at path and runs its registration function
// (dadaz/appserver/plugin_api.h). The library stays loaded for the life of the process, as the
// objects of its classes run its code. Raises std::runtime_error naming the path and the cause
// when the library cannot be loaded, exports no registration function, or its function reports
// failure.
void LoadPlugin(const std::string& path);

}  // namespace dadaz::appserver

#endif  // DADAZ_APPSERVER_PLUGIN_H_
