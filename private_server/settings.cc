/*
 * Reads the server's settings from the environment and derives the current time and the number of
 * simultaneous password checks from them.
 */
#include "private_server/settings.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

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

size_t PasswordCheckPlaces(const PrivateServerSettings& settings) {
  if (settings.MaxPasswordChecks != 0) return settings.MaxPasswordChecks;
  // hardware_concurrency may return 0, and clamp needs an upper bound of at least 1.
  const size_t cores = std::max<size_t>(1, std::thread::hardware_concurrency());
  const size_t each = std::max<size_t>(1, settings.Limits.MemLimit);
  // Room for three checks on eight cores gives 3; room for none still gives 1.
  return std::clamp<size_t>(settings.MemoryBudget / each, 1, cores);
}

}  // namespace dadaz::private_server
