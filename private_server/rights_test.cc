#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "dadaz/common/convert.h"
#include "private_server/errors.h"
#include "private_server/testing/server_fixture.h"

namespace dadaz::private_server {
namespace {

class RightsTest : public ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    ASSERT_EQ(CStr(LogOn(u"{A}", u"alice", u"wonder")->GetInParam(u"result")), u"True");
    ASSERT_EQ(CStr(LogOn(u"{R}", u"root", u"toor")->GetInParam(u"result")), u"True");
  }
  // The rights set answered for alice's session.
  Array AliceSet(const String& key) {
    // Asks as "ALICE" although the session was opened as "alice", so these tests also need user
    // ids to compare without regard to case.
    auto reply = Rights(u"{A}", key, u"ALICE");
    EXPECT_EQ(reply->ErrCode(), 0) << ToUtf8(reply->ErrMsg());
    return reply->GetInParam(u"ResultArray").AsArray();
  }
};

TEST_P(RightsTest, ATextKeyListsEveryDefinedRightWithItsPosition) {
  const Array set = AliceSet(u"sales");  // keys compare case-insensitively
  ASSERT_EQ(set.UBound(), 3);
  // Key and user id come back as they are stored, not as the request spelled them.
  EXPECT_EQ(set(0).AsString(), u"SALES");
  EXPECT_EQ(set(1).AsString(), u"alice");
  EXPECT_EQ(set(2).AsString(), u"101");  // VIEW and DELETE granted, EDIT refused
  const Array& table = set(3).AsArray();
  ASSERT_EQ(table.Dims(), 2);
  ASSERT_EQ(table.UBound(1), 1);
  ASSERT_EQ(table.UBound(2), 2);
  const char16_t* names[] = {u"VIEW", u"EDIT", u"DELETE"};
  for (int32_t c = 0; c <= 2; ++c) {
    EXPECT_EQ(table(0, c).AsString(), names[c]);
    // Columns count from 0 and positions from 1, so column 0 holds position 1.
    EXPECT_EQ(table(1, c).AsLong(), c + 1);
  }
}

TEST_P(RightsTest, AMaskKeyPutsEachRightAtTheColumnOfItsBit) {
  const Array set = AliceSet(u"STOCK");
  EXPECT_EQ(set(2).AsLong(), (1 << 1) | (1 << 3));  // COUNT at 1 and WRITEOFF at 3 granted, MOVE at 2 not
  const Array& table = set(3).AsArray();
  ASSERT_EQ(table.UBound(2), 3);
  EXPECT_EQ(table(0, 0).AsString(), u"");  // a mask never grants column 0: no right stands there
  EXPECT_EQ(table(0, 1).AsString(), u"COUNT");
  EXPECT_EQ(table(0, 2).AsString(), u"MOVE");
  EXPECT_EQ(table(0, 3).AsString(), u"WRITEOFF");
}

TEST_P(RightsTest, AMaskKeyOfExactlyThirtyRightsIsAnswered) {
  RightsChange change{.UserId = "alice", .AllRights = {}, .Rights = {}, .Granted = false, .Form = RightsForm::Mask};
  for (int i = 1; i <= kMaxMaskRights; ++i) change.Rights.emplace_back("WIDE", "R" + std::to_string(i));
  Db()->ChangeRights(change);
  for (const char* granted : {"R1", "R15", "R30"}) Db()->SetGrant("alice", "WIDE", granted, true, std::nullopt);

  const Array set = AliceSet(u"WIDE");
  ASSERT_EQ(set.UBound(), 3);
  EXPECT_EQ(set(2).AsLong(), (1 << 1) | (1 << 15) | (1 << 30));  // the last right takes the top bit
  const Array& table = set(3).AsArray();
  ASSERT_EQ(table.UBound(2), kMaxMaskRights);
  EXPECT_EQ(table(0, kMaxMaskRights).AsString(), u"R30");
  EXPECT_EQ(table(1, kMaxMaskRights).AsLong(), kMaxMaskRights);
}

