// Sessions are bound to the user and the client that opened them.
#include <gtest/gtest.h>

#include "dadaz/common/convert.h"
#include "dadaz/services/call_context.h"
#include "private_server/errors.h"
#include "private_server/testing/server_fixture.h"

namespace dadaz::private_server {
namespace {

using SessionTest = ServerFixture;

// An empty identity stands for a remote caller with an address but no verified identity.
CallContext From(const char* address, const char* identity = "") { return CallContext{u"", u"", address, identity}; }

TEST_P(SessionTest, AFailedLogOnOfAnotherUserLeavesTheSessionAlone) {
  // No CallScope is active here, so the session is opened by an in-process call, with neither
  // address nor identity.
  ASSERT_TRUE(Verified(*LogOn(u"{A}", u"alice", u"wonder")));
  EXPECT_FALSE(Verified(*LogOn(u"{A}", u"bob", u"guess")));
  EXPECT_EQ(Rights(u"{A}", u"SALES", u"alice")->ErrCode(), 0);
  {
    const CallContext elsewhereCall = From("ipv4:10.9.9.9:4000");
    // CurrentCall gives this context until the block ends; the check after the block is an
    // in-process call again.
    CallScope elsewhere(elsewhereCall);
    EXPECT_FALSE(Verified(*LogOn(u"{A}", u"alice", u"guess"))) << "nor one of the same user from elsewhere";
  }
  EXPECT_EQ(Rights(u"{A}", u"SALES", u"alice")->ErrCode(), 0);
}

TEST_P(SessionTest, ALiveSessionMovesToAnotherUserOnlyFromItsOwnClient) {
  const CallContext hereCall = From("ipv4:10.0.0.1:4000");
  // Stays in force to the end of the test, except where an inner scope covers it.
  CallScope here(hereCall);
  ASSERT_TRUE(Verified(*LogOn(u"{A}", u"alice", u"wonder")));
  {
    const CallContext otherCall = From("ipv4:10.0.0.2:4000");
    CallScope other(otherCall);
    // The password is bob's own, so the refusal can only come from the session being held by
    // another client.
    auto taken = LogOn(u"{A}", u"bob", u"builder");
    EXPECT_EQ(taken->ErrCode(), kErrSessionInUse);
    EXPECT_FALSE(Verified(*taken));
  }
  EXPECT_EQ(Rights(u"{A}", u"SALES", u"alice")->ErrCode(), 0) << "still alice's";
  EXPECT_EQ(Rights(u"{A}", u"SALES", u"bob")->ErrCode(), kErrNotLoggedOn);
  // The client that holds the session may change its user (a new connection: another port).
  const CallContext againCall = From("ipv4:10.0.0.1:4001");
  CallScope again(againCall);
  EXPECT_TRUE(Verified(*LogOn(u"{A}", u"bob", u"builder")));
  EXPECT_EQ(Rights(u"{A}", u"SALES", u"bob")->ErrCode(), 0);
}

TEST_P(SessionTest, ASessionOfAnIdentityAnswersThatIdentityOnly) {
  {
    const CallContext aliceCall = From("ipv4:10.0.0.1:4000", "CN=alice");
    CallScope alice(aliceCall);
    ASSERT_TRUE(Verified(*LogOn(u"{A}", u"alice", u"wonder")));
  }
  const struct {
    const char* what;
    const char* address;
    const char* identity;
    int32_t code;
  } cases[] = {
      {"its own identity, from another address", "ipv4:10.0.0.7:4000", "CN=alice", 0},
      {"another identity", "ipv4:10.0.0.1:4000", "CN=mallory", kErrNotLoggedOn},
      {"no identity", "ipv4:10.0.0.1:4000", "", kErrNotLoggedOn},
  };
  // The first case changes only the address and the other two only the identity, because
  // AnswerRights compares identities and ignores addresses.
  for (const auto& c : cases) {
    const CallContext call = From(c.address, c.identity);
    CallScope scope(call);
    EXPECT_EQ(Rights(u"{A}", u"SALES", u"alice")->ErrCode(), c.code) << c.what;
  }
  // Outside any scope the identity is "", which differs from the session's "CN=alice".
  EXPECT_EQ(Rights(u"{A}", u"SALES", u"alice")->ErrCode(), kErrNotLoggedOn) << "an in-process call has none";
  // Same address as the log-on that opened the session, so only the identity differs.
  const CallContext malloryCall = From("ipv4:10.0.0.1:4000", "CN=mallory");
  CallScope mallory(malloryCall);
  EXPECT_EQ(LogOn(u"{A}", u"alice", u"wonder")->ErrCode(), kErrSessionInUse) << "not even with the password";
}

TEST_P(SessionTest, ASessionWithoutAnIdentityAnswersTheAddressThatOpenedItOnly) {
  {
    const CallContext openerCall = From("ipv4:10.0.0.1:4000");
    CallScope opener(openerCall);
    ASSERT_TRUE(Verified(*LogOn(u"{A}", u"alice", u"wonder")));
  }
  const struct {
    const char* what;
    const char* address;
    const char* identity;
    int32_t code;
  } cases[] = {
      {"its own address, another connection", "ipv4:10.0.0.1:4555", "", 0},
      {"another address that knows the GUID", "ipv4:10.0.0.2:4000", "", kErrNotLoggedOn},
      {"another address forwarded by a balancer", "ipv4:10.0.0.2:0", "", kErrNotLoggedOn},
      {"its own address with an identity", "ipv4:10.0.0.1:4000", "CN=alice", kErrNotLoggedOn},
  };
  for (const auto& c : cases) {
    const CallContext call = From(c.address, c.identity);
    CallScope scope(call);
    EXPECT_EQ(Rights(u"{A}", u"SALES", u"alice")->ErrCode(), c.code) << c.what;
  }
}

// SessionTest is an alias of ServerFixture, but the macros take the suite's name from the word
// written here, so the tests run under SessionTest.
INSTANTIATE_TEST_SUITE_P(Backends, SessionTest, ::testing::ValuesIn(StoreBackendsUnderTest()), BackendName);

}  // namespace
}  // namespace dadaz::private_server
