/*
 * Sorts the trusted entries into networks and certificate identities, then decides whether a
 * forwarded address may replace the address of the connection. Every parsed address becomes 16
 * bytes, IPv4 in mapped form, so one prefix comparison serves both families. ClientPeer asks
 * Trusts before it looks at the header, and whatever fails to parse on the way leads back to the
 * unchanged transport peer text. The constructor fills both lists; the const methods just read
 * them.
 */
#include "appserver/trusted_proxies.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <stdexcept>

namespace dadaz::appserver {

namespace {

// The first 12 bytes of an IPv4-mapped IPv6 address; the four IPv4 bytes follow in network order.
constexpr std::array<uint8_t, 12> kMappedPrefix{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

bool IsMapped(const std::array<uint8_t, 16>& a) {
  return std::equal(kMappedPrefix.begin(), kMappedPrefix.end(), a.begin());
}

std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// Whether the first bits of a and b agree.
bool SamePrefix(const std::array<uint8_t, 16>& a, const std::array<uint8_t, 16>& b, int bits) {
  const size_t whole = static_cast<size_t>(bits / 8);
  if (!std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(whole), b.begin())) return false;
  const int rest = bits % 8;
  // This return must precede the indexing below: for a full 128-bit prefix whole is 16, one past
  // the last byte.
  if (rest == 0) return true;
  const auto mask = static_cast<uint8_t>(0xFF << (8 - rest));
  return (a[whole] & mask) == (b[whole] & mask);
}

}  // namespace

std::optional<TrustedProxies::Address> TrustedProxies::ParseAddress(std::string_view text) {
  // inet_pton reads a C string; the longest IPv6 text is 45 characters.
  if (text.empty() || text.size() > 45) return std::nullopt;
  const std::string z(text);
  Address a{};
  in_addr v4{};
  if (inet_pton(AF_INET, z.c_str(), &v4) == 1) {
    std::copy(kMappedPrefix.begin(), kMappedPrefix.end(), a.begin());
    std::memcpy(a.data() + 12, &v4, 4);
    return a;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, z.c_str(), &v6) == 1) {
    std::memcpy(a.data(), &v6, 16);
    return a;
  }
  return std::nullopt;
}

std::optional<TrustedProxies::Network> TrustedProxies::ParseNetwork(std::string_view text) {
  // Without a slash this is npos, so substr takes the whole text as the address and the prefix
  // keeps its full width.
  const size_t slash = text.find('/');
  const std::optional<Address> base = ParseAddress(text.substr(0, slash));
  if (!base) return std::nullopt;
  // A mapped address written with colons counts its prefix over all 128 bits, so dotted text alone
  // gets the width of 32.
  const bool v4 = IsMapped(*base) && text.substr(0, slash).find(':') == std::string_view::npos;
  const int width = v4 ? 32 : 128;
  int bits = width;
  if (slash != std::string_view::npos) {
    const std::string_view digits = text.substr(slash + 1);
    const char* end = digits.data() + digits.size();
    auto [p, ec] = std::from_chars(digits.data(), end, bits);
    // from_chars accepts a minus sign and stops at the first foreign character, hence the tests
    // for bits < 0 and p != end. The limit of three digits refuses padded forms such as "0008".
    if (digits.empty() || digits.size() > 3 || ec != std::errc() || p != end || bits < 0 || bits > width)
      return std::nullopt;
  }
  return Network{*base, v4 ? bits + 96 : bits};
}

bool TrustedProxies::IsIdentity(std::string_view text) {
  // A leading space already fails the letter test below; a trailing one has to be refused here,
  // since spaces inside a name are allowed.
  if (text.empty() || text.size() > 256 || text.back() == ' ') return false;
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (!letter(text.front())) return false;
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return c >= 0x20 && c <= 0x7E && c != ':' && c != '/' && c != ','; });
}

std::string TrustedProxies::Problem(std::string_view text) {
  if (ParseNetwork(text) || IsIdentity(text)) return {};
  return "not an IPv4 or IPv6 address, a network ADDRESS/BITS, nor a certificate identity (a name that begins "
         "with a letter, without ':', '/' or ','): " +
         std::string(text);
}

TrustedProxies::TrustedProxies(const std::vector<std::string>& entries) {
  for (const std::string& text : entries) {
    // No text is both kinds: IPv4 begins with a digit and IPv6 holds a colon, and an identity may
    // do neither.
    if (const std::optional<Network> network = ParseNetwork(text)) {
      m_Networks.push_back(*network);
    } else if (IsIdentity(text)) {
      m_Identities.push_back(text);
    } else {
      throw std::invalid_argument("--trusted-proxy: " + Problem(text));
    }
  }
}

std::optional<TrustedProxies::Address> TrustedProxies::TransportAddress(std::string_view peer) {
  if (peer.rfind("ipv4:", 0) == 0) {
    const size_t colon = peer.rfind(':');
    // Without a port the last colon is the one of "ipv4:" at index 4, and there is no address to
    // cut out before it.
    if (colon <= 4) return std::nullopt;
    return ParseAddress(peer.substr(5, colon - 5));
  }
  if (peer.rfind("ipv6:[", 0) == 0) {
    const size_t bracket = peer.find(']');
    if (bracket == std::string_view::npos) return std::nullopt;
    return ParseAddress(peer.substr(6, bracket - 6));
  }
  return std::nullopt;
}

std::string TrustedProxies::PeerText(const Address& a) {
  char text[INET6_ADDRSTRLEN] = {};
  if (IsMapped(a)) {
    inet_ntop(AF_INET, a.data() + 12, text, sizeof text);
    return std::string("ipv4:") + text + ":0";
  }
  inet_ntop(AF_INET6, a.data(), text, sizeof text);
  return std::string("ipv6:[") + text + "]:0";
}

bool TrustedProxies::Trusts(std::string_view transportPeer, std::string_view verifiedIdentity) const {
  // An empty identity means none was verified, so it skips the list. Identities match exactly,
  // case included, and a match needs no network entry.
  if (!verifiedIdentity.empty() &&
      std::find(m_Identities.begin(), m_Identities.end(), verifiedIdentity) != m_Identities.end()) {
    return true;
  }
  if (m_Networks.empty()) return false;
  const std::optional<Address> address = TransportAddress(transportPeer);
  if (!address) return false;
  return std::any_of(m_Networks.begin(), m_Networks.end(),
                     [&](const Network& n) { return SamePrefix(*address, n.Base, n.Bits); });
}

std::string TrustedProxies::ClientPeer(std::string_view transportPeer,
                                       const std::vector<std::string_view>& forwardedFor) const {
  return ClientPeer(transportPeer, {}, forwardedFor);
}

std::string TrustedProxies::ClientPeer(std::string_view transportPeer, std::string_view verifiedIdentity,
                                       const std::vector<std::string_view>& forwardedFor) const {
  if (forwardedFor.empty() || !Trusts(transportPeer, verifiedIdentity)) return std::string(transportPeer);
  // The balancer appends its own header (or its entry to the last one); only that entry is its.
  std::string_view last = forwardedFor.back();
  const size_t comma = last.rfind(',');
  if (comma != std::string_view::npos) last = last.substr(comma + 1);
  // Trim removes just spaces and tabs. A line break left in the entry makes the parse fail, and
  // the transport peer stands.
  const std::optional<Address> client = ParseAddress(Trim(last));
  if (!client) return std::string(transportPeer);
  // The address is printed anew from its bytes, so different spellings of one client give one
  // text: "2001:DB8:0::1" becomes "ipv6:[2001:db8::1]:0".
  return PeerText(*client);
}

}  // namespace dadaz::appserver
