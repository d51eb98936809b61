// Loads the private server plugin as an application server does and checks that it refuses to
// register without a database or with one it cannot open, and that its class then lands in this
// program's class registry. Exit status 0 when it does.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "dadaz/services/class_registry.h"

int main(int argc, char** argv) {
  unsetenv("DADAZ_PRIVATE_DB");  // the refusal below needs a process without a database setting
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PLUGIN.so DATABASE\n", argv[0]);
    return 2;
  }
  void* plugin = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (plugin == nullptr) {
    std::fprintf(stderr, "dlopen: %s\n", dlerror());
    return 1;
  }
  using Register = int (*)(const char*);
  auto entry = reinterpret_cast<Register>(dlsym(plugin, "dadaz_private_server_register"));
  if (entry == nullptr) {
    std::fprintf(stderr, "dlsym: %s\n", dlerror());
    return 1;
  }
  // The entry point of dadaz-appserver's plugins takes the database from the environment.
  auto appserverEntry = reinterpret_cast<int (*)()>(dlsym(plugin, "dadaz_appserver_register"));
  if (appserverEntry == nullptr || appserverEntry() != 1) {
    std::fprintf(stderr, "the application server's entry point is missing or did not refuse\n");
    return 1;
  }
  if (entry(nullptr) != 1) {  // no database named anywhere: refused
    std::fprintf(stderr, "registration without a database was not refused\n");
    return 1;
  }
  if (entry("/nonexistent/private.db") != 2 || dadaz::IsClassRegistered(u"ovraserver.privateserver")) {
    std::fprintf(stderr, "registration with a database that cannot be opened was not refused\n");
    return 1;
  }
  if (entry(argv[2]) != 0 || !dadaz::IsClassRegistered(u"ovraserver.privateserver")) {
    std::fprintf(stderr, "the class was not registered in the host's registry\n");
    return 1;
  }
  // The object is created by the host's registry from the plugin's factory; the plugin stays
  // loaded for the life of the process, as its factory lives in it.
  auto server = dadaz::CreateObject(u"OVRAServer.PrivateServer");
  if (!server || server->ClassName() != u"PrivateServer") return 1;
  std::puts("plugin ok");
  return 0;
}
