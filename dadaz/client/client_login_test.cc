#include <gtest/gtest.h>

#include "dadaz/client/client.h"
#include "dadaz/common/convert.h"
#include "dadaz/testing/client_fixture.h"

namespace dadaz {
namespace {

using testing::HostEvent;
using testing::ParamNames;
using testing::ParamOf;

// Tests search messages, logs and session values for this text, so it must not occur by chance in
// anything else they hold.
const String kPassword = u"s3cret-Pa55";

class ClientLoginTest : public testing::ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    AnswerLogin(Variant(true));
  }

  // The server confirms (or not) with the answer "result", and names the user.
  void AnswerLogin(Variant result) {
    m_Server->On(u"ServerCheck", [result](Pack& pack) {
      pack.SendOutParam(u"FullUserName", u"Alice Example");
      if (!result.IsMissing()) pack.SendOutParam(u"result", result);
    });
  }

  // Needs at least one recorded call. The reference points into the last record, so read it again
  // after another ERPLogin.
  const Variant& LastRequest() const { return m_Server->Calls.back().Request; }
};

TEST_F(ClientLoginTest, ALogOnSendsTheParametersInOrderAndRecordsTheSession) {
  SetSession(u"REGERPName", u"OLD");
  EXPECT_TRUE(m_Client->ERPLogin(u"host01", u"alice", kPassword));

  ASSERT_EQ(m_Server->CallCount(u"ServerCheck"), 1);
  const Variant& request = LastRequest();
  EXPECT_EQ(ParamNames(request),
            (std::vector<String>{u"COMMAND", u"USERID", u"SERVERNAME", u"PASSWORD", u"USERGUID", u"MACHINENAME",
                                 u"__PROJECTNAME__", u"__USERID__", u"__REGERPNAME__", u"__COMPUTERNAME__",
                                 u"__APPID__", u"__CALLER__"}));
  EXPECT_EQ(ParamOf(request, u"Command")->AsString(), u"VerifyUserID");
  EXPECT_EQ(ParamOf(request, u"USERID")->AsString(), u"alice");
  EXPECT_EQ(ParamOf(request, u"ServerName")->AsString(), u"host01");
  EXPECT_EQ(ParamOf(request, u"Password")->AsString(), kPassword);
  EXPECT_EQ(ParamOf(request, u"UserGuid")->AsString(), u"OLD!{G}") << "the string code, not the bare GUID";
  EXPECT_EQ(ParamOf(request, u"MachineName")->AsString(), u"PC01");
  EXPECT_EQ(ParamOf(request, u"__UserID__")->AsString(), u"alice");
  EXPECT_EQ(ParamOf(request, u"__ComputerName__")->AsString(), u"PC01|");

  EXPECT_EQ(CStr(Session(u"ERPServerName")), u"host01");
  EXPECT_EQ(CStr(Session(u"REGERPName")), u"OLD");
  EXPECT_EQ(CStr(Session(u"UserID")), u"alice");
  EXPECT_EQ(CStr(Session(u"ComputerName")), u"PC01");
  EXPECT_EQ(CStr(Session(u"FullUserName")), u"Alice Example");
  EXPECT_EQ(CStr(Session(u"UserGuid")), u"{G}");
  EXPECT_EQ(CStr(Session(u"VerifyUserID")), u"SUCCESS");
  EXPECT_TRUE(m_Client->IsLogin());
  EXPECT_EQ(m_Host->Pointers(), (std::vector<int16_t>{11, 0, 0, 0, 0}));
  EXPECT_TRUE(m_Host->Messages().empty());
  EXPECT_TRUE(m_Host->Logs().empty());
}

