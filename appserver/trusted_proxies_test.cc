/*
 * Exercises the trust decision through the public interface: which forwarded address is believed,
 * which entries are accepted, and how a certificate identity stands in for a network. The private
 * parsers are reached through ClientPeer and Problem, so a change to their accepted forms shows up
 * here as a different peer text or message. The tables give each case a name that is printed when
 * it fails.
 */
#include "appserver/trusted_proxies.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace dadaz::appserver {
namespace {

// One row of the table below: the configured entries, the connection's peer text, the header
// values in order, and the peer text that must result.
struct PeerCase {
  const char* Name;
  std::vector<std::string> Trusted;
  std::string Transport;
  // These views don't own their text; the rows fill them from string literals, which outlive the
  // table.
  std::vector<std::string_view> ForwardedFor;
  std::string Expected;
};

TEST(TrustedProxiesTest, ClientPeerBelievesOnlyTheEntryATrustedBalancerAppended) {
  const std::vector<PeerCase> cases = {
      {"trusted IPv4 balancer", {"127.0.0.1"}, "ipv4:127.0.0.1:40000", {"203.0.113.9"}, "ipv4:203.0.113.9:0"},
      {"trusted network", {"10.0.0.0/8"}, "ipv4:10.20.30.40:40000", {"198.51.100.7"}, "ipv4:198.51.100.7:0"},
      {"IPv6 client", {"127.0.0.1"}, "ipv4:127.0.0.1:40000", {"2001:DB8:0::1"}, "ipv6:[2001:db8::1]:0"},
      {"IPv6 balancer", {"::1"}, "ipv6:[::1]:40000", {"192.0.2.1"}, "ipv4:192.0.2.1:0"},
      {"mapped balancer address", {"127.0.0.0/8"}, "ipv6:[::ffff:127.0.0.2]:40000", {"192.0.2.1"}, "ipv4:192.0.2.1:0"},
      {"mapped client address", {"127.0.0.1"}, "ipv4:127.0.0.1:1", {"::ffff:192.0.2.1"}, "ipv4:192.0.2.1:0"},
      // What a client sent itself comes first; the balancer's entry is the last one.
      {"client's own header first",
       {"127.0.0.1"},
       "ipv4:127.0.0.1:40000",
       {"1.1.1.1", "192.0.2.5"},
       "ipv4:192.0.2.5:0"},
      {"client's own entries in one list",
       {"127.0.0.1"},
       "ipv4:127.0.0.1:40000",
       {"1.1.1.1, 2.2.2.2 ,\t192.0.2.5 "},
       "ipv4:192.0.2.5:0"},
      // A peer that is not a trusted balancer: the header is the client's own claim.
      {"no balancer trusted", {}, "ipv4:127.0.0.1:40000", {"192.0.2.5"}, "ipv4:127.0.0.1:40000"},
      {"peer outside the network", {"10.0.0.0/8"}, "ipv4:11.0.0.1:40000", {"192.0.2.5"}, "ipv4:11.0.0.1:40000"},
      {"prefix is bit-exact", {"10.0.0.0/9"}, "ipv4:10.128.0.1:40000", {"192.0.2.5"}, "ipv4:10.128.0.1:40000"},
      {"other address", {"127.0.0.1"}, "ipv4:127.0.0.2:40000", {"192.0.2.5"}, "ipv4:127.0.0.2:40000"},
      {"IPv6 peer, IPv4 trusted", {"0.0.0.0/0"}, "ipv6:[2001:db8::2]:40000", {"192.0.2.5"}, "ipv6:[2001:db8::2]:40000"},
      {"unix socket peer", {"0.0.0.0/0"}, "unix:/run/x.sock", {"192.0.2.5"}, "unix:/run/x.sock"},
      // A trusted balancer without a usable entry: the connection's address stands.
      {"no header", {"127.0.0.1"}, "ipv4:127.0.0.1:40000", {}, "ipv4:127.0.0.1:40000"},
      {"empty entry", {"127.0.0.1"}, "ipv4:127.0.0.1:40000", {"192.0.2.5,"}, "ipv4:127.0.0.1:40000"},
      {"not an address", {"127.0.0.1"}, "ipv4:127.0.0.1:40000", {"unknown"}, "ipv4:127.0.0.1:40000"},
      {"address with a port", {"127.0.0.1"}, "ipv4:127.0.0.1:40000", {"192.0.2.5:1234"}, "ipv4:127.0.0.1:40000"},
      {"bracketed IPv6", {"127.0.0.1"}, "ipv4:127.0.0.1:40000", {"[2001:db8::1]"}, "ipv4:127.0.0.1:40000"},
      {"bad last entry after a good one",
       {"127.0.0.1"},
       "ipv4:127.0.0.1:40000",
       {"192.0.2.5, x"},
       "ipv4:127.0.0.1:40000"},
      {"leading zeros", {"127.0.0.1"}, "ipv4:127.0.0.1:40000", {"192.000.002.005"}, "ipv4:127.0.0.1:40000"},
      {"control characters", {"127.0.0.1"}, "ipv4:127.0.0.1:40000", {"192.0.2.5\r\n"}, "ipv4:127.0.0.1:40000"},
  };
  for (const PeerCase& c : cases) {
    const TrustedProxies proxies(c.Trusted);
    // This overload passes no identity, so trust here rests on the networks alone.
    EXPECT_EQ(proxies.ClientPeer(c.Transport, c.ForwardedFor), c.Expected) << c.Name;
  }
}

// Problem and the constructor must agree: each text that gets a message from Problem also has to
// throw when it is an entry. Certificate identities count as valid besides addresses and networks.
TEST(TrustedProxiesTest, RefusesWhatIsNeitherAnAddressNorANetwork) {
  for (const char* good :
       {"127.0.0.1", "::1", "10.0.0.0/8", "0.0.0.0/0", "fd00::/8", "::/0", "192.0.2.1/32", "::1/128"}) {
    EXPECT_EQ(TrustedProxies::Problem(good), "") << good;
  }
  // "localhost" passes as a certificate identity; it is not resolved to an address, so it trusts
  // no connection by where it comes from.
  for (const char* identity : {"dadaz-balancer", "localhost", "Balancer One", "lb.example.org"}) {
    EXPECT_EQ(TrustedProxies::Problem(identity), "") << identity;
  }
  for (const char* bad :
       {"", "10.0.0.0/33", "fd00::/129", "lb:1", "trailing ", "1balancer", "a,b", "::/129", "10.0.0.0/", "10.0.0.0/-1",
        "10.0.0.0/8x", "10.0.0.0/08000", "10.0.0/8", "1.2.3.4:80", "[::1]", "10.0.0.0/8/8"}) {
    EXPECT_NE(TrustedProxies::Problem(bad), "") << bad;
    // The valid first entry shows that the constructor checks every entry rather than stopping at
    // one it can use.
    EXPECT_THROW(TrustedProxies({"127.0.0.1", bad}), std::invalid_argument) << bad;
  }
}

TEST(TrustedProxiesTest, ABalancerTrustedByIdentityIsBelievedOnlyWithThatVerifiedIdentity) {
  const TrustedProxies proxies({"dadaz-balancer"});
  EXPECT_TRUE(proxies.TrustsIdentities());
  const std::vector<std::string_view> forwarded = {"192.0.2.5"};
  const struct {
    const char* Name;
    const char* Identity;
    const char* Expected;
  } cases[] = {
      {"the balancer's certificate", "dadaz-balancer", "ipv4:192.0.2.5:0"},
      {"another certificate", "mallory", "ipv4:127.0.0.1:40000"},
      {"a name that only begins alike", "dadaz-balancer2", "ipv4:127.0.0.1:40000"},
      {"no certificate, from the balancer's machine", "", "ipv4:127.0.0.1:40000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(proxies.ClientPeer("ipv4:127.0.0.1:40000", c.Identity, forwarded), c.Expected) << c.Name;
  }
}

}  // namespace
}  // namespace dadaz::appserver
