#include <gtest/gtest.h>

#include <thread>

#include "dadaz/client/client.h"
#include "dadaz/client/local_computer_name.h"
#include "dadaz/common/convert.h"
#include "dadaz/services/class_registry.h"
#include "dadaz/services/shared_services.h"
#include "dadaz/testing/client_fixture.h"
#include "dadaz/testing/raised.h"

namespace dadaz {
namespace {

using testing::ClientFixture;

// The GUID 12345678-9ABC-DEF0-0102-030405060708 in memory order.
constexpr std::array<uint8_t, 16> kExampleGuid = {0x78, 0x56, 0x34, 0x12, 0xBC, 0x9A, 0xF0, 0xDE,
                                                  0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
// Each group is a 32-bit word read lowest byte first, in hex without leading zeros. Bytes 4 to 7,
// BC 9A F0 DE, give DEF09ABC and come first; bytes 0 to 3 give 12345678; 01 02 03 04 gives
// 04030201, written as 4030201, and the last four give 8070605.
const String kExampleText = u"{DEF09ABC-12345678-4030201-8070605}";

// Adds no client of its own: the tests decide what the session holds before the constructor looks
// at it.
class ClientSessionTest : public ClientFixture {};

TEST_F(ClientSessionTest, CreationGivesAnEmptySessionAGuidAndTheDefaultUser) {
  m_Host->Guids = {kExampleGuid};
  Client client;
  EXPECT_EQ(CStr(Session(u"UserGuid")), kExampleText);
  EXPECT_EQ(CStr(Session(u"UserID")), u"NEBRIX");
  EXPECT_TRUE(m_Host->Events.empty());
}

// Empty, "" and 0 compare equal to an empty value and are replaced. Null is kept because a
// comparison with it is not true.
TEST_F(ClientSessionTest, CreationReplacesOnlyAGuidThatComparesEqualToEmpty) {
  struct Case {
    const char* name;
    Variant guid;
    bool replaced;
  };
  const Case cases[] = {
      {"Empty", Variant(), true},
      {"empty string", Variant(u""), true},
      {"zero", Variant(0), true},
      {"Null", Variant::Null(), false},
      {"text", Variant(u"{KEPT}"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the values left by the previous case; otherwise its GUID and user id would decide the
    // outcome.
    SharedServices::Instance().Reset();
    m_Host->Guids = {kExampleGuid};
    // The Empty case leaves the value unset, as in a new session.
    if (!c.guid.IsEmpty()) SetSession(u"UserGuid", c.guid);
    Client client;
    if (c.replaced) {
      EXPECT_EQ(CStr(Session(u"UserGuid")), kExampleText);
      EXPECT_EQ(CStr(Session(u"UserID")), u"NEBRIX");
    } else {
      EXPECT_EQ(Session(u"UserGuid").Type(), c.guid.Type());
      EXPECT_TRUE(Session(u"UserID").IsEmpty()) << "the user id is looked at only with a new GUID";
    }
  }
}

// No GUID is set, so the constructor does reach the user id, and keeps it because it has a value.
TEST_F(ClientSessionTest, CreationKeepsAnExistingUserId) {
  SetSession(u"UserID", u"alice");
  Client client;
  EXPECT_EQ(CStr(Session(u"UserID")), u"alice");
}

TEST_F(ClientSessionTest, CreateGuidWritesTheSecondWordFirstWithoutLeadingZeros) {
  Client client;
  // Set after construction, because the constructor takes a GUID too and would use up the first
  // one. The second entry is all zeros, and each of its words is written as a single 0.
  m_Host->Guids = {kExampleGuid, {}};
  EXPECT_EQ(client.CreateGUID(), kExampleText);
  EXPECT_EQ(client.CreateGUID(), u"{0-0-0-0}");
}

TEST_F(ClientSessionTest, CreateGuidGivesEmptyTextWhenTheGeneratorFails) {
  Client client;
  // The generator reports failure without raising an error, which CreateGUID answers with empty
  // text; GuidError in the next test makes it raise instead.
  m_Host->GuidFails = true;
  EXPECT_EQ(client.CreateGUID(), u"");
  EXPECT_TRUE(m_Host->Events.empty());
}

TEST_F(ClientSessionTest, CreateGuidLogsAndRaisesAFailureWithItsDescriptionUnchanged) {
  Client client;
  m_Host->GuidError = ErrorInfo(70, u"Entropy", u"Permission denied");
  const ErrorInfo e = testing::Raised([&] { client.CreateGUID(); });
  EXPECT_EQ(e.Number(), 70);
  EXPECT_EQ(e.Source(), u"Client.CreateGUID");
  EXPECT_EQ(e.Description(), u"Permission denied");
  ASSERT_EQ(m_Host->Logs().size(), 1u);
  const LogRecord record = m_Host->Logs()[0];
  EXPECT_EQ(record.StringCode, client.StringCode());
  EXPECT_EQ(record.Number, 70);
  EXPECT_EQ(record.Source, u"Client.CreateGUID@Entropy");
  EXPECT_EQ(record.Description, u"Permission denied");
  ASSERT_NE(record.Details.ArrayPointer(), nullptr);
  EXPECT_EQ(record.Details.AsArray().UBound(), -1);
}

// The number 5 is ignored although it could be converted to text: the name must be a non-empty
// string.
TEST_F(ClientSessionTest, StringCodePrefixesOnlyANonEmptyRegisteredNameText) {
  Client client;
  SetSession(u"UserGuid", u"{G}");
  struct Case {
    const char* name;
    Variant registered;
    String code;
  };
  const Case cases[] = {
      {"missing", Variant(), u"{G}"},
      {"empty text", Variant(u""), u"{G}"},
      {"number", Variant(5), u"{G}"},
      {"name", Variant(u"ERP1"), u"ERP1!{G}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetSession(u"REGERPName", c.registered);
    EXPECT_EQ(client.StringCode(), c.code);
  }
  // The registered name is still "ERP1" from the last case. A Null GUID adds no text, so the code
  // ends at the "!".
  SetSession(u"UserGuid", Variant::Null());
  EXPECT_EQ(client.StringCode(), u"ERP1!");
}

TEST_F(ClientSessionTest, GetUserValueMapsNamesOntoSessionValues) {
  Client client;
  SetSession(u"UserGuid", u"{G}");
  SetSession(u"UserID", u"alice");
  // Values are stored under "Pm." and the upper-cased item, whichever of the three prefixes the
  // caller used.
  SetSession(u"Pm.DISCOUNT", 15);
  // The name is split at the first dot only, so "pm.a.b" has the item "A.B".
  SetSession(u"Pm.A.B", u"nested");
  // Only the exact text "@GUID" asks for the user GUID. "@guid" is an ordinary name without a dot;
  // its item becomes "@GUID" in upper case and finds this value.
  SetSession(u"Pm.@GUID", u"not the marker");
  struct Case {
    String name;
    Variant expected;
  };
  const Case cases[] = {
      {u"@GUID", Variant(u"{G}")},
      {u"@guid", Variant(u"not the marker")},
      {u"SYS.username", Variant(u"ALICE")},
      {u"SYS.Other", Variant()},
      {u"X.Y", Variant()},
      {u"param.Discount", Variant(15)},
      {u"PM.discount", Variant(15)},
      {u"Parameter.DISCOUNT", Variant(15)},
      {u"discount", Variant(15)},
      {u"pm.a.b", Variant(u"nested")},
      {u"", Variant()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.name));
    const Variant value = client.GetUserValue(c.name);
    EXPECT_EQ(value.Type(), c.expected.Type());
    // For Empty the type check above has already settled the case.
    if (!c.expected.IsEmpty()) {
      EXPECT_TRUE(VariantEquals(value, c.expected));
    }
  }
  EXPECT_TRUE(m_Host->Events.empty());
}

// The caller gets Empty and no error; the failure is visible only in the log record and the
// message that follows it.
TEST_F(ClientSessionTest, GetUserValueShowsAFailureAndReturnsEmpty) {
  Client client;
  SetSession(u"UserGuid", u"{G}");
  SetSession(u"UserID", Array{Variant(1)});  // has no upper case
  EXPECT_TRUE(client.GetUserValue(u"SYS.UserName").IsEmpty());
  ASSERT_EQ(m_Host->Events.size(), 2u);
  const LogRecord record = m_Host->Events[0].Record;
  EXPECT_EQ(record.Source, u"Client.GetUserValue@DADAz");
  EXPECT_EQ(record.Number, 13);
  EXPECT_EQ(record.StringCode, u"{G}");
  const testing::HostEvent message = m_Host->Events[1];
  EXPECT_EQ(message.Text, u"Client.GetUserValue Type mismatch");
  EXPECT_EQ(message.Style, 0);
  EXPECT_EQ(message.Title, u"DADAZ.Client=>GetUserValue");
}

TEST_F(ClientSessionTest, SetUserValueStoresOnlyUserValuePrefixes) {
  Client client;
  // An array is stored like any other value. Its two elements give the upper bound 1 checked
  // below.
  client.SetUserValue(u"pm.discount", Array{Variant(1), Variant(2)});
  client.SetUserValue(u"SYS.UserName", u"mallory");
  client.SetUserValue(u"Other.X", 1);
  client.SetUserValue(u"", 1);
  // The marker is special only for reading. Written, it is a plain item stored as "Pm.@GUID", and
  // the user GUID stays as it is.
  client.SetUserValue(u"@GUID", u"plain");
  const Variant stored = Session(u"Pm.DISCOUNT");
  ASSERT_NE(stored.ArrayPointer(), nullptr);
  EXPECT_EQ(stored.AsArray().UBound(), 1);
  EXPECT_EQ(CStr(Session(u"UserID")), u"NEBRIX");
  // The refused names must not turn up as user values under their item part either.
  EXPECT_TRUE(Session(u"Pm.USERNAME").IsEmpty());
  EXPECT_TRUE(Session(u"Pm.X").IsEmpty());
  EXPECT_EQ(CStr(Session(u"Pm.@GUID")), u"plain");
}

TEST_F(ClientSessionTest, ProjectNameIsStoredAsTextAndNullCannotBeRead) {
  Client client;
  EXPECT_EQ(client.ProjectName(), u"");
  client.ProjectName(u"SALES");
  EXPECT_EQ(client.ProjectName(), u"SALES");
  EXPECT_EQ(Session(u"ProjectName").Type(), VarType::String);
  SetSession(u"ProjectName", Variant::Null());
  // ProjectName has no trap, so the error reaches the caller, unlike in GetUserValue.
  EXPECT_THROW(client.ProjectName(), ErrorInfo);
}

TEST_F(ClientSessionTest, EnableSessionOpensOnePrivateSessionWithItsOwnGuid) {
  SetSession(u"HostString", u"host01");
  Client client;
  client.ProjectName(u"SALES");
  // Kept before the switch so that the shared GUID can be compared afterwards.
  const Variant sharedGuid = Session(u"UserGuid");
  m_Host->Guids = {kExampleGuid};
  client.ProjectName(u"@EnableSession");
  client.ProjectName(u"@EnableSession");
  EXPECT_EQ(client.ProjectName(), u"") << "the private session starts empty";
  EXPECT_EQ(client.GetUserValue(u"@GUID").AsString(), kExampleText);
  // There is no name and no "!" in front, because the private session has no registered name.
  EXPECT_EQ(client.StringCode(), kExampleText);
  EXPECT_EQ(CStr(Session(u"UserGuid")), CStr(sharedGuid)) << "the shared session is untouched";
  EXPECT_EQ(CStr(Session(u"ProjectName")), u"SALES");
  // After the switch, writes go to the private session; the shared project name stays "SALES".
  client.ProjectName(u"PRIVATE");
  EXPECT_EQ(CStr(Session(u"ProjectName")), u"SALES");
  EXPECT_EQ(client.ProjectName(), u"PRIVATE");
}

TEST_F(ClientSessionTest, ReadOnlyAccessorsAnswerOnlyTextValues) {
  Client client;
  EXPECT_FALSE(client.IsLogin());
  SetSession(u"VerifyUserID", u"success");
  EXPECT_FALSE(client.IsLogin());
  SetSession(u"VerifyUserID", u"SUCCESS");
  EXPECT_TRUE(client.IsLogin());

  EXPECT_EQ(client.ERPServerName(), u"");
  SetSession(u"ERPServerName", 7);
  EXPECT_EQ(client.ERPServerName(), u"");
  SetSession(u"ERPServerName", u"host01");
  EXPECT_EQ(client.ERPServerName(), u"host01");

  SetSession(u"UserID", Variant::Null());
  EXPECT_EQ(client.UserName(), u"");
  SetSession(u"UserID", u"alice");
  EXPECT_EQ(client.UserName(), u"alice");
  SetSession(u"FullUserName", u"Alice Example");
  EXPECT_EQ(client.UserName(), u"alice");

  EXPECT_TRUE(client.CloseFormControl(nullptr));
}

TEST_F(ClientSessionTest, LocalComputerNameFallsBackWhenTheHostCannotTell) {
  m_Host->Computer = "PC01";
  EXPECT_EQ(LocalComputerName(), u"PC01");
  // With no name from the host, the function returns fixed text instead of an empty string or an
  // error.
  m_Host->Computer = std::nullopt;
  EXPECT_EQ(LocalComputerName(), u"NO NAME");
}

TEST_F(ClientSessionTest, GlobalIsOneInstancePerThreadAndTheClassIsCreatable) {
  Client& first = Client::Global();
  EXPECT_EQ(&first, &Client::Global());
  // Shows that the instance is owned by a shared_ptr; shared_from_this would throw otherwise.
  EXPECT_EQ(first.shared_from_this().get(), &first);
  const Client* other = nullptr;
  // The join makes the pointer ready to read. It is only compared, not followed, because the
  // thread it was obtained on has ended.
  std::thread([&other] { other = &Client::Global(); }).join();
  EXPECT_NE(other, &first);

  // The lower-case ProgID is enough to find the class.
  ObjectRef created = CreateObject(u"dadaz.client");
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->ClassName(), u"Client");
  EXPECT_NE(dynamic_cast<Client*>(created.get()), nullptr);
}

}  // namespace
}  // namespace dadaz
