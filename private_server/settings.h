#ifndef PRIVATE_SERVER_SETTINGS_H_
#define PRIVATE_SERVER_SETTINGS_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "private_server/backoff.h"
#include "private_server/password.h"

namespace dadaz::private_server {

// The environment variable that names the database of a server started without settings (the
// plugin of an application server).
inline constexpr const char* kDatabaseVariable = "DADAZ_PRIVATE_DB";

// What the reference private server needs to run.
struct PrivateServerSettings {
  // The database: a SQLite file made with `dadaz user init` or `dadaz user add`, or a
  // "postgresql://" URI. The server never creates it: registration fails with kErrStorage when it
  // cannot be opened, rather than answering from an empty database.
  std::string Database;
  // Cost of hashes the server writes (a stored hash made with other limits is replaced at the
  // next successful log-on) and of the stand-in check for unknown user ids.
  PasswordLimits Limits = PasswordLimits::Interactive();
  // The back-off per user id, and the one per calling peer (the verified client identity, else the
  // address without its port), which bounds how many ids one client may try.
  BackoffPolicy Backoff;
  BackoffPolicy PeerBackoff{.FreeAttempts = 30, .FirstDelay = 1.0, .MaxDelay = 900.0, .ForgetAfter = 3600};
  // Failure counts kept per table at most.
  int64_t MaxFailureRows = 100'000;
  // Password checks run at once: 0 chooses the number of cores, at most what MemoryBudget holds
  // at the memory cost of Limits. A log-on that finds every place taken waits up to BusyWait
  // seconds, then is refused with kErrServerBusy without being counted.
  size_t MaxPasswordChecks = 0;
  size_t MemoryBudget = size_t{1} << 30;
  double BusyWait = 5.0;
  // How long a successful log-on lets its session ask for rights, in seconds.
  double SessionLifetime = 12 * 3600.0;
  // Seconds since 1970-01-01 UTC; tests replace it to step through the back-off.
  std::function<double()> Clock;
  // Called at each password check, just before it, with the hash string the password is checked
  // against (the stand-in hash for an unknown user id): tests count the checks and see their cost.
  std::function<void(const std::string& hash)> OnPasswordCheck;
  // Where the server's own log lines go (one line each, no newline); standard error when empty.
  std::function<void(const std::string&)> Log;
};

// Settings for Database = $DADAZ_PRIVATE_DB; Database stays empty when the variable is not set.
PrivateServerSettings SettingsFromEnvironment();

// The current time of the settings' clock (the system clock when none is set).
double Now(const PrivateServerSettings& settings);

// The number of password checks that may run at once under these settings (at least 1).
size_t PasswordCheckPlaces(const PrivateServerSettings& settings);

}  // namespace dadaz::private_server

#endif  // PRIVATE_SERVER_SETTINGS_H_
