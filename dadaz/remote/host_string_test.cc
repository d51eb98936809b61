/*
 * Checks ParseHostString() against two tables: forms it must accept, with the parts they yield,
 * and forms it must refuse. A new form of host string belongs in one of the two.
 */
#include "dadaz/remote/host_string.h"

#include <gtest/gtest.h>

#include "dadaz/common/error_info.h"
#include "dadaz/remote/remote_errors.h"
#include "dadaz/testing/raised.h"

namespace dadaz::remote {
namespace {

TEST(HostString, AcceptedForms) {
  struct Case {
    String text;
    std::string target;
    bool tls;
    String shown;
  };
  // The second row shows the scheme matched in any case and the trailing slash dropped; " host01 "
  // shows outer spaces trimmed and port 48100 filled in. IPv6 brackets stay in the target, where
  // they separate the address from the port.
  const std::vector<Case> cases = {
      {u"grpc://10.1.2.3:5000", "10.1.2.3:5000", false, u"grpc://10.1.2.3:5000"},
      {u"GRPCS://erp.example.com:443/", "erp.example.com:443", true, u"grpcs://erp.example.com:443"},
      {u"host01:7000", "host01:7000", false, u"grpc://host01:7000"},
      {u" host01 ", "host01:48100", false, u"grpc://host01:48100"},
      {u"grpc://[::1]:6000", "[::1]:6000", false, u"grpc://[::1]:6000"},
      {u"grpcs://[fe80::1]", "[fe80::1]:48100", true, u"grpcs://[fe80::1]:48100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.text));
    const Endpoint e = ParseHostString(c.text);
    EXPECT_EQ(e.Target, c.target);
    EXPECT_EQ(e.Tls, c.tls);
    EXPECT_EQ(e.Text, c.shown);
  }
}

TEST(HostString, RefusedForms) {
  // Among these are ports outside 1 to 65535, a colon with no port after it, an unclosed bracket,
  // and "a:b:c", where no brackets tell address and port apart.
  for (const String& text : {String(u""), String(u"http://host:80"), String(u"grpc://"), String(u"host:"),
                             String(u"host:99999"), String(u"host:0"), String(u"host:12ab"), String(u"ho st:1"),
                             String(u"grpc://host:1/path"), String(u"[::1"), String(u"[::1]x"), String(u"a:b:c"),
                             String(u"grpc://user@host:1")}) {
    SCOPED_TRACE(ToUtf8(text));
    const ErrorInfo e = testing::Raised([&] { ParseHostString(text); });
    EXPECT_EQ(e.Number(), ErrRemoteBadHostString);
    // The error must quote the text as it was given, so that a user can recognise the faulty
    // setting.
    EXPECT_NE(e.Description().find(text), String::npos);
  }
}

}  // namespace
}  // namespace dadaz::remote
