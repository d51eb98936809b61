// The private server as the library's Client uses it: log-on and rights through the direct path.
#include <gtest/gtest.h>

#include <memory>

#include "dadaz/client/client.h"
#include "dadaz/common/convert.h"
#include "dadaz/services/host.h"
#include "dadaz/services/shared_services.h"
#include "dadaz/testing/recording_host.h"
#include "private_server/testing/server_fixture.h"

namespace dadaz::private_server {
namespace {

// Gives each test a fresh client and a recording host, so that a test can also check which texts
// reached the host.
class ClientLogonTest : public ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    // Shared services are process-wide, so they are emptied before the client exists; session
    // values of an earlier test would otherwise carry over.
    SharedServices::Instance().Reset();
    m_Host = std::make_shared<testing::RecordingHost>();
    SetHost(m_Host);
    m_Client = std::make_shared<Client>();
  }
  void TearDown() override {
    // The client goes first, while the host and the shared services are still in place.
    m_Client.reset();
    SetHost(nullptr);
    SharedServices::Instance().Reset();
    ServerFixture::TearDown();
  }
  bool Right(const char16_t* name) {
    String right = name;
    return m_Client->GetUserRight(right);
  }

  std::shared_ptr<testing::RecordingHost> m_Host;
  std::shared_ptr<Client> m_Client;
};

TEST_P(ClientLogonTest, TheClientLogsOnAndReadsTheRightsAsTheServerMeantThem) {
  ASSERT_TRUE(m_Client->ERPLogin(u"host01", u"alice", u"wonder"));
  EXPECT_TRUE(m_Client->IsLogin());
  EXPECT_EQ(CStr(SharedServices::Instance().GetSessionValue(DefaultSessionHandle, u"FullUserName")), u"Alice Example");
  // An unlisted right of a known key is granted, as SALES.EXPORT shows, while a right of an
  // unknown key is refused.
  const struct {
    const char16_t* right;
    bool granted;
  } cases[] = {
      {u"SALES.VIEW", true},   {u"SALES.EDIT", false},  {u"sales.delete", true}, {u"SALES.EXPORT", true},  // unlisted
      {u"STOCK.COUNT", true},  {u"STOCK.MOVE", false},  {u"STOCK.WRITEOFF", true},
      {u"PAYROLL.VIEW", false},  // a key the database does not know
  };
  for (const auto& c : cases) EXPECT_EQ(Right(c.right), c.granted) << ToUtf8(String(c.right));
  // Relies on the loop above having asked for PAYROLL.VIEW.
  EXPECT_TRUE(m_Host->Mentions(u"PAYROLL")) << "the refusal of the unknown key is reported";
}

TEST_P(ClientLogonTest, AnAllRightsUserHoldsEveryRightOfEveryKnownKey) {
  ASSERT_TRUE(m_Client->ERPLogin(u"host01", u"root", u"toor"));
  // Both rights asked for here are refused to alice in the test above, so a grant can't come from
  // the default for unlisted rights.
  EXPECT_TRUE(Right(u"SALES.EDIT"));
  EXPECT_TRUE(Right(u"STOCK.MOVE"));
}

TEST_P(ClientLogonTest, AWrongPasswordIsRefusedAndLeavesNoTraceOfThePassword) {
  // The first log-on has to succeed, so that the failed second one has a session to end.
  ASSERT_TRUE(m_Client->ERPLogin(u"host01", u"alice", u"wonder"));
  EXPECT_FALSE(m_Client->ERPLogin(u"host01", u"alice", u"s3cret-guess"));
  EXPECT_FALSE(m_Client->IsLogin());
  EXPECT_FALSE(Right(u"SALES.VIEW")) << "the old session may not ask for rights any more";
  EXPECT_FALSE(m_Host->Mentions(u"s3cret-guess"));
  // The correct password must stay out of the host's records too, not just the wrong guess.
  EXPECT_FALSE(m_Host->Mentions(u"wonder"));
}

// Runs every test above once for each store back end under test.
INSTANTIATE_TEST_SUITE_P(Backends, ClientLogonTest, ::testing::ValuesIn(StoreBackendsUnderTest()), BackendName);

}  // namespace
}  // namespace dadaz::private_server
