/*
 * Derives the routing key from a session's GUID text. SessionRoutingKey tries its argument, then
 * the thread's shared session, then a value kept for the whole process; the first usable one goes
 * through RoutingKeyOf, so callers get a hash and not the text itself.
 */
#include "dadaz/remote/routing_key.h"

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <optional>
#include <random>

#include "dadaz/common/error_info.h"
#include "dadaz/services/guid_text.h"
#include "dadaz/services/host.h"
#include "dadaz/services/shared_services.h"

namespace dadaz::remote {

namespace {

// text as a header value, when it is one: 1 to 128 printable ASCII characters.
std::optional<std::string> HeaderValue(const String& text) {
  if (text.empty() || text.size() > 128) return std::nullopt;
  std::string value;
  value.reserve(text.size());
  for (char16_t c : text) {
    // A space (0x20) fails too, so such a text falls through to the next source.
    if (c < 0x21 || c > 0x7E) return std::nullopt;
    value.push_back(static_cast<char>(c));
  }
  return value;
}

}  // namespace

std::string RoutingKeyOf(const std::string& guidText) {
  static constexpr char kDomain[] = "dadaz-route";  // with its zero byte
  // The explicit size keeps the terminating zero, 12 bytes in all; without it every key would
  // change.
  std::string input(kDomain, sizeof kDomain);
  input += guidText;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(input.data(), input.size(), digest, &size, EVP_sha256(), nullptr) != 1 || size < 16) {
    throw ErrorInfo(err::kInternal, u"DADAz.Remote", u"SHA-256 is not available to hash the routing key");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  key.reserve(32);
  // High nibble first: 0xA7 gives "a7", so 16 bytes make 32 digits.
  for (int i = 0; i < 16; ++i) {
    key.push_back(kHex[digest[i] >> 4]);
    key.push_back(kHex[digest[i] & 0xF]);
  }
  return key;
}

std::string SessionRoutingKey(const String& sessionGuid) {
  if (auto key = HeaderValue(sessionGuid)) return RoutingKeyOf(*key);
  const Variant session = SharedServices::Instance().GetSessionValue(DefaultSessionHandle, u"UserGuid");
  // An array reports its element type, hence the second test.
  if (session.Type() == VarType::String && !session.IsArray()) {
    if (auto key = HeaderValue(session.AsString())) return RoutingKeyOf(*key);
  }
  // Initialised once, even when threads race, so they all share one key.
  static const std::string process = [] {
    std::array<uint8_t, 16> guid{};
    if (!CurrentHost().NewGuid(guid)) {
      std::random_device random;
      for (uint8_t& b : guid) b = static_cast<uint8_t>(random());
    }
    return RoutingKeyOf(ToUtf8(detail::GuidText(guid)));
  }();
  return process;
}

}  // namespace dadaz::remote
