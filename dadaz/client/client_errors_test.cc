#include <gtest/gtest.h>

#include "dadaz/client/client.h"
#include "dadaz/client/system_error_text.h"
#include "dadaz/testing/client_fixture.h"
#include "dadaz/testing/raised.h"

namespace dadaz {
namespace {

using testing::HostEvent;
using testing::ReplyPacket;

using ClientErrorsTest = testing::ClientTest;

TEST_F(ClientErrorsTest, ErrorCodeAndErrorMsgReportTheLastReply) {
  m_Client->GetParams(ReplyPacket(0, u"Success"));
  EXPECT_EQ(m_Client->ErrorCode(), 0);
  EXPECT_EQ(m_Client->ErrorMsg(), u"");
  // A reply with code -1 does not make GetParams raise; the code stays readable in the Pack.
  m_Client->GetParams(ReplyPacket(-1, u"M"));
  EXPECT_EQ(m_Client->ErrorCode(), -1);
  EXPECT_EQ(m_Client->ErrorMsg(), u"Code:-1\r\nM");
}

TEST_F(ClientErrorsTest, ErrorCodeAndErrorMsgBeforeAnyReplyAreLoggedAndRaised) {
  struct Case {
    const char* name;
    std::function<void(Client&)> call;
    String source;
  };
  const Case cases[] = {
      {"ErrorCode", [](Client& c) { c.ErrorCode(); }, u"Client.ErrorCode"},
      {"ErrorMsg", [](Client& c) { c.ErrorMsg(); }, u"Client.ErrorMsg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_Host->Clear();
    const ErrorInfo e = testing::Raised([&] { c.call(*m_Client); });
    EXPECT_EQ(e.Source(), c.source);
    EXPECT_NE(e.Description().find(u"(Pack.ErrCode)"), String::npos);
    ASSERT_EQ(m_Host->Logs().size(), 1u);
    EXPECT_EQ(m_Host->Logs()[0].Source, c.source + u"@Pack.ErrCode");
    EXPECT_TRUE(m_Host->Messages().empty());
  }
}

TEST_F(ClientErrorsTest, ErrorHandleWithoutAnErrorOnlyResetsThePointer) {
  const ErrorInfo none(0, u"", u"");
  // The result is set before the number is tested, hence "0" and not an empty text.
  EXPECT_EQ(m_Client->ErrorHandle(u"P", &none), u"0");
  ASSERT_EQ(m_Host->Events.size(), 1u);
  EXPECT_EQ(m_Host->Events[0].What, HostEvent::Kind::MousePointer);
  EXPECT_EQ(m_Host->Events[0].Pointer, 0);
}

TEST_F(ClientErrorsTest, ErrorHandleLogsThenShowsTheFiveLineMessageThenResetsThePointer) {
  const ErrorInfo caught(ErrFromServer, u"Client.GetParam", u"it broke", 20);
  // The return value is the signed decimal form: 0x80044001 is 2147762177 unsigned, less
  // 4294967296 gives -2147205119. The message below shows the same number in hexadecimal.
  EXPECT_EQ(m_Client->ErrorHandle(u"P", &caught), u"-2147205119");
  ASSERT_EQ(m_Host->Events.size(), 3u);

  const LogRecord record = m_Host->Events[0].Record;
  EXPECT_EQ(record.StringCode, u"{G}");
  EXPECT_EQ(record.Number, ErrFromServer);
  EXPECT_EQ(record.Source, u"Exit at:P;Err at:Client.GetParam");
  EXPECT_EQ(record.Description, u"it broke");
  // An upper bound of -1 means an array without elements: the handler passes no details.
  EXPECT_EQ(record.Details.AsArray().UBound(), -1);

  const HostEvent message = m_Host->Events[1];
  EXPECT_EQ(message.Text,
            u"ErrCode:80044001\r\n"
            u"Outer Proc Name:P\r\n"
            u"Err Happened At:Client.GetParam\r\n"
            u"Err Line Number:20\r\n"
            u"Err Message  Is:it broke");
  EXPECT_EQ(message.Style, 0);
  EXPECT_EQ(message.Title, u"DADAZ.ErrorHandle");

  EXPECT_EQ(m_Host->Events[2].What, HostEvent::Kind::MousePointer);
  EXPECT_EQ(m_Host->Events[2].Pointer, 0);
}

TEST_F(ClientErrorsTest, ErrorHandleAppendsTheSystemTextOfTheNumber) {
  m_Host->SystemMessages[5] = "Access is denied.\r\n";
  const ErrorInfo caught(5, u"Files", u"denied");
  m_Client->ErrorHandle(Variant::Null(), &caught);
  EXPECT_EQ(m_Host->Logs()[0].Description, u"denied(Access is denied.)");
  EXPECT_EQ(m_Host->Logs()[0].Source, u"Exit at:;Err at:Files");
  EXPECT_EQ(m_Host->Messages()[0].Text,
            u"ErrCode:5\r\nOuter Proc Name:\r\nErr Happened At:Files\r\nErr Line Number:0\r\n"
            u"Err Message  Is:denied(Access is denied.)");
}

TEST_F(ClientErrorsTest, ErrorHandleWithoutAnErrorObjectReportsItsOwnFailureAndNeverRaises) {
  // The null pointer raises error 91 inside the handler's own try block, before the result is set,
  // so the returned text is empty.
  EXPECT_EQ(m_Client->ErrorHandle(u"P", nullptr), u"");
  ASSERT_EQ(m_Host->Events.size(), 2u) << "no pointer reset on this path";
  const LogRecord record = m_Host->Events[0].Record;
  EXPECT_EQ(record.Number, 91);
  EXPECT_EQ(record.Source, u"DADAZ.ErrorHandle@DADAz");
  EXPECT_EQ(record.Description, u"Object variable or With block variable not set");
  const HostEvent message = m_Host->Events[1];
  EXPECT_EQ(message.Text, u"Object variable or With block variable not set");
  EXPECT_EQ(message.Style, 0);
  EXPECT_EQ(message.Title, u"DADAZ.ErrorHandle.ErrProc");
}

TEST_F(ClientErrorsTest, ErrorHandleKeepsTheResultWhenItFailsAfterSettingIt) {
  const ErrorInfo caught(9, u"Mod", u"index");
  // The number is already stored as "9" when converting the array source to text fails, and the
  // trap path returns it. The one log record is that failure's; error 9 itself is never logged.
  EXPECT_EQ(m_Client->ErrorHandle(Array{Variant(1)}, &caught), u"9") << "an array has no text form";
  ASSERT_EQ(m_Host->Logs().size(), 1u);
  EXPECT_EQ(m_Host->Logs()[0].Source, u"DADAZ.ErrorHandle@DADAz");
  EXPECT_EQ(m_Host->Messages()[0].Title, u"DADAZ.ErrorHandle.ErrProc");
}

TEST_F(ClientErrorsTest, SystemErrorTextDropsTheClosingLineEndAndWrapsTheText) {
  m_Host->SystemMessages[2] = "The system cannot find the file specified.\r\n";
  // Shorter than the two-character line end that is dropped. The result is then empty, without
  // parentheses, just as for a number that has no text.
  m_Host->SystemMessages[3] = "x";
  EXPECT_EQ(detail::SystemErrorText(2), u"(The system cannot find the file specified.)");
  EXPECT_EQ(detail::SystemErrorText(3), u"");
  EXPECT_EQ(detail::SystemErrorText(12345), u"");
}

}  // namespace
}  // namespace dadaz
