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
// every connection comes from the balancer, so per-client limits keyed on the address would be
// shared by every client of the site; a trusted balancer tells the client's address in the
// x-forwarded-for header it appends, and the client's verified certificate identity in the
// dadaz-client-identity header. The headers of any other peer are ignored, since a client can
// send its own. A balancer is trusted by what it proves: the identity of its TLS client
// certificate, verified by the host. An address or network entry trusts every process that can
// connect from there, so it is meant only for plain setups where the balancer and the hosts share
// one machine and nothing else runs there.
class TrustedProxies {
 public:
  TrustedProxies() = default;
  // Each one an address ("127.0.0.1", "::1"), a network in CIDR form ("10.0.0.0/8", "fd00::/8"),
  // or a certificate identity (a name that begins with a letter and holds no ':', '/' or ',',
  // such as "dadaz-balancer"); throws std::invalid_argument naming the first that is none.
  explicit TrustedProxies(const std::vector<std::string>& entries);

  // Why text is not an address, a network or an identity, or "" when it is one (for option checks).
  static std::string Problem(std::string_view text);

  bool Empty() const { return m_Networks.empty() && m_Identities.empty(); }
  // Whether an entry names a certificate identity (the host must then verify client certificates).
  bool TrustsIdentities() const { return !m_Identities.empty(); }

  // Whether the peer is one of the balancers: its verified certificate identity (empty: none) is
  // one of the trusted identities, or gRPC's peer text ("ipv4:10.0.0.2:41230",
  // "ipv6:[::1]:41230") is in a trusted network.
  bool Trusts(std::string_view transportPeer, std::string_view verifiedIdentity = {}) const;

  // The caller's address in gRPC's peer form: the transport peer, unless that is a trusted
  // balancer and the right-most entry of its x-forwarded-for headers (the one it appended; the
  // entries before it are whatever the client sent) is an address. That address is then given
  // as "ipv4:ADDR:0" or "ipv6:[ADDR]:0": the header carries no port, and port 0 says none is
  // known. forwardedFor holds the header's values in the order received.
  std::string ClientPeer(std::string_view transportPeer, const std::vector<std::string_view>& forwardedFor) const;
  std::string ClientPeer(std::string_view transportPeer, std::string_view verifiedIdentity,
                         const std::vector<std::string_view>& forwardedFor) const;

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

  static bool IsIdentity(std::string_view text);

  std::vector<Network> m_Networks;
  std::vector<std::string> m_Identities;
};

}  // namespace dadaz::appserver

#endif  // DADAZ_APPSERVER_TRUSTED_PROXIES_H_
