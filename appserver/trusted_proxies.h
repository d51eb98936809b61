#ifndef DADAZ_APPSERVER_TRUSTED_PROXIES_H_
#define DADAZ_APPSERVER_TRUSTED_PROXIES_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dadaz::appserver {

// The balancers a host believes when they name the client they forward for. Behind a balancer
// every connection comes from the balancer's address, so per-client limits keyed on the address
// would be shared by every client of the site; a trusted balancer tells the client's address in
// the x-forwarded-for header it appends. The header of any other peer is ignored, since a client
// can send one of its own.
class TrustedProxies {
 public:
  TrustedProxies() = default;
  // Each one an address ("127.0.0.1", "::1") or a network in CIDR form ("10.0.0.0/8",
  // "fd00::/8"); throws std::invalid_argument naming the first that is neither.
  explicit TrustedProxies(const std::vector<std::string>& networks);

  // Why text is not an address or a network, or "" when it is one (for option checks).
  static std::string Problem(std::string_view text);

  bool Empty() const { return m_Networks.empty(); }

  // Whether gRPC's peer text ("ipv4:10.0.0.2:41230", "ipv6:[::1]:41230") is one of the balancers.
  bool Trusts(std::string_view transportPeer) const;

  // The caller's address in gRPC's peer form: the transport peer, unless that is a trusted
  // balancer and the right-most entry of its x-forwarded-for headers (the one it appended; the
  // entries before it are whatever the client sent) is an address. That address is then given
  // as "ipv4:ADDR:0" or "ipv6:[ADDR]:0": the header carries no port, and port 0 says none is
  // known. forwardedFor holds the header's values in the order received.
  std::string ClientPeer(std::string_view transportPeer, const std::vector<std::string_view>& forwardedFor) const;

 private:
  // IPv4 addresses are kept as IPv4-mapped IPv6 addresses, so that a host listening on [::]
  // (which sees "ipv6:[::ffff:127.0.0.1]") matches "127.0.0.1" too.
  using Address = std::array<uint8_t, 16>;
  struct Network {
    Address Base;
    int Bits;
  };
  static std::optional<Network> ParseNetwork(std::string_view text);
  static std::optional<Address> ParseAddress(std::string_view text);
  static std::optional<Address> TransportAddress(std::string_view peer);
  static std::string PeerText(const Address& address);

  std::vector<Network> m_Networks;
};

}  // namespace dadaz::appserver

#endif  // DADAZ_APPSERVER_TRUSTED_PROXIES_H_
