#ifndef PRIVATE_SERVER_SETTINGS_H_
#define PRIVATE_SERVER_SETTINGS_H_

#include <functional>
#include <string>

#include "private_server/backoff.h"
#include "private_server/password.h"

namespace dadaz::private_server {

// The environment variable that names the database file of a server started without settings
// (the plugin of an application server).
inline constexpr const char* kDatabaseVariable = "DADAZ_PRIVATE_DB";

// What the reference private server needs to run.
struct PrivateServerSettings {
  // The SQLite database file, made with `dadaz user add`. The server never creates it: a missing
  // file fails every call with kErrStorage instead of answering from an empty database.
  std::string Database;
  // Cost of hashes the server writes (a stored hash made with other limits is replaced at the
  // next successful log-on) and of the stand-in check for unknown user ids.
  PasswordLimits Limits = PasswordLimits::Interactive();
  BackoffPolicy Backoff;
  // How long a successful log-on lets its session ask for rights, in seconds.
  double SessionLifetime = 12 * 3600.0;
  // Seconds since 1970-01-01 UTC; tests replace it to step through the back-off.
  std::function<double()> Clock;
};

// Settings for Database = $DADAZ_PRIVATE_DB; Database stays empty when the variable is not set.
PrivateServerSettings SettingsFromEnvironment();

// The current time of the settings' clock (the system clock when none is set).
double Now(const PrivateServerSettings& settings);

}  // namespace dadaz::private_server

#endif  // PRIVATE_SERVER_SETTINGS_H_
