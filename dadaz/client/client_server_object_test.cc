#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "dadaz/client/client.h"
#include "dadaz/common/convert.h"
#include "dadaz/services/class_registry.h"
#include "dadaz/services/host.h"
#include "dadaz/testing/client_fixture.h"
#include "dadaz/testing/raised.h"

namespace dadaz {
namespace {

using testing::ClientFixture;
using testing::HostEvent;
using testing::RecordingObject;

// Key and value name that CreateServerObject passes to RegGetValueLong; with another spelling
// SetSelector would have no effect and the default path would be taken.
const String kRegistryKey = u"Software\\Vantor\\VantorERP";
const String kRegistryValue = u"EnableClientProxy";

// Gives the four bytes of a registry long, lowest byte first: 2 becomes 02 00 00 00 and -1 becomes
// FF FF FF FF. The cast to unsigned keeps the shifts free of sign extension.
std::vector<uint8_t> LongBytes(int32_t value) {
  const auto bits = static_cast<uint32_t>(value);
  return {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits >> 16),
          static_cast<uint8_t>(bits >> 24)};
}

// The s_ settings a proxy received, as (key, value) pairs in order.
std::vector<std::pair<int32_t, String>> Settings(const RecordingObject& proxy) {
  std::vector<std::pair<int32_t, String>> settings;
  for (const RecordingObject::Call& call : proxy.Calls) {
    // Calls to other members are skipped. A setting with fewer than two arguments makes at()
    // throw, so a malformed call fails the test instead of being read out of bounds.
    if (call.Member == u"s_") settings.emplace_back(call.Args.at(0).AsLong(), call.Args.at(1).AsString());
  }
  return settings;
}

// Holds one client and a recorder for each remote class. The recorders are registered under the
// ProgIDs the client asks for, so the object a test gets back shows the path taken.
class ClientServerObjectTest : public ClientFixture {
 protected:
  void SetUp() override {
    ClientFixture::SetUp();
    // The GUID must be in the session before the client is made: the constructor replaces an empty
    // one. With no registered name set, the string code in the log records is then just "{G}".
    SetSession(u"UserGuid", u"{G}");
    SetSession(u"ComputerName", u"PC01");
    SetSession(u"MachineID", u"M7");
    m_ObjectProxy = std::make_shared<RecordingObject>(u"DADAZProxy");
    m_ClientProxy = std::make_shared<RecordingObject>(u"ClientProxy");
    m_Gateway = std::make_shared<RecordingObject>(u"DataSpace");
    // Answers CreateObject with m_Server, so a result equal to m_Server proves that the gateway's
    // answer was passed through. Other members, such as InternetTimeout, get an Empty result,
    // which the client ignores.
    m_Gateway->Respond = [this](const RecordingObject::Call& call) -> std::optional<Variant> {
      if (call.Member == u"CreateObject") return Variant(ObjectRef(m_Server));
      return Variant();
    };
    Register(u"DADAZObject.DADAZProxy", m_ObjectProxy);
    Register(u"VantorERP.ClientProxy", m_ClientProxy);
    Register(u"RDS.DataSpace", m_Gateway);
    m_Client = std::make_shared<Client>();
  }

  // Stores the selector for the current user. A test that doesn't call this leaves the value
  // missing, and the client then falls back to 1, the object proxy.
  void SetSelector(int32_t selector) {
    m_Host->SetRegistryValue(kHkeyCurrentUser, kRegistryKey, kRegistryValue, LongBytes(selector));
  }

  // The one message shown, checked to follow the one log record.
  HostEvent OnlyMessage() const {
    // EXPECT is used because the ASSERT macros can't return from a function with a result. If an
    // event is missing, at() throws instead of reading past the end.
    EXPECT_EQ(m_Host->Events.size(), 2u);
    EXPECT_EQ(m_Host->Events.at(0).What, HostEvent::Kind::Log);
    return m_Host->Events.at(1);
  }

