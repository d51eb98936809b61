/*
 * Tests the parameter channel by calling the client's C++ methods directly. A request goes through
 * ClientInitilize, SendParam and SendParams; its reply goes through GetParams, after which
 * IsSuccess and GetParam read it. Most tests build the reply with ReplyPacket, and the last one
 * runs the full round trip through a server handler. The recording host keeps messages, logs and
 * mouse pointer changes, and Clear separates the records of one step from those of the next.
 */
#include <gtest/gtest.h>

#include "dadaz/client/client.h"
#include "dadaz/common/convert.h"
#include "dadaz/testing/client_fixture.h"
#include "dadaz/testing/raised.h"

namespace dadaz {
namespace {

using testing::HostEvent;
using testing::ParamNames;
using testing::ParamOf;
using testing::ReplyPacket;

class ClientParamsTest : public testing::ClientTest {
 protected:
  // Only the user id is added here; the string code {G} expected in packets and log records comes
  // from the base fixture.
  void SetUp() override {
    ClientTest::SetUp();
    SetSession(u"UserID", u"alice");
  }
};

TEST_F(ClientParamsTest, SendParamsAddsTheSystemParametersInOrderAndSetsTheHourglass) {
  SetSession(u"ProjectName", u"SALES");
  SetSession(u"REGERPName", u"ERP1");
  SetSession(u"ComputerName", u"PC01");
  SetSession(u"MachineID", u"M7");
  SetSession(u"ApplicationID", 42);
  EXPECT_EQ(m_Client->ClientInitilize(), 0);
  // Both spellings name one parameter: the second call replaces the value, so the request holds a
  // single QTY with 2.
  m_Client->SendParam(u"qty", 1);
  m_Client->SendParam(u"QTY", 2);
  const Variant request = m_Client->SendParams();

  // A reference into request, which therefore has to stay alive until the last comparison of the
  // bounds.
  const Array& packet = request.AsArray();
  EXPECT_EQ(packet(0).AsLong(), RequestIdCode);
  EXPECT_EQ(packet(1).AsString(), u"{G}");
  // Names are held in upper case, and the system parameters follow the program's own in the order
  // SendParams sets them.
  EXPECT_EQ(ParamNames(request), (std::vector<String>{u"QTY", u"__PROJECTNAME__", u"__USERID__", u"__REGERPNAME__",
                                                      u"__COMPUTERNAME__", u"__APPID__", u"__CALLER__"}));
  EXPECT_EQ(ParamOf(request, u"qty")->AsLong(), 2);
  EXPECT_EQ(ParamOf(request, u"__ProjectName__")->AsString(), u"SALES");
  EXPECT_EQ(ParamOf(request, u"__UserID__")->AsString(), u"alice");
  EXPECT_EQ(ParamOf(request, u"__RegERPName__")->AsString(), u"ERP1");
  EXPECT_EQ(ParamOf(request, u"__ComputerName__")->AsString(), u"PC01|M7");
  EXPECT_EQ(ParamOf(request, u"__APPID__")->AsLong(), 42);
  EXPECT_EQ(ParamOf(request, u"__CALLER__")->Type(), VarType::Integer);
  EXPECT_EQ(ParamOf(request, u"__CALLER__")->AsInteger(), 0);
  // The hourglass is set by SendParams alone; starting the request and setting parameters leave
  // the pointer as it was.
  EXPECT_EQ(m_Host->Pointers(), std::vector<int16_t>{11});

  // The system parameters are set again under the same names, which overwrites them instead of
  // appending.
  EXPECT_EQ(m_Client->SendParams().AsArray().UBound(), packet.UBound()) << "a second fetch adds nothing";
}

TEST_F(ClientParamsTest, SystemParametersCarrySessionValuesUnchanged) {
  SetSession(u"ComputerName", u"PC01");
  SetSession(u"UserID", Variant::Null());
  m_Client->ClientInitilize();
  const Variant request = m_Client->SendParams();
  // The computer parameter is joined as text, so an unset machine id leaves PC01 and the bar. The
  // other session values are passed on as they are: Null stays Null and an unset value stays
  // Empty.
  EXPECT_EQ(ParamOf(request, u"__COMPUTERNAME__")->AsString(), u"PC01|");
  EXPECT_TRUE(ParamOf(request, u"__USERID__")->IsNull());
  EXPECT_TRUE(ParamOf(request, u"__PROJECTNAME__")->IsEmpty());
  EXPECT_TRUE(ParamOf(request, u"__APPID__")->IsEmpty());
}

TEST_F(ClientParamsTest, SendParamRefusesOnlyNamesBeginningWithTwoUnderscores) {
  m_Client->ClientInitilize();
  // The refusal shows a message and returns normally, so the request can still be completed; the
  // name must then be absent from the packet.
  m_Client->SendParam(u"__X", 1);
  ASSERT_EQ(m_Host->Messages().size(), 1u);
  const HostEvent refusal = m_Host->Messages()[0];
  EXPECT_EQ(refusal.Text, u" Parameter Name 不可使用雙底線命名 ");
  EXPECT_EQ(refusal.Style, 0);
  EXPECT_EQ(refusal.Title, u"DADAZ.Client=>SendParam");
  EXPECT_TRUE(m_Host->Logs().empty());

  // One leading underscore, or two at the end, is allowed, because only the start of the name is
  // tested.
  m_Client->SendParam(u"_X", 2);
  m_Client->SendParam(u"X__", 3);
  const Variant request = m_Client->SendParams();
  EXPECT_FALSE(ParamOf(request, u"__X").has_value());
  EXPECT_EQ(ParamOf(request, u"_X")->AsLong(), 2);
  EXPECT_EQ(ParamOf(request, u"X__")->AsLong(), 3);
}

TEST_F(ClientParamsTest, ASuccessfulReplyIsNeitherLoggedNorShown) {
  m_Client->GetParams(ReplyPacket(0, u"Success", {{u"Total", 99}}));
  EXPECT_TRUE(m_Client->IsSuccess());
  EXPECT_EQ(m_Client->GetParam(u"total").AsLong(), 99);
  EXPECT_TRUE(m_Host->Logs().empty());
  EXPECT_TRUE(m_Host->Messages().empty());
  // GetParams, IsSuccess and GetParam each restore the default pointer, which gives three zeros.
  EXPECT_EQ(m_Host->Pointers(), (std::vector<int16_t>{0, 0, 0}));
}

// The two steps are checked apart: GetParams writes the log, and IsSuccess shows the message only
// when its option is 0.
TEST_F(ClientParamsTest, ServerErrorsAreLoggedOnArrivalAndShownWhenAsked) {
  struct Case {
    const char* name;
    Variant result;
    String logged;
    String shown;
    int32_t style;
    String title;
  };
  // CR and LF each become a blank in the log, so \r\n leaves two, while the message keeps its line
  // breaks. Code -1 counts as a warning and is shown without its number. ErrFromServer gets no
  // "Original ErrCode" prefix, since the record already carries that number. A result that is
  // plain text instead of an array counts as an error with that text as its message.
  const Case cases[] = {
      {"warning", Array{Variant(-1), Variant(u"line1\r\nline2")}, u"Original ErrCode:-1; line1  line2",
       u"line1\r\nline2", 48, u"From Server Warning Information !"},
      {"error", Array{Variant(7), Variant(u"bad\nthing")}, u"Original ErrCode:7; bad thing", u"Err Code:7\r\nbad\nthing",
       48, u"From Server Error Message !"},
      {"server error number", Array{Variant(ErrFromServer), Variant(u"boom")}, u"boom",
       u"Err Code:-2147205119\r\nboom", 48, u"From Server Error Message !"},
      {"plain text result", Variant(u"plain"), u"Original ErrCode:-2147220479; plain",
       u"Err Code:-2147220479\r\nplain", 48, u"From Server Error Message !"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the previous case's records, so that index 0 below belongs to this case.
    m_Host->Clear();
    m_Client->GetParams(ReplyPacket(c.result));
    ASSERT_EQ(m_Host->Logs().size(), 1u);
    const LogRecord record = m_Host->Logs()[0];
    EXPECT_EQ(record.StringCode, u"{G}");
    EXPECT_EQ(record.Number, ErrFromServer);
    EXPECT_EQ(record.Source, u"From Server Error Information");
    EXPECT_EQ(record.Description, c.logged);
    // An upper bound of -1 means an empty array: no details are logged.
    EXPECT_EQ(record.Details.AsArray().UBound(), -1);

    // Asked silently first, so the single message counted afterwards can only come from the call
    // with 0.
    EXPECT_FALSE(m_Client->IsSuccess(1));
    EXPECT_TRUE(m_Host->Messages().empty()) << "Option1 other than 0 shows nothing";
    EXPECT_FALSE(m_Client->IsSuccess(0));
    ASSERT_EQ(m_Host->Messages().size(), 1u);
    const HostEvent shown = m_Host->Messages()[0];
    EXPECT_EQ(shown.Text, c.shown);
    EXPECT_EQ(shown.Style, c.style);
    EXPECT_EQ(shown.Title, c.title);
  }
}

TEST_F(ClientParamsTest, GetParamWithADefaultAnswersAMissingNameQuietly) {
  m_Client->GetParams(ReplyPacket(0, u"Success"));
  // Removes the pointer reset made by GetParams, leaving just the one from GetParam to be counted.
  m_Host->Clear();
  EXPECT_EQ(m_Client->GetParam(u"absent", 5).AsLong(), 5);
  EXPECT_TRUE(m_Host->Logs().empty());
  EXPECT_EQ(m_Host->Pointers(), std::vector<int16_t>{0});
}

// A failure is logged once with the member's source + "@" + the inner source, raised with the
// member's source and one more parenthesised source, and leaves the mouse pointer alone.
TEST_F(ClientParamsTest, FailuresAreLoggedAndRaisedWithTheMembersSources) {
  // A valid reply is loaded first, so the failure comes from the unknown name and not from a
  // missing reply.
  m_Client->GetParams(ReplyPacket(0, u"Success", {{u"Total", 1}}));
  m_Host->Clear();
  const ErrorInfo absent = testing::Raised([&] { m_Client->GetParam(u"absent"); });
  EXPECT_EQ(absent.Number(), ErrParamNotFound);
  EXPECT_EQ(absent.Source(), u"Client.GetParam");
  EXPECT_EQ(absent.Description(), u"找不到你所指定的參數名稱(absent),且沒有DefaultValue()(Pack.GetInParam)");
  // Counting all events, not only logs, also rules out a message box or a second record on the way
  // out.
  ASSERT_EQ(m_Host->Events.size(), 1u);
  EXPECT_EQ(m_Host->Events[0].Record.Source, u"Client.GetParam@Pack.GetInParam");
  EXPECT_EQ(m_Host->Events[0].Record.Description, u"找不到你所指定的參數名稱(absent),且沒有DefaultValue()");
  EXPECT_EQ(m_Host->Events[0].Record.Number, ErrParamNotFound);

  m_Host->Clear();
  // The description grows from the inside out: the type name String, then InParam, then the source
  // that is appended when the error is raised again.
  const ErrorInfo notAPacket = testing::Raised([&] { m_Client->GetParams(u"not a packet"); });
  EXPECT_EQ(notAPacket.Number(), ErrInvalidInParam);
  EXPECT_EQ(notAPacket.Source(), u"Client.GetParams(Let)");
  EXPECT_EQ(notAPacket.Description(), u"InParameters 為一個無效的值(String)(InParam)(Pack.InParam(Let))");
  ASSERT_EQ(m_Host->Events.size(), 1u);
  EXPECT_EQ(m_Host->Events[0].Record.Source, u"Client.GetParams(Let)@Pack.InParam(Let)");
}

TEST_F(ClientParamsTest, IsSuccessBeforeAnyReplyRaisesWithItsOwnSource) {
  // No reply has been handed over, so reading the error code fails inside the pack, before any
  // message or pointer reset. The raised source differs from the logged one for this member, and
  // both texts are fixed here.
  const ErrorInfo e = testing::Raised([&] { m_Client->IsSuccess(); });
  EXPECT_EQ(e.Source(), u"DADAZ.Client.IsSuccess?=>Error!");
  EXPECT_NE(e.Description().find(u"(Pack.ErrCode)"), String::npos);
  ASSERT_EQ(m_Host->Events.size(), 1u);
  EXPECT_EQ(m_Host->Events[0].Record.Source, u"Client.IsSuccess@Pack.ErrCode");
}

TEST_F(ClientParamsTest, AServerObjectReadsTheRequestAndItsReplyComesBack) {
  // The handler reads qty and __userid__ in other spellings than the client sent; 12 comes back as
  // 120.
  m_Server->On(u"Quote", [](Pack& pack) {
    pack.SendOutParam(u"Total", CLng(pack.GetInParam(u"qty")) * 10);
    pack.SendOutParam(u"Caller", pack.GetInParam(u"__userid__"));
  });
  ObjectRef server = m_Client->CreateServerObject(u"OVRAServer.PrivateServer");
  m_Client->ClientInitilize();
  m_Client->SendParam(u"Qty", 12);
  // SendParams runs first as the argument of the server call, and GetParams then takes the
  // returned packet.
  m_Client->GetParams(CallByName(server, u"Quote", CallKind::Method, {m_Client->SendParams()}));
  ASSERT_TRUE(m_Client->IsSuccess());
  EXPECT_EQ(m_Client->GetParam(u"TOTAL").AsLong(), 120);
  EXPECT_EQ(m_Client->GetParam(u"caller").AsString(), u"alice");
  // One 11 from SendParams, then a 0 each from GetParams, IsSuccess and the two GetParam calls.
  EXPECT_EQ(m_Host->Pointers(), (std::vector<int16_t>{11, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace dadaz
