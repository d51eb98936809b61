// Password hashes with libsodium's crypto_pwhash_str (Argon2id).
#include "private_server/password.h"

#include <sodium.h>

#include "dadaz/common/error_info.h"
#include "private_server/errors.h"

namespace dadaz::private_server {

namespace {

// sodium_init is thread-safe and idempotent; it fails only when the system cannot give randomness.
void StartSodium() {
  // sodium_init returns 1 when it has run before, so only a negative result is a failure.
  if (sodium_init() < 0) {
    throw ErrorInfo(kErrStorage, u"PrivateServer.Password", u"libsodium cannot start (no random source)");
  }
}

}  // namespace

PasswordLimits PasswordLimits::Interactive() {
  return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

PasswordLimits PasswordLimits::Minimum() { return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN}; }

std::string HashPassword(std::string_view password, const PasswordLimits& limits) {
  StartSodium();
  // crypto_pwhash_STRBYTES includes the terminator, and the result is zero-terminated, so the
  // string built from it ends at the hash's last character.
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, password.data(), password.size(), limits.OpsLimit, limits.MemLimit) != 0) {
    throw ErrorInfo(kErrStorage, u"PrivateServer.Password", u"the password hash could not be computed (out of memory)");
  }
  return std::string(out);
}

bool VerifyPassword(std::string_view password, const std::string& hash) {
  StartSodium();
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

bool NeedsRehash(const std::string& hash, const PasswordLimits& limits) {
  StartSodium();
  // libsodium answers 1 for other limits and -1 for a string that is no valid hash; both count as
  // needing a new hash.
  return crypto_pwhash_str_needs_rehash(hash.c_str(), limits.OpsLimit, limits.MemLimit) != 0;
}

std::string RandomSecret(size_t bytes) {
  StartSodium();
  std::string raw(bytes, '\0');
  randombytes_buf(raw.data(), raw.size());
  // Two digits per byte plus the terminator that sodium_bin2hex writes: 16 bytes need 33
  // characters, and 32 are returned.
  std::string hex(bytes * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
  hex.pop_back();  // the terminator
  Wipe(raw);
  return hex;
}

void Wipe(std::string& secret) {
  // Overwriting must come before clear(), which sets the size to 0. Unlike a plain memset,
  // sodium_memzero is not optimised away.
  if (!secret.empty()) sodium_memzero(secret.data(), secret.size());
  secret.clear();
}

}  // namespace dadaz::private_server
