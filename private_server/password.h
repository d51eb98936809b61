#ifndef PRIVATE_SERVER_PASSWORD_H_
#define PRIVATE_SERVER_PASSWORD_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dadaz::private_server {

// Cost of an Argon2id password hash. Verification takes the cost recorded in the stored hash; the
// limits here decide the cost of new hashes (and of the stand-in check for an unknown user id).
struct PasswordLimits {
  uint64_t OpsLimit;
  size_t MemLimit;

  // libsodium's interactive limits: the default for on-line log-ons.
  static PasswordLimits Interactive();
  // libsodium's minimum limits: only for tests, where hashing speed matters more than strength.
  static PasswordLimits Minimum();
  bool operator==(const PasswordLimits&) const = default;
};

// The longest password accepted by administration, in bytes of UTF-8.
inline constexpr size_t kMaxPasswordBytes = 4096;

// An Argon2id hash string of password ("$argon2id$v=19$m=...,t=...,p=1$salt$hash") with a random
// salt. Raises kErrStorage when libsodium cannot start or runs out of memory.
std::string HashPassword(std::string_view password, const PasswordLimits& limits);

// Whether password matches the stored hash string. A malformed hash matches nothing.
bool VerifyPassword(std::string_view password, const std::string& hash);

// Whether a stored hash was made with limits other than these, so that it should be replaced.
bool NeedsRehash(const std::string& hash, const PasswordLimits& limits);

// bytes random bytes from the system's source, as lower-case hexadecimal text.
std::string RandomSecret(size_t bytes);

// Overwrites the bytes of a text that held a password.
void Wipe(std::string& secret);

}  // namespace dadaz::private_server

#endif  // PRIVATE_SERVER_PASSWORD_H_
