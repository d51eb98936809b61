/*
 * Turns a host string into an endpoint with a gRPC target, a uniform text form and a TLS flag. A
 * view of the input is consumed from the left: scheme, host, then optional port. Each refusal
 * throws, so a caller never gets a half-filled endpoint.
 */
#include "dadaz/remote/host_string.h"

#include "dadaz/common/error_info.h"
#include "dadaz/common/text_case.h"
#include "dadaz/remote/remote_errors.h"

namespace dadaz::remote {

namespace {

// Quotes the string as the caller gave it, outer spaces included. As it never returns, the code
// after a failed check may rely on that check.
[[noreturn]] void Bad(const String& hostString, std::u16string_view why) {
  throw ErrorInfo(ErrRemoteBadHostString, u"DADAz.Remote",
                  u"the host string \"" + hostString + u"\" cannot be used: " + String(why) +
                      u" (expected grpc://host:port or grpcs://host:port)");
}

bool HostCharacter(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.' ||
         c == u'-' || c == u'_';
}

}  // namespace

Endpoint ParseHostString(const String& hostString) {
  std::u16string_view rest = hostString;
  while (!rest.empty() && rest.front() == u' ') rest.remove_prefix(1);
  while (!rest.empty() && rest.back() == u' ') rest.remove_suffix(1);
  Endpoint endpoint;
  const size_t scheme = rest.find(u"://");
  if (scheme != std::u16string_view::npos) {
    const String name = FoldCase(rest.substr(0, scheme));
    if (name == u"grpcs") {
      endpoint.Tls = true;
    } else if (name != u"grpc") {
      Bad(hostString, u"the scheme " + String(rest.substr(0, scheme)) + u" is not supported");
    }
    rest.remove_prefix(scheme + 3);
  }
  // Only one final slash is dropped; a second one stays and is refused below as part of the host
  // or port.
  if (!rest.empty() && rest.back() == u'/') rest.remove_suffix(1);
  if (rest.empty()) Bad(hostString, u"it names no host");

  std::u16string_view host;
  std::u16string_view port;
  if (rest.front() == u'[') {
    const size_t close = rest.find(u']');
    if (close == std::u16string_view::npos) Bad(hostString, u"the [ of an IPv6 address is not closed");
    // The brackets stay in host, so that Target keeps the colons of the address apart from the one
    // before the port.
    host = rest.substr(0, close + 1);
    for (char16_t c : host.substr(1, host.size() - 2)) {
      if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F') || c == u':' || c == u'.')) {
        Bad(hostString, u"the IPv6 address holds an unexpected character");
      }
    }
    if (host.size() == 2) Bad(hostString, u"it names no host");
    rest.remove_prefix(close + 1);
    if (!rest.empty()) {
      if (rest.front() != u':') Bad(hostString, u"only :port may follow the IPv6 address");
      port = rest.substr(1);
      if (port.empty()) Bad(hostString, u"the port is empty");
    }
  } else {
    const size_t colon = rest.find(u':');
    // Without a colon, substr takes all of rest. An IPv6 address without brackets splits at its
    // first colon: fe80::1 gives the port ":1", which is not a number.
    host = rest.substr(0, colon);
    if (colon != std::u16string_view::npos) {
      port = rest.substr(colon + 1);
      if (port.empty()) Bad(hostString, u"the port is empty");
    }
    if (host.empty()) Bad(hostString, u"it names no host");
    for (char16_t c : host) {
      if (!HostCharacter(c)) Bad(hostString, u"the host name holds an unexpected character");
    }
  }
  int number = kDefaultHostPort;
  if (!port.empty()) {
    number = 0;
    for (char16_t c : port) {
      if (c < u'0' || c > u'9') Bad(hostString, u"the port is not a number");
      number = number * 10 + (c - u'0');
      // Tested after each digit, so number never passes 655359 and a long port cannot overflow the
      // int. Leading zeros are accepted: 0080 gives 80.
      if (number > 65535) Bad(hostString, u"the port lies above 65535");
    }
    if (number == 0) Bad(hostString, u"the port is 0");
  }
  // Written from the number, so a defaulted port and the same port spelled out give one Target, by
  // which Connection::Open finds a shared channel.
  const std::string portText = std::to_string(number);
  endpoint.Target = ToUtf8(host) + ":" + portText;
  endpoint.Text = String(endpoint.Tls ? u"grpcs://" : u"grpc://") + String(host) + u":" + String(portText.begin(), portText.end());
  return endpoint;
}

}  // namespace dadaz::remote
