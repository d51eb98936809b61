/*
 * Exercises log-ons through the registered server class, once per storage backend. A test sends a
 * request with LogOn or Call, checks the reply packet, and in some cases looks through Db() at
 * what the attempt left in the store. Time is the fixture's m_Now, which tests advance by hand
 * instead of sleeping. Tests that need other settings change m_Settings first and then call
 * Register().
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <string>
#include <vector>

#include "dadaz/common/convert.h"
#include "dadaz/services/class_registry.h"
#include "dadaz/testing/raised.h"
#include "private_server/errors.h"
#include "private_server/password.h"
#include "private_server/testing/server_fixture.h"

namespace dadaz::private_server {
namespace {

using LogonTest = ServerFixture;

TEST_P(LogonTest, AnswersTheOutcomeAndTheFullName) {
  const struct {
    const char16_t* user;
    const char16_t* password;
    bool verified;
    const char16_t* fullName;
  } cases[] = {
      {u"alice", u"wonder", true, u"Alice Example"},
      {u"ALICE", u"wonder", true, u"Alice Example"},  // user ids compare case-insensitively
      {u"alice", u"WONDER", false, u""},              // passwords do not
      {u"alice", u"", false, u""},
      {u"alice", u"wonder ", false, u""},
      {u"nobody", u"wonder", false, u""},
      {u"alice' OR '1'='1", u"x' OR '1'='1", false, u""},
  };
  for (const auto& c : cases) {
    auto reply = LogOn(u"{G1}", c.user, c.password);
    SCOPED_TRACE(ToUtf8(String(c.user)) + " / " + ToUtf8(String(c.password)));
    EXPECT_EQ(reply->ErrCode(), 0);
    EXPECT_EQ(Verified(*reply), c.verified);
    EXPECT_EQ(CStr(reply->GetInParam(u"FullUserName")), c.fullName);
    EXPECT_EQ(reply->hCode().AsString(), u"{G1}");
    // The three wrong passwords for alice already reach the back-off threshold, so without this a
    // row added for alice after them would be refused unchecked.
    Db()->ClearFailures(ToUtf8(String(c.user)));  // keep the back-off out of this table
  }
}

TEST_P(LogonTest, AFailureDoesNotTellWhetherTheUserIdExists) {
  auto wrongPassword = LogOn(u"{G1}", u"alice", u"guess");
  auto unknownUser = LogOn(u"{G1}", u"alicia", u"guess");
  // The whole replies are alike: the same names, values and result.
  for (const char16_t* name : {u"FullUserName", u"result"}) {
    EXPECT_TRUE(VariantEquals(wrongPassword->GetInParam(name), unknownUser->GetInParam(name))) << ToUtf8(String(name));
  }
  EXPECT_EQ(wrongPassword->ErrCode(), unknownUser->ErrCode());
  EXPECT_EQ(wrongPassword->ErrMsg(), unknownUser->ErrMsg());
  // And both count towards the back-off alike.
  auto store = Db();
  // The last argument is the age in seconds, here one day, beyond which failures no longer count.
  EXPECT_EQ(store->FailuresOf("alice", m_Now, 86400).Count, 1);
  EXPECT_EQ(store->FailuresOf("alicia", m_Now, 86400).Count, 1);
}

// A hash string's cost: what comes before its salt ("$argon2id$v=19$m=...,t=...,p=1$").
std::string CostOf(const std::string& hash) {
  // The search starts at index 1, past the leading '$', so three steps end on the fourth '$'. In
  // "$argon2id$v=19$m=8,t=1,p=1$salt$hash" they stop at 9, 14 and 26, and the first 27 characters
  // are returned. The loop must stop at npos, because npos + 1 wraps to 0 and would restart the
  // search. Text with too few fields gives "".
  size_t at = 0;
  for (int field = 0; field < 3 && at != std::string::npos; ++field) at = hash.find('$', at + 1);
  return at == std::string::npos ? "" : hash.substr(0, at + 1);
}

TEST_P(LogonTest, AnUnknownUserIdCostsTheSamePasswordCheckAsAKnownOne) {
  std::vector<std::string> checked;  // the hash each check that ran was made against
  // The hook holds the local vector by reference, so it may run only while this test body does.
  m_Settings.OnPasswordCheck = [&](const std::string& hash) { checked.push_back(hash); };
  Register();
  EXPECT_FALSE(Verified(*LogOn(u"{G1}", u"alice", u"guess")));
  EXPECT_FALSE(Verified(*LogOn(u"{G2}", u"nobody", u"guess")));
  // An ASSERT, because the lines below index both elements.
  ASSERT_EQ(checked.size(), 2u) << "one check for each, known or not";
  // Rules out an empty cost: two malformed hashes would both give "" and pass the next comparison.
  EXPECT_EQ(CostOf(checked[0]).rfind("$argon2id$", 0), 0u) << checked[0];
  EXPECT_EQ(CostOf(checked[1]), CostOf(checked[0])) << "the stand-in costs what a user's hash costs";
  EXPECT_NE(checked[1], checked[0]) << "the stand-in is no user's hash";
  EXPECT_FALSE(NeedsRehash(checked[1], m_Settings.Limits)) << "a well-formed hash of the server's cost";
}

TEST_P(LogonTest, RepeatedFailuresAreSlowedDownThenForgottenOnSuccess) {
  // Spelled "Alice" here and "alice" below: the failures must add up under one user id whatever
  // the case.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(Verified(*LogOn(u"{G1}", u"Alice", u"guess")));
  // The fourth attempt within a second is refused unchecked, even with the right password.
  auto refused = LogOn(u"{G1}", u"alice", u"wonder");
  EXPECT_EQ(refused->ErrCode(), kErrTooManyLogons);
  EXPECT_NE(refused->ErrMsg().find(u"try again in 1 s"), String::npos) << ToUtf8(refused->ErrMsg());
  // A refused attempt does not count: after the wait one attempt is checked again.
  m_Now += 1;
  EXPECT_FALSE(Verified(*LogOn(u"{G1}", u"alice", u"guess")));  // fourth failure: 2 s now
  // Only 1.5 s of the 2 s have passed, so the right password is still refused. The further 0.5 s
  // makes exactly 2 s, which is enough; it also shows that the refused attempt did not restart the
  // wait.
  m_Now += 1.5;
  EXPECT_EQ(LogOn(u"{G1}", u"alice", u"wonder")->ErrCode(), kErrTooManyLogons);
  m_Now += 0.5;
  auto ok = LogOn(u"{G1}", u"alice", u"wonder");
  EXPECT_EQ(ok->ErrCode(), 0);
  EXPECT_TRUE(Verified(*ok));
  EXPECT_EQ(Db()->FailuresOf("alice", m_Now, 86400).Count, 0);
  // Other user ids were never slowed down.
  EXPECT_TRUE(Verified(*LogOn(u"{G2}", u"bob", u"builder")));
}

TEST_P(LogonTest, UnknownUserIdsAreSlowedDownToo) {
  // An unknown user id is an ordinary negative answer with code 0; only the back-off turns it into
  // an error.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(LogOn(u"{G1}", u"ghost", u"x")->ErrCode(), 0);
  EXPECT_EQ(LogOn(u"{G1}", u"GHOST", u"x")->ErrCode(), kErrTooManyLogons);
}

TEST_P(LogonTest, ACountIsForgottenAfterADay) {
  for (int i = 0; i < 5; ++i) {
    LogOn(u"{G1}", u"alice", u"guess");
    // Longer than the 1 s and 2 s waits due after the third and fourth failures, so all five
    // attempts are checked and counted.
    m_Now += 100;
  }
  m_Now += 86401;
  auto reply = LogOn(u"{G1}", u"alice", u"guess");
  EXPECT_EQ(reply->ErrCode(), 0);
  // A count of 6 would mean that the old failures were still included.
  EXPECT_EQ(Db()->FailuresOf("alice", m_Now, 86400).Count, 1);
}

TEST_P(LogonTest, AHashOfOtherLimitsIsReplacedAtTheNextLogOn) {
  m_Settings.Limits = {crypto_pwhash_OPSLIMIT_MIN + 1, crypto_pwhash_MEMLIMIT_MIN * 2};
  Register();
  const std::string before = Db()->FindUser("bob")->PasswordHash;
  // Without this precondition the check after the log-on could pass although nothing was replaced.
  ASSERT_TRUE(NeedsRehash(before, m_Settings.Limits));
  // The hash can be renewed only during a successful log-on, when the plain password is at hand
  // and known to be right.
  EXPECT_TRUE(Verified(*LogOn(u"{G1}", u"bob", u"builder")));
  const std::string after = Db()->FindUser("bob")->PasswordHash;
  EXPECT_FALSE(NeedsRehash(after, m_Settings.Limits));
  EXPECT_TRUE(VerifyPassword("builder", after));
  EXPECT_TRUE(Verified(*LogOn(u"{G1}", u"bob", u"builder")));
}

TEST_P(LogonTest, MalformedRequestsAreAnsweredWithAnError) {
  const struct {
    const char* what;
    Variant request;
    int32_t code;
  } cases[] = {
      {"no user id", Request(u"{G}", {{u"Command", Variant(u"VerifyUserID")}, {u"Password", Variant(u"x")}}),
       ErrParamNotFound},
      {"a numeric user id",
       Request(u"{G}", {{u"Command", Variant(u"VerifyUserID")}, {u"USERID", Variant(5)}, {u"Password", Variant(u"x")}}),
       kErrBadRequest},
      {"another command",
       Request(u"{G}", {{u"Command", Variant(u"DropUsers")}, {u"USERID", Variant(u"alice")}, {u"Password", Variant(u"x")}}),
       kErrBadRequest},
  };
  for (const auto& c : cases) {
    // These errors come back inside a reply packet; nothing is raised to the caller, unlike in the
    // next test.
    auto reply = Call(u"ServerCheck", c.request);
    EXPECT_EQ(reply->ErrCode(), c.code) << c.what;
    EXPECT_FALSE(Verified(*reply)) << c.what;
  }
}

TEST_P(LogonTest, AValueThatIsNoRequestPacketIsRaised) {
  ObjectRef server = CreateObject(kProgId);
  const ErrorInfo e =
      dadaz::testing::Raised([&] { CallByName(server, u"ServerCheck", CallKind::Method, {Variant(u"not a packet")}); });
  EXPECT_EQ(e.Number(), ErrInvalidInParam);
  EXPECT_EQ(e.Source(), u"PrivateServer.ServerCheck");
}

TEST_P(LogonTest, ADatabaseThatCannotBeOpenedRefusesTheRegistration) {
  // The class has to be unregistered first, or the last check could find the earlier registration
  // instead of showing that the failed one left nothing behind.
  UnregisterClass(kProgId);
  m_Settings.Database = (m_Dir / "missing.db").string();
  const ErrorInfo e = dadaz::testing::Raised([&] { Register(); });
  EXPECT_EQ(e.Number(), kErrStorage);
  EXPECT_NE(e.Description().find(u"missing.db"), String::npos);
  // A mistyped path must fail, not leave a new empty database behind.
  EXPECT_FALSE(std::filesystem::exists(m_Dir / "missing.db"));
  EXPECT_FALSE(IsClassRegistered(kProgId));
}

INSTANTIATE_TEST_SUITE_P(Backends, LogonTest, ::testing::ValuesIn(StoreBackendsUnderTest()), BackendName);

}  // namespace
}  // namespace dadaz::private_server
