#ifndef DADAZ_APPSERVER_PLUGIN_API_H_
#define DADAZ_APPSERVER_PLUGIN_API_H_

// What a plugin of dadaz-appserver exports: one C function that registers the plugin's server
// object classes with dadaz::RegisterClass and returns 0, or another number when it cannot
// (the host then refuses to start). A plugin is a shared library built against the dadaz headers
// and linked without a copy of dadaz of its own: it uses the host's, so that its classes land in
// the host's class registry. Write
//
//   DADAZ_APPSERVER_PLUGIN {
//     dadaz::RegisterClass(u"Sales.Orders", [] { return std::make_shared<Orders>(); });
//     return 0;
//   }
//
// The function runs once, on the host's main thread, before the host takes calls.
#define DADAZ_APPSERVER_PLUGIN_ENTRY "dadaz_appserver_register"
#define DADAZ_APPSERVER_PLUGIN \
  extern "C" __attribute__((visibility("default"))) int dadaz_appserver_register(void)

#endif  // DADAZ_APPSERVER_PLUGIN_API_H_