TEST_F(ClientLoginTest, FlagBitZeroSplitsTheCompositeServerName) {
  struct Case {
    const char* name;
    String serverName;
    int32_t flag;
    String registered;
    String server;
  };
  // The code of the first character is the length n of the registered name, the next n characters
  // are that name and the rest is the server. With n = 4, "ERP1host01" gives "ERP1" and "host01".
  // With n = 9 and just four characters left, all of them become the name and the server is empty.
  // Flag 3 has bit 0 set as well, so it splits like 1.
  const Case cases[] = {
      {"composite", String(1, char16_t{4}) + u"ERP1host01", 1, u"ERP1", u"host01"},
      {"other bits ignored", String(1, char16_t{4}) + u"ERP1host01", 3, u"ERP1", u"host01"},
      {"code 0", String(1, char16_t{0}) + u"host01", 1, u"", u"host01"},
      {"n beyond the text", String(1, char16_t{9}) + u"ERP1", 1, u"ERP1", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(m_Client->ERPLogin(c.serverName, u"alice", kPassword, c.flag));
    EXPECT_EQ(CStr(Session(u"REGERPName")), c.registered);
    EXPECT_EQ(CStr(Session(u"ERPServerName")), c.server);
    const Variant& request = LastRequest();
    // The registered name goes in at index 2, right after COMMAND and USERID, where SERVERNAME
    // stands without the flag.
    EXPECT_EQ(ParamNames(request).at(2), u"REGSERVERNAME");
    EXPECT_EQ(ParamOf(request, u"RegServerName")->AsString(), c.registered);
    EXPECT_EQ(ParamOf(request, u"ServerName")->AsString(), c.server);
    // An empty registered name drops the "!" too, leaving the bare GUID.
    const String code = c.registered.empty() ? u"{G}" : c.registered + u"!{G}";
    EXPECT_EQ(ParamOf(request, u"UserGuid")->AsString(), code);
  }
  // Flag 2 has bit 0 clear, so the same text is not split. The ERP1 expected below comes from the
  // last row of the table, so that row has to go on registering this name.
  EXPECT_TRUE(m_Client->ERPLogin(String(1, char16_t{4}) + u"ERP1host01", u"alice", kPassword, 2));
  EXPECT_FALSE(ParamOf(LastRequest(), u"RegServerName").has_value()) << "bit 0 clear: no registered name";
  EXPECT_EQ(CStr(Session(u"REGERPName")), u"ERP1") << "kept from the earlier log-on";
}

TEST_F(ClientLoginTest, OnlyABooleanTrueResultLogsTheUserOn) {
  struct Case {
    const char* name;
    Variant result;
    bool verified;
  };
  const Case cases[] = {
      {"True", Variant(true), true},
      {"False", Variant(false), false},
      {"absent", Variant::Missing(), false},
      {"text True", Variant(u"True"), false},
      {"number 1", Variant(1), false},
      {"number -1", Variant(-1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetSession(u"VerifyUserID", u"SUCCESS");  // an earlier user was logged on
    AnswerLogin(c.result);
    EXPECT_EQ(m_Client->ERPLogin(u"host01", u"bob", kPassword), c.verified);
    EXPECT_EQ(CStr(Session(u"VerifyUserID")), c.verified ? u"SUCCESS" : u"FAILED");
    EXPECT_EQ(m_Client->IsLogin(), c.verified);
    EXPECT_EQ(CStr(Session(u"FullUserName")), u"Alice Example");
    EXPECT_TRUE(m_Host->Messages().empty());
  }
}

TEST_F(ClientLoginTest, AMissingGuidIsCreatedFirst) {
  SetSession(u"UserGuid", u"");
  m_Client->ERPLogin(u"host01", u"alice", kPassword);
  EXPECT_EQ(CStr(Session(u"UserGuid")).front(), u'{');
  // No registered name is set, so the string code equals the new GUID. This also shows that the
  // GUID was stored before the request was built.
  EXPECT_EQ(ParamOf(LastRequest(), u"UserGuid")->AsString(), CStr(Session(u"UserGuid")));
}

TEST_F(ClientLoginTest, AServerErrorIsShownByIsSuccessAndFailsTheLogOn) {
  m_Server->On(u"ServerCheck", [](Pack& pack) { pack.SetErr(5, u"bad password"); });
  SetSession(u"VerifyUserID", u"SUCCESS");
  EXPECT_FALSE(m_Client->ERPLogin(u"host01", u"alice", kPassword));
  EXPECT_EQ(CStr(Session(u"VerifyUserID")), u"FAILED");
  // After a server error the name is not taken over and stays Empty, unlike after a plain refusal.
  EXPECT_TRUE(Session(u"FullUserName").IsEmpty());
  ASSERT_EQ(m_Host->Messages().size(), 1u);
  EXPECT_EQ(m_Host->Messages()[0].Text, u"Err Code:5\r\nbad password");
  EXPECT_EQ(m_Host->Messages()[0].Title, u"From Server Error Message !");
  EXPECT_FALSE(m_Host->Mentions(kPassword));
}

TEST_F(ClientLoginTest, WithoutAServerObjectTheLogOnFailsAfterTheCreationMessage) {
  Register(u"OVRAServer.PrivateServer", nullptr);
  SetSession(u"VerifyUserID", u"SUCCESS");
  EXPECT_FALSE(m_Client->ERPLogin(u"host01", u"alice", kPassword));
  EXPECT_EQ(CStr(Session(u"VerifyUserID")), u"FAILED");
  EXPECT_EQ(CStr(Session(u"UserID")), u"alice") << "the attempted values stay";
  ASSERT_EQ(m_Host->Messages().size(), 1u);
  EXPECT_EQ(m_Host->Messages()[0].Title, u"DADAZ.Client=>CreateServerObject");
}

TEST_F(ClientLoginTest, AFailingServerCallIsShownWithTheNumberInHexadecimal) {
  // OnRaw supplies the reply itself instead of filling a Pack, so the handler can throw or return
  // something that is no packet.
  m_Server->OnRaw(u"ServerCheck", [](const Variant&) -> Variant {
    throw ErrorInfo(static_cast<int32_t>(0x800706BAu), u"RPC", u"server gone");
  });
  SetSession(u"VerifyUserID", u"SUCCESS");
  EXPECT_FALSE(m_Client->ERPLogin(u"host01", u"alice", kPassword));
  EXPECT_EQ(CStr(Session(u"VerifyUserID")), u"FAILED");
  // The exception skips GetParams, so the pointer is not set back to 0 and no third event appears.
  ASSERT_EQ(m_Host->Events.size(), 2u) << "the hourglass and the message; no log record";
  EXPECT_EQ(m_Host->Events[0].Pointer, 11);
  const HostEvent message = m_Host->Events[1];
  EXPECT_EQ(message.Text, u"Description :server gone\r\nCode :800706BA\r\n");
  EXPECT_EQ(message.Style, 0);
  EXPECT_EQ(message.Title, u"DADAZ.Client=>ERPLogin");
}

// The password reaches the server inside the request packet and nowhere else: not in a log
// record, a message or a session value, and not in the Client's packet after the call.
TEST_F(ClientLoginTest, ThePasswordTravelsOnlyInsideTheRequest) {
  // The three handlers fail at different points: the call throws, the reply is not a packet, and
  // the reply is built from plain text. Lambdas have distinct types, so std::function is needed to
  // hold them in one array.
  const std::function<Variant(const Variant&)> failures[] = {
      [](const Variant&) -> Variant { throw ErrorInfo(5, u"Server", u"refused"); },
      [](const Variant&) -> Variant { return Variant(u"garbage"); },
      [](const Variant&) -> Variant { return testing::ReplyPacket(Variant(u"plain failure")); },
  };
  for (const auto& failure : failures) {
    m_Host->Clear();
    m_Server->OnRaw(u"ServerCheck", failure);
    EXPECT_FALSE(m_Client->ERPLogin(u"host01", u"alice", kPassword));
    EXPECT_EQ(ParamOf(LastRequest(), u"Password")->AsString(), kPassword);
    // With no events the next check would pass without having searched anything.
    EXPECT_FALSE(m_Host->Events.empty());
    EXPECT_FALSE(m_Host->Mentions(kPassword));
    for (const char16_t* name : {u"UserGuid", u"UserID", u"FullUserName", u"ProjectName", u"REGERPName",
                                 u"ERPServerName", u"ComputerName", u"RunMode", u"VerifyUserID", u"Pm.PASSWORD"}) {
      const Variant value = Session(name);
      if (value.IsString()) {
        EXPECT_EQ(value.AsString().find(kPassword), String::npos) << ToUtf8(String(name));
      }
    }
    // Without a new request: an open packet no longer holds the password, a closed one (after a
    // reply was accepted) cannot be read at all.
    try {
      EXPECT_FALSE(ParamOf(m_Client->SendParams(), u"Password").has_value());
    } catch (const ErrorInfo& e) {
      EXPECT_EQ(e.Source(), u"Client.SendParams(Get)");
    }
  }
}

TEST_F(ClientLoginTest, ErrorsBeforeTheUserIsStoredLeaveTheStateAlone) {
  SetSession(u"VerifyUserID", u"SUCCESS");
  // Flag 1 asks for a split, but an empty name has no first character to take the length from. The
  // error comes before any state is stored, so the earlier SUCCESS survives and the server is not
  // called.
  EXPECT_FALSE(m_Client->ERPLogin(u"", u"alice", kPassword, 1));
  EXPECT_EQ(CStr(Session(u"VerifyUserID")), u"SUCCESS");
  EXPECT_EQ(m_Server->CallCount(u"ServerCheck"), 0);
  ASSERT_EQ(m_Host->Messages().size(), 1u);
  EXPECT_EQ(m_Host->Messages()[0].Text, u"Description :Invalid procedure call or argument\r\nCode :5\r\n");
}

TEST_F(ClientLoginTest, AnErrorAfterTheCallStillRecordsTheFailure) {
  m_Server->On(u"ServerCheck", [](Pack& pack) {
    // Null cannot become text, which raises error 94, shown as 5E in hexadecimal. The log-on fails
    // although the result is True.
    pack.SendOutParam(u"FullUserName", Variant::Null());
    pack.SendOutParam(u"result", true);
  });
  EXPECT_FALSE(m_Client->ERPLogin(u"host01", u"alice", kPassword));
  EXPECT_EQ(CStr(Session(u"VerifyUserID")), u"FAILED");
  EXPECT_EQ(m_Host->Messages().at(0).Text, u"Description :Invalid use of Null\r\nCode :5E\r\n");
}

TEST_F(ClientLoginTest, LogOffRecordsTheFailedStateOnly) {
  ASSERT_TRUE(m_Client->ERPLogin(u"host01", u"alice", kPassword));
  const int calls = static_cast<int>(m_Server->Calls.size());
  // False goes with the logged-off state that IsLogin reports next; it does not signal an error.
  EXPECT_FALSE(m_Client->ERPLogout());
  EXPECT_FALSE(m_Client->IsLogin());
  EXPECT_EQ(CStr(Session(u"VerifyUserID")), u"FAILED");
  // User and server names survive a log-off, so code that needs the state has to ask IsLogin.
  EXPECT_EQ(CStr(Session(u"UserID")), u"alice");
  EXPECT_EQ(CStr(Session(u"ERPServerName")), u"host01");
  EXPECT_EQ(static_cast<int>(m_Server->Calls.size()), calls);
}

}  // namespace
}  // namespace dadaz
