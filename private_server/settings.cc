#include "private_server/settings.h"

#include <chrono>
#include <cstdlib>

namespace dadaz::private_server {

PrivateServerSettings SettingsFromEnvironment() {
  PrivateServerSettings settings;
  if (const char* path = std::getenv(kDatabaseVariable); path != nullptr) settings.Database = path;
  return settings;
}

double Now(const PrivateServerSettings& settings) {
  if (settings.Clock) return settings.Clock();
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace dadaz::private_server
