// The object proxy and the client proxy, configured through s_ as the Client configures them.
#include "dadaz/remote/proxies.h"

#include <gtest/gtest.h>

#include "appserver/testing/in_process_host.h"
#include "dadaz/common/convert.h"
#include "dadaz/remote/remote_errors.h"
#include "dadaz/services/class_registry.h"
#include "dadaz/testing/raised.h"

namespace dadaz::remote {
namespace {

using appserver::testing::InProcessHost;

// Sets one proxy setting the way a late-bound caller does, by calling s_ with the key and then the
// value. An error the proxy raises for the setting passes through to the test.
void Set(const ObjectRef& proxy, int32_t key, const String& value) {
  CallByName(proxy, u"s_", CallKind::Method, {Variant(key), Variant(value)});
}


// GoogleTest builds a new fixture for each test, so every test starts with a host of its own that
// holds no objects.
class ProxyTest : public ::testing::Test {
 protected:
  InProcessHost m_Host;
};

// Configuring the proxy creates nothing on the host; the first call does. Counter answering 1 and
// then 2 shows that the second call reached the same object.
TEST_F(ProxyTest, ObjectProxyServesAsTheServerObject) {
  ObjectRef proxy = CreateObject(u"DADAZObject.DADAZProxy");
  Set(proxy, kProxyProgId, u"Test.Echo");
  Set(proxy, kProxyHost, m_Host.HostString());
  EXPECT_EQ(m_Host.Server().Objects().Count(), 0u) << "created before the first call";
  EXPECT_EQ(CallByName(proxy, u"Counter", CallKind::Method).AsLong(), 1);
  EXPECT_EQ(CallByName(proxy, u"Counter", CallKind::Method).AsLong(), 2);  // one object for all calls
  // Caller answers the session GUID and the machine joined by a bar, so a bar alone means both
  // were empty.
  EXPECT_EQ(CStr(CallByName(proxy, u"Caller", CallKind::Method)), u"|");  // sends no identity
  proxy.reset();
  Connection::Open(m_Host.HostString())->AwaitReleases();  // the release does not wait for its answer
  EXPECT_EQ(m_Host.Server().Objects().Count(), 0u);
}

TEST_F(ProxyTest, ClientProxySendsTheSessionGuidAndMachineWithEveryCall) {
  ObjectRef proxy = CreateObject(u"VantorERP.ClientProxy");
  Set(proxy, kProxyProgId, u"Test.Echo");
  Set(proxy, kProxyUserGuid, u"{6F1C-GUID}");
  Set(proxy, kProxyComputer, u"PC-07|M1");
  Set(proxy, kProxyHost, m_Host.HostString());
  EXPECT_EQ(CStr(CallByName(proxy, u"Caller", CallKind::Method)), u"{6F1C-GUID}|PC-07|M1");
  std::vector<Variant> args{Variant(1), Variant(2)};
  // Invoke is called directly because it writes changed arguments back into the vector, where the
  // test can read them.
  proxy->Invoke(u"Swap", CallKind::Method, args);  // by-reference arguments come back through the proxy
  EXPECT_EQ(args[0].AsLong(), 2);
}

// With the checker set, naming the host is what triggers the check, so the class and the checker
// are set before it. The error has to name both the class and the host.
TEST_F(ProxyTest, ComponentCheckFailsAtTheHostSettingForAMissingClass) {
  ObjectRef proxy = CreateObject(u"VantorERP.ClientProxy");
  Set(proxy, kProxyProgId, u"No.Such.Class");
  Set(proxy, kProxyChecker, u"ComponenentChecker");
  const ErrorInfo e = testing::Raised([&] { Set(proxy, kProxyHost, m_Host.HostString()); });
  EXPECT_EQ(e.Number(), err::kCantCreate);
  EXPECT_NE(e.Description().find(u"No.Such.Class"), String::npos) << e.what();
  EXPECT_NE(e.Description().find(m_Host.HostString()), String::npos) << e.what();

  // The same settings with a class that exists: the host setting succeeds, and Counter still
  // answers 1, so the check has not used up a count.
  ObjectRef good = CreateObject(u"VantorERP.ClientProxy");
  Set(good, kProxyProgId, u"Test.Echo");
  Set(good, kProxyChecker, u"ComponenentChecker");
  Set(good, kProxyHost, m_Host.HostString());
  EXPECT_EQ(CallByName(good, u"Counter", CallKind::Method).AsLong(), 1);
}

// The host setting stands outside Raised, so an error there would fail the test; the same error
// number is expected only from the call.
TEST_F(ProxyTest, WithoutTheCheckAMissingClassFailsAtTheFirstCall) {
  ObjectRef proxy = CreateObject(u"VantorERP.ClientProxy");
  Set(proxy, kProxyProgId, u"No.Such.Class");
  Set(proxy, kProxyHost, m_Host.HostString());
  EXPECT_EQ(testing::Raised([&] { CallByName(proxy, u"Counter", CallKind::Method); }).Number(), err::kCantCreate);
}

TEST_F(ProxyTest, MisconfiguredProxiesSayWhatIsMissing) {
  struct Case {
    const char* name;
    std::function<void(const ObjectRef&)> configure;
    int32_t number;
  };
  const std::vector<Case> cases = {
      {"no host", [](const ObjectRef& p) { Set(p, kProxyProgId, u"Test.Echo"); }, err::kInvalidCall},
      {"no ProgID", [&](const ObjectRef& p) { Set(p, kProxyHost, m_Host.HostString()); }, err::kInvalidCall},
  };
  // A new proxy for each case, so that no setting carries over from the one before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ObjectRef proxy = CreateObject(u"DADAZObject.DADAZProxy");
    c.configure(proxy);
    EXPECT_EQ(testing::Raised([&] { CallByName(proxy, u"Counter", CallKind::Method); }).Number(), c.number);
  }
  // One proxy serves the next three checks, as each error comes from s_ itself and no server
  // object is called. The last passes a key without a value.
  ObjectRef proxy = CreateObject(u"DADAZObject.DADAZProxy");
  EXPECT_EQ(testing::Raised([&] { Set(proxy, kProxyUserGuid, u"{G}"); }).Number(), err::kInvalidCall);  // not an object-proxy key
  EXPECT_EQ(testing::Raised([&] { Set(proxy, kProxyHost, u"ftp://x"); }).Number(), ErrRemoteBadHostString);
  EXPECT_EQ(testing::Raised([&] { CallByName(proxy, u"s_", CallKind::Method, {Variant(kProxyProgId)}); }).Number(),
            err::kArgNotOptional);
}

}  // namespace
}  // namespace dadaz::remote