  // Kept with their concrete type so that tests can read Calls and set Respond, while the client
  // sees them as plain ObjectRefs.
  std::shared_ptr<RecordingObject> m_ObjectProxy;
  std::shared_ptr<RecordingObject> m_ClientProxy;
  std::shared_ptr<RecordingObject> m_Gateway;
  std::shared_ptr<Client> m_Client;
};

// The switch and the registry both ask for the client proxy here, yet neither counts, because the
// host string is tested first.
TEST_F(ClientServerObjectTest, AnEmptyHostStringAlwaysCreatesDirectly) {
  SetSession(u"EnableProxy", u"True");
  SetSelector(2);
  ObjectRef object = m_Client->CreateServerObject(u"OVRAServer.PrivateServer");
  EXPECT_EQ(object, m_Server);
  EXPECT_EQ(CStr(Session(u"RunMode")), u"DT");
  // Zero reads show that the direct path returns before the selector is worked out.
  EXPECT_EQ(m_Host->RegistryReads, 0);
  EXPECT_TRUE(m_ObjectProxy->Calls.empty());
  EXPECT_TRUE(m_ClientProxy->Calls.empty());
  EXPECT_TRUE(m_Host->Events.empty());
}

TEST_F(ClientServerObjectTest, TheProxySwitchAndTheRegistryChooseTheRemotePath) {
  // The order matters: the values index the expected array in the loop below.
  enum Path { kObjectProxy, kClientProxy, kGateway };
  struct Case {
    const char* name;
    Variant enableProxy;
    // No value means that nothing is written to the registry, so the client's default of 1
    // applies.
    std::optional<int32_t> selector;
    Path path;
    int registryReads;
  };
  // The switch counts as on for the text "True" and the Boolean true, but not for "true" or the
  // number 1. The first two cases carry selector 3, which would lead to the gateway if it were
  // read; getting the client proxy with 0 reads proves that the switch bypasses the registry.
  // Without the switch, 1 and 2 pick a proxy and the other numbers, negative ones included, go to
  // the gateway.
  const Case cases[] = {
      {"switch on", Variant(u"True"), 3, kClientProxy, 0},
      {"switch as Boolean", Variant(true), 3, kClientProxy, 0},
      {"switch in lower case", Variant(u"true"), std::nullopt, kObjectProxy, 1},
      {"switch as number", Variant(1), 0, kGateway, 1},
      {"no setting", Variant(), std::nullopt, kObjectProxy, 1},
      {"selector 1", Variant(), 1, kObjectProxy, 1},
      {"selector 2", Variant(), 2, kClientProxy, 1},
      {"selector 0", Variant(), 0, kGateway, 1},
      {"selector 3", Variant(), 3, kGateway, 1},
      {"selector -1", Variant(), -1, kGateway, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    SetSession(u"HostString", u"host01");
    SetSession(u"EnableProxy", c.enableProxy);
    if (c.selector) SetSelector(*c.selector);
    const ObjectRef object = m_Client->CreateServerObject(u"Sales.Order");
    // Built inside the loop because SetUp has just replaced the recorders; an array made earlier
    // would hold the objects of a previous case.
    const ObjectRef expected[] = {m_ObjectProxy, m_ClientProxy, m_Server};
    EXPECT_EQ(object, expected[c.path]);
    EXPECT_EQ(CStr(Session(u"RunMode")), u"True");
    EXPECT_EQ(m_Host->RegistryReads, c.registryReads);
    EXPECT_TRUE(m_Host->Events.empty());
  }
}

// The user GUID, the computer values and the checker switch are all set, but this path must not
// pass them on. No selector is stored, so the default leads here.
TEST_F(ClientServerObjectTest, TheObjectProxyGetsOnlyTheProgIdAndTheHost) {
  SetSession(u"HostString", u"host01");
  SetSession(u"ComponenentChecker", u"True");
  m_Client->CreateServerObject(u"Sales.Order");
  EXPECT_EQ(Settings(*m_ObjectProxy),
            (std::vector<std::pair<int32_t, String>>{{160163, u"Sales.Order"}, {160169, u"host01"}}));
}

TEST_F(ClientServerObjectTest, TheClientProxyGetsItsSettingsInOrder) {
  struct Case {
    const char* name;
    Variant checker;
    bool checked;
  };
  const Case cases[] = {
      {"checker set", Variant(u"True"), true},
      {"checker as Boolean", Variant(true), true},
      {"checker in lower case", Variant(u"true"), false},
      {"no checker", Variant(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    SetSession(u"HostString", u"host01");
    SetSession(u"EnableProxy", u"True");
    SetSession(u"ComponenentChecker", c.checker);
    m_Client->CreateServerObject(u"Sales.Order");
    std::vector<std::pair<int32_t, String>> expected{{160163, u"Sales.Order"}, {160168, u"{G}"}, {160170, u"PC01|M7"}};
    // The setting carries the session value's name, not its content, so the text "True" and the
    // Boolean true give the same pair.
    if (c.checked) expected.emplace_back(160257, u"ComponenentChecker");
    // The host comes last, after the optional checker, so the list has five pairs with the checker
    // and four without.
    expected.emplace_back(160169, u"host01");
    EXPECT_EQ(Settings(*m_ClientProxy), expected);
  }
}

// Null and Empty both turn into empty text here, which leaves just the separator. A Null user GUID
// is treated differently: it makes the same path fail.
TEST_F(ClientServerObjectTest, AMissingComputerNameOrMachineIdStillGivesTheBar) {
  SetSession(u"HostString", u"host01");
  SetSession(u"EnableProxy", u"True");
  SetSession(u"ComputerName", Variant::Null());
  SetSession(u"MachineID", Variant());
  EXPECT_EQ(m_Client->CreateServerObject(u"Sales.Order"), m_ClientProxy);
  // Index 2 is the computer setting, after the ProgID and the user GUID.
  EXPECT_EQ(Settings(*m_ClientProxy).at(2), (std::pair<int32_t, String>{160170, u"|"}));
}

TEST_F(ClientServerObjectTest, TheGatewayGetsNoTimeoutThenCreatesTheObjectOnTheHost) {
  SetSession(u"HostString", u"host01");
  SetSelector(0);
  EXPECT_EQ(m_Client->CreateServerObject(u"Sales.Order"), m_Server);
  // Stops the test if the count is off, since the lines below index both calls.
  ASSERT_EQ(m_Gateway->Calls.size(), 2u);
  const RecordingObject::Call& timeout = m_Gateway->Calls[0];
  EXPECT_EQ(timeout.Member, u"InternetTimeout");
  EXPECT_EQ(timeout.Kind, CallKind::PropertyLet);
  ASSERT_EQ(timeout.Args.size(), 1u);
  // The type is checked apart from the value: the timeout has to go out as a 16-bit Integer, and a
  // Long 0 would fail here.
  EXPECT_EQ(timeout.Args[0].Type(), VarType::Integer);
  EXPECT_EQ(timeout.Args[0].AsInteger(), 0);
  const RecordingObject::Call& create = m_Gateway->Calls[1];
  EXPECT_EQ(create.Member, u"CreateObject");
  EXPECT_EQ(create.Kind, CallKind::Method);
  ASSERT_EQ(create.Args.size(), 2u);
  EXPECT_EQ(create.Args[0].AsString(), u"Sales.Order");
  EXPECT_EQ(create.Args[1].AsString(), u"host01");
}

TEST_F(ClientServerObjectTest, FailuresNameTheProgIdAsFarAsThePathGot) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    String logSource;
    String description;  // of the log record; the message is "Client.CreateServerObject " + it
    std::optional<String> runMode;
  };
  const Case cases[] = {
      {"direct creation", [] {}, u"Client.CreateServerObject@DADAz", u"Can't create object (ProgID=Unknown.Server)",
       std::nullopt},
      {"gateway missing",
       [this] {
         SetSession(u"HostString", u"H");
         SetSelector(0);
         Register(u"RDS.DataSpace", nullptr);
       },
       u"Client.CreateServerObject@DADAz", u"Can't create object (ProgID=)", u"True"},
      {"gateway call",
       [this] {
         SetSession(u"HostString", u"H");
         SetSelector(0);
         m_Gateway->Respond = [](const RecordingObject::Call& call) -> std::optional<Variant> {
           if (call.Member == u"CreateObject") throw ErrorInfo(462, u"RDS", u"no host");
           return Variant();
         };
       },
       u"Client.CreateServerObject@RDS", u"no host (ProgID=Unknown.Server HostID=H)", u"True"},
      {"registry",
       [this] {
         SetSession(u"HostString", u"H");
         m_Host->RegistryError = ErrorInfo(70, u"Settings", u"locked");
       },
       u"Client.CreateServerObject@RegisterAPI.RegGetValueLong", u"locked(Settings) (ProgID=)", u"True"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.arrange();
    EXPECT_EQ(m_Client->CreateServerObject(u"Unknown.Server"), nullptr);
    const LogRecord record = m_Host->Logs().at(0);
    EXPECT_EQ(record.StringCode, u"{G}");
    EXPECT_EQ(record.Source, c.logSource);
    EXPECT_EQ(record.Description, c.description);
    const HostEvent message = OnlyMessage();
    EXPECT_EQ(message.Text, u"Client.CreateServerObject " + c.description);
    EXPECT_EQ(message.Style, 0);
    EXPECT_EQ(message.Title, u"DADAZ.Client=>CreateServerObject");
    if (c.runMode) {
      EXPECT_EQ(CStr(Session(u"RunMode")), *c.runMode);
    } else {
      EXPECT_TRUE(Session(u"RunMode").IsEmpty());
    }
  }
}

// A program with a host string but without the remote part keeps error 429, its text and the
// record's fixed source; standard error names the missing class and what to link, once per process.
TEST_F(ClientServerObjectTest, WithoutTheRemotePartTheRecordKeepsItsSourceAndStderrNamesTheClassOnce) {
  const struct {
    const char* name;
    int32_t selector;
    bool enableProxy;
    String missing;
    String source;
    String message;
  } cases[] = {
      {"gateway", 0, false, u"RDS.DataSpace", u"Client.CreateServerObject@DADAz",
       u"Client.CreateServerObject Can't create object (ProgID=)"},
      {"object proxy", 1, false, u"DADAZObject.DADAZProxy", u"Client.CreateServerObject@DADAz",
       u"Client.CreateServerObject2 Can't create object (ProgID=Sales.Order)"},
      {"client proxy", 2, true, u"VantorERP.ClientProxy", u"Client.CreateClientProxyDADAz",
       u"Client.CreateClientProxy Can't create object (ProgID=Sales.Order) 20 Code:429"},
  };
  const auto runCases = [&] {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      SetUp();
      SetSession(u"HostString", u"H");
      SetSelector(c.selector);
      if (c.enableProxy) SetSession(u"EnableProxy", u"True");
      UnregisterClass(c.missing);
      EXPECT_EQ(m_Client->CreateServerObject(u"Sales.Order"), nullptr);
      const LogRecord record = m_Host->Logs().at(0);
      EXPECT_EQ(record.Number, 429);
      EXPECT_EQ(record.Source, c.source);
      EXPECT_EQ(record.Description.rfind(u"Can't create object", 0), 0u) << ToUtf8(record.Description);
      EXPECT_EQ(OnlyMessage().Text, c.message);
    }
  };
  // In a process of its own (started before this process printed anything), the three failures
  // print the hint once, for the first class.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::testing::internal::CaptureStderr();
        runCases();
        const std::string err = ::testing::internal::GetCapturedStderr();
        int hints = 0;
        for (size_t at = err.find("is not registered"); at != std::string::npos;
             at = err.find("is not registered", at + 1)) {
          ++hints;
        }
        std::fprintf(stderr, "hints=%d [%s]\n", hints, err.c_str());
        std::_Exit(hints == 1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0),
      "hints=1 \\[dadaz: the class \"RDS\\.DataSpace\" is not registered: link dadaz::remote \\(CMake\\) or "
      "dadaz-remote \\(pkg-config\\)");
  runCases();
}

// The raising form reports a failure of every path by the same record as the showing form, shows
// nothing, and raises the caught number with the member's source.
TEST_F(ClientServerObjectTest, TheRaisingFormLogsAndRaisesWhatTheShowingFormShows) {
  const struct {
    const char* name;
    const char16_t* hostString;  // nullptr: created directly
    int32_t selector;
    bool enableProxy;
    String missing;
    String logSource;
  } cases[] = {
      {"direct", nullptr, 0, false, u"", u"Client.CreateServerObject@DADAz"},
      {"gateway", u"H", 0, false, u"RDS.DataSpace", u"Client.CreateServerObject@DADAz"},
      {"object proxy", u"H", 1, false, u"DADAZObject.DADAZProxy", u"Client.CreateServerObject@DADAz"},
      {"client proxy", u"H", 2, true, u"VantorERP.ClientProxy", u"Client.CreateClientProxyDADAz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    if (c.hostString != nullptr) SetSession(u"HostString", c.hostString);
    SetSelector(c.selector);
    if (c.enableProxy) SetSession(u"EnableProxy", u"True");
    if (!c.missing.empty()) UnregisterClass(c.missing);
    const ErrorInfo raised = testing::Raised([&] { m_Client->CreateServerObjectOrRaise(u"Sales.Order"); });
    EXPECT_EQ(raised.Number(), 429);
    EXPECT_EQ(raised.Source(), u"Client.CreateServerObject");
    EXPECT_EQ(raised.Description().rfind(u"Can't create object(DADAz", 0), 0u) << ToUtf8(raised.Description());
    ASSERT_EQ(m_Host->Events.size(), 1u);  // the record, and no message
    EXPECT_EQ(m_Host->Events.at(0).What, HostEvent::Kind::Log);
    EXPECT_EQ(m_Host->Logs().at(0).Number, 429);
    EXPECT_EQ(m_Host->Logs().at(0).Source.rfind(c.logSource, 0), 0u) << ToUtf8(m_Host->Logs().at(0).Source);
  }
  SetUp();
  EXPECT_EQ(m_Client->CreateServerObjectOrRaise(u"OVRAServer.PrivateServer"), m_Server);
}

// CreateServerObject2 catches the error itself and returns null, so the trap of CreateServerObject
// never runs. A second report would make OnlyMessage find more than two events.
TEST_F(ClientServerObjectTest, AnObjectProxyFailureIsReportedOnceByItsOwnTrap) {
  SetSession(u"HostString", u"H");
  Register(u"DADAZObject.DADAZProxy", nullptr);
  EXPECT_EQ(m_Client->CreateServerObject(u"Sales.Order"), nullptr);
  const HostEvent message = OnlyMessage();
  const LogRecord record = m_Host->Logs().at(0);
  EXPECT_EQ(record.Number, 429);
  // The record names the public member, while the message text and title name CreateServerObject2.
  EXPECT_EQ(record.Source, u"Client.CreateServerObject@DADAz");
  EXPECT_EQ(record.Description, u"Can't create object (ProgID=Sales.Order)");
  EXPECT_EQ(message.Text, u"Client.CreateServerObject2 Can't create object (ProgID=Sales.Order)");
  EXPECT_EQ(message.Title, u"DADAZ.Client=>CreateServerObject2");
  EXPECT_EQ(CStr(Session(u"RunMode")), u"True");
}

TEST_F(ClientServerObjectTest, AClientProxyFailureReportsTheLabelOfItsStep) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    String source;
    String description;
    int32_t number;
    String label;
  };
  const Case cases[] = {
      {"Null GUID", [this] { SetSession(u"UserGuid", Variant::Null()); }, u"DADAz", u"Invalid use of Null", 94, u"20"},
      {"host setting refused",
       [this] {
         m_ClientProxy->Respond = [](const RecordingObject::Call& call) -> std::optional<Variant> {
           if (call.Args.at(0).AsLong() == 160169) throw ErrorInfo(5, u"Proxy", u"bad host");
           return Variant();
         };
       },
       u"Proxy", u"bad host", 5, u"70"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    SetSession(u"HostString", u"H");
    SetSession(u"EnableProxy", u"True");
    c.arrange();
    EXPECT_EQ(m_Client->CreateServerObject(u"Sales.Order"), nullptr);
    const HostEvent message = OnlyMessage();
    const LogRecord record = m_Host->Logs().at(0);
    EXPECT_EQ(record.Number, c.number);
    EXPECT_EQ(record.Source, u"Client.CreateClientProxy" + c.source) << "no @ on this path";
    EXPECT_EQ(record.Description, c.description + u" (ProgID=Sales.Order)");
    EXPECT_EQ(message.Text, u"Client.CreateClientProxy " + c.description + u" (ProgID=Sales.Order) " + c.label +
                                u" Code:" + CStr(Variant(c.number)));
    EXPECT_EQ(message.Style, 0);
    EXPECT_EQ(message.Title, u"DADAZ.Client=>CreateClientProxy");
  }
}

}  // namespace
}  // namespace dadaz