TEST_P(RightsTest, ARightHeldByNobodyIsStillListed) {
  // bob holds only EDIT of SALES; VIEW and DELETE must be listed for him as refused.
  ASSERT_EQ(CStr(LogOn(u"{B}", u"bob", u"builder")->GetInParam(u"result")), u"True");
  // VIEW and DELETE exist for the key only through alice's entries in the fixture, yet they take
  // up places in bob's text: "010" and three columns.
  auto reply = Rights(u"{B}", u"SALES", u"BOB");
  const Array set = reply->GetInParam(u"ResultArray").AsArray();
  EXPECT_EQ(set(2).AsString(), u"010");
  EXPECT_EQ(set(3).AsArray().UBound(2), 2);
}

TEST_P(RightsTest, AnAllRightsUserGetsTheFullRightsAnswer) {
  // Root has no grant on SALES; the answer comes from the user's all-rights flag alone.
  auto reply = Rights(u"{R}", u"SALES", u"ROOT");
  ASSERT_EQ(reply->ErrCode(), 0);
  const Array set = reply->GetInParam(u"ResultArray").AsArray();
  EXPECT_EQ(set(0).AsString(), u"{NEBRIX-580716-2046631}Default");
  EXPECT_EQ(set(1).AsString(), u"{NEBRIX}");
}

TEST_P(RightsTest, RefusalsCarryAnErrorAndNoSet) {
  // Opened 13 hours before the test clock, at 1,000,000 - 46,800 = 953,200. User and identity
  // match the request below, so only the session's age can refuse it.
  Db()->OpenSession("{OLD}", "bob", {}, m_Now - 13 * 3600, 1e9);
  const struct {
    const char* what;
    const char16_t* guid;
    const char16_t* key;
    const char16_t* user;
    int32_t code;
  } cases[] = {
      {"a key the database does not know", u"{A}", u"PAYROLL", u"ALICE", kErrUnknownKey},
      {"an unknown key for an all-rights user", u"{R}", u"PAYROLL", u"ROOT", kErrUnknownKey},
      {"another user's rights", u"{A}", u"SALES", u"BOB", kErrNotLoggedOn},
      {"a session that never logged on", u"{X}", u"SALES", u"ALICE", kErrNotLoggedOn},
      {"no GUID code", u"", u"SALES", u"ALICE", kErrNotLoggedOn},
      {"an expired session", u"{OLD}", u"SALES", u"BOB", kErrNotLoggedOn},
  };
  // The root case holds only while the key is looked up before the all-rights flag is used.
  for (const auto& c : cases) {
    auto reply = Rights(c.guid, c.key, c.user);
    EXPECT_EQ(reply->ErrCode(), c.code) << c.what;
    // A set would be an array, so getting the String default back shows that none was sent.
    EXPECT_TRUE(reply->GetInParam(u"ResultArray", u"Auto", Variant(u"none")).IsString()) << c.what;
  }
}

TEST_P(RightsTest, AFailedLogOnEndsTheSessionOfItsGuid) {
  EXPECT_EQ(Rights(u"{A}", u"SALES", u"ALICE")->ErrCode(), 0);
  // Same user and same in-process caller as the log-on in SetUp; SessionTest covers failures by
  // others, which leave the session alone.
  LogOn(u"{A}", u"alice", u"guess");
  EXPECT_EQ(Rights(u"{A}", u"SALES", u"ALICE")->ErrCode(), kErrNotLoggedOn);
}

TEST_P(RightsTest, ANewPasswordEndsTheUsersSessions) {
  // Written straight to the database, so the running server has to notice the change there,
  // without being registered again.
  Db()->SetPasswordHash("alice", HashPassword("new one", PasswordLimits::Minimum()));
  EXPECT_EQ(Rights(u"{A}", u"SALES", u"ALICE")->ErrCode(), kErrNotLoggedOn);
}

INSTANTIATE_TEST_SUITE_P(Backends, RightsTest, ::testing::ValuesIn(StoreBackendsUnderTest()), BackendName);

}  // namespace
}  // namespace dadaz::private_server
