#include <gtest/gtest.h>

#include <map>

#include "dadaz/client/client.h"
#include "dadaz/common/convert.h"
#include "dadaz/common/text_case.h"
#include "dadaz/testing/client_fixture.h"

namespace dadaz {
namespace {


// A rights set as the private server answers it: key, marker, rights value and a RightNameTable
// naming one right per column, with its position in a rights text (column + 1 unless given).
Variant RightsSet(const String& key, Variant rights, const std::vector<String>& names,
                  const std::vector<int32_t>& positions = {}) {
  Array table = Array::Matrix(1, static_cast<int32_t>(names.size()) - 1);
  for (size_t c = 0; c < names.size(); ++c) {
    const auto column = static_cast<int32_t>(c);
    table(0, column) = Variant(names[c]);
    table(1, column) = Variant(positions.empty() ? column + 1 : positions[c]);
  }
  return Variant(Array{Variant(key), Variant(u""), std::move(rights), Variant(std::move(table))});
}

Variant FullRights() { return Variant(Array{Variant(u"{NEBRIX-580716-2046631}Default"), Variant(u"{NEBRIX}")}); }

class ClientRightsTest : public testing::ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    SetSession(u"UserID", u"alice");
    // By default every key has the rights set: READ granted, WRITE refused.
    m_Answer = [](const String& key) { return RightsSet(key, Variant(2), {u"NONE", u"READ", u"WRITE"}); };
    m_Server->On(u"UserRight2", [this](Pack& pack) {
      const String key = CStr(pack.GetInParam(u"ProjectName"));
      m_Asked.push_back(key + u"/" + CStr(pack.GetInParam(u"UserName")));
      pack.SendOutParam(u"ResultArray", m_Answer(key));
    });
  }

  bool Ask(String name) { return m_Client->GetUserRight(name); }

  std::function<Variant(const String&)> m_Answer;
  std::vector<String> m_Asked;  // "key/user" per server call
};

TEST_F(ClientRightsTest, ALongRightsValueIsABitMaskByColumn) {
  struct Case {
    int32_t rights;
    int32_t column;
    bool granted;
  };
  const Case cases[] = {
      {6, 0, false}, {6, 1, true},  {6, 2, true},  {6, 3, false}, {1, 0, false},
      {1 << 30, 30, true}, {INT32_MIN, 32, true}, {INT32_MAX, 32, false}, {-1, 33, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "rights " << c.rights << " column " << c.column);
    std::vector<String> names(static_cast<size_t>(c.column) + 1, u"OTHER");
    names.back() = u"TARGET";
    m_Answer = [&](const String& key) { return RightsSet(key, Variant(c.rights), names); };
    SetSession(u"UserID", u"user" + CStr(Variant(static_cast<int32_t>(m_Asked.size()))));  // a fresh cache
    EXPECT_EQ(Ask(u"K.target"), c.granted);
  }
  EXPECT_TRUE(m_Host->Logs().empty());
}

TEST_F(ClientRightsTest, ColumnThirtyOneOverflowsIntoALogRecordAndFalse) {
  std::vector<String> names(32, u"OTHER");
  names[31] = u"TARGET";
  m_Answer = [&](const String& key) { return RightsSet(key, Variant(-1), names); };
  EXPECT_FALSE(Ask(u"K.TARGET"));
  ASSERT_EQ(m_Host->Logs().size(), 1u);
  const LogRecord record = m_Host->Logs()[0];
  EXPECT_EQ(record.Number, 6);
  EXPECT_EQ(record.Source, u"Client.GetUserRight@DADAz");
  EXPECT_EQ(record.Description, u"Overflow");
  EXPECT_EQ(record.StringCode, u"{G}");
  EXPECT_TRUE(m_Host->Messages().empty());
  // Answered from the cached set, the question fails and is logged each time it is asked.
  EXPECT_FALSE(Ask(u"K.TARGET"));
  EXPECT_FALSE(Ask(u"k.target"));
  EXPECT_EQ(m_Host->Logs().size(), 3u);
  EXPECT_EQ(m_Asked.size(), 1u);
}

TEST_F(ClientRightsTest, ATextRightsValueIsReadAtThePositionOfTheRight) {
  m_Answer = [](const String& key) {
    return RightsSet(key, Variant(u"0110"), {u"A", u"B", u"C"}, {1, 2, 4});
  };
  EXPECT_FALSE(Ask(u"K.A"));
  EXPECT_TRUE(Ask(u"K.B"));
  EXPECT_FALSE(Ask(u"K.C"));
  EXPECT_TRUE(Ask(u"K.unlisted")) << "a right the set does not list is granted";
  EXPECT_EQ(m_Asked.size(), 1u);
}

TEST_F(ClientRightsTest, OtherRightsValuesGrantNothingListed) {
  m_Answer = [](const String& key) { return RightsSet(key, Variant(6.0), {u"A", u"B"}); };
  EXPECT_FALSE(Ask(u"K.B"));
  EXPECT_TRUE(Ask(u"K.Z"));
}

TEST_F(ClientRightsTest, ASetIsAskedOncePerUserAndKeyAndFoundCaseInsensitively) {
  EXPECT_TRUE(Ask(u"sales.READ"));
  EXPECT_FALSE(Ask(u"SALES.write"));
  EXPECT_TRUE(Ask(u"Sales.read"));
  EXPECT_EQ(m_Asked, std::vector<String>{u"sales/ALICE"});
  const Variant& request = m_Server->Calls.at(0).Request;
  EXPECT_EQ(testing::ParamOf(request, u"__USERID__")->AsString(), u"alice");
  EXPECT_EQ(m_Host->Pointers(), (std::vector<int16_t>{11, 0, 0, 0}));
}

// The key of a cached set is compared as text, whatever type the server gave it; a key without a
// text form is never found but spoils nothing.
TEST_F(ClientRightsTest, ACachedKeyIsComparedByItsText) {
  struct Case {
    const char* name;
    Variant setKey;
    String asked;
    size_t serverCalls;  // after asking twice
  };
  const Case cases[] = {
      {"number", Variant(1001), u"1001", 1},
      {"Boolean", Variant(true), u"true", 1},
      {"Null", Variant::Null(), u"K", 2},
      {"array", Variant(Array{Variant(u"K")}), u"K", 2},
      {"Date", Variant(Date::FromSerial(45000)), CStr(Variant(Date::FromSerial(45000))), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    m_Asked.clear();
    m_Answer = [&](const String&) {
      Variant set = RightsSet(u"", Variant(2), {u"NONE", u"READ"});
      set.AsArray()(0) = c.setKey;
      return set;
    };
    EXPECT_TRUE(Ask(c.asked + u".READ"));
    EXPECT_TRUE(Ask(c.asked + u".READ"));
    EXPECT_EQ(m_Asked.size(), c.serverCalls);
    EXPECT_TRUE(m_Host->Logs().empty());
  }
}

TEST_F(ClientRightsTest, TheKeyComesFromTheNameOrTheMenuKeyOrTheProject) {
  String name = u"A.B.C";
  EXPECT_TRUE(m_Client->GetUserRight(name)) << "B is not listed";
  EXPECT_EQ(name, u"B");
  EXPECT_EQ(m_Asked.back(), u"A/ALICE");

  SetSession(u"ProjectName", u"PROJ");
  String bare = u"READ";
  EXPECT_TRUE(m_Client->GetUserRight(bare));
  EXPECT_EQ(bare, u"READ");
  EXPECT_EQ(m_Asked.back(), u"PROJ/ALICE");

  SetSession(u"pm.MenuKey", u"MENU");
  EXPECT_TRUE(Ask(u"READ"));
  EXPECT_EQ(m_Asked.back(), u"MENU/ALICE");
}

TEST_F(ClientRightsTest, AnEmptyKeyIsRefusedWithoutAskingTheServer) {
  EXPECT_FALSE(Ask(u"READ"));
  String dotted = u".READ";
  EXPECT_FALSE(m_Client->GetUserRight(dotted));
  EXPECT_EQ(dotted, u"READ");
  EXPECT_TRUE(m_Asked.empty());
  EXPECT_TRUE(m_Host->Events.empty());
}

TEST_F(ClientRightsTest, AFailedAnswerIsShownAndNotCached) {
  m_Server->On(u"UserRight2", [this](Pack& pack) {
    m_Asked.push_back(u"failed");
    pack.SetErr(-1, u"rights service busy");
  });
  EXPECT_FALSE(Ask(u"K.READ"));
  ASSERT_EQ(m_Host->Messages().size(), 1u);
  EXPECT_EQ(m_Host->Messages()[0].Title, u"From Server Warning Information !");
  EXPECT_FALSE(Ask(u"K.READ"));
  EXPECT_EQ(m_Asked.size(), 2u);
}

TEST_F(ClientRightsTest, TheTwentySecondKeyRestartsTheCache) {
  auto key = [](int i) { return u"K" + CStr(Variant(i)); };
  for (int i = 1; i <= 21; ++i) EXPECT_TRUE(Ask(key(i) + u".READ"));
  EXPECT_TRUE(Ask(u"K1.READ"));
  EXPECT_TRUE(Ask(u"K21.READ"));
  EXPECT_EQ(m_Asked.size(), 21u) << "21 sets fit";

  EXPECT_TRUE(Ask(u"K22.READ"));
  EXPECT_EQ(m_Asked.size(), 22u);
  EXPECT_TRUE(Ask(u"K22.READ"));
  EXPECT_TRUE(Ask(u"K1.READ"));
  EXPECT_EQ(m_Asked.size(), 23u) << "the earlier sets were dropped";
  EXPECT_TRUE(Ask(u"K22.READ"));
  EXPECT_TRUE(Ask(u"K1.READ"));
  EXPECT_EQ(m_Asked.size(), 23u);
}

TEST_F(ClientRightsTest, FullRightsHoldUntilTheUserChanges) {
  m_Answer = [](const String&) { return FullRights(); };
  EXPECT_TRUE(Ask(u"K.WRITE"));
  m_Answer = [](const String& key) { return RightsSet(key, Variant(0), {u"WRITE"}); };
  EXPECT_TRUE(Ask(u"OTHER.WRITE"));
  EXPECT_TRUE(Ask(u"anything"));
  EXPECT_EQ(m_Asked.size(), 1u);

  m_Server->On(u"ServerCheck", [](Pack& pack) { pack.SendOutParam(u"result", true); });
  ASSERT_TRUE(m_Client->ERPLogin(u"host01", u"ALICE", u"pw"));
  EXPECT_TRUE(Ask(u"K.WRITE")) << "a log-on of the same user keeps the full rights";
  EXPECT_EQ(m_Asked.size(), 1u);

  SetSession(u"UserID", u"bob");
  EXPECT_FALSE(Ask(u"K.WRITE"));
  EXPECT_EQ(m_Asked.back(), u"K/BOB");
}

TEST_F(ClientRightsTest, AUserChangeOrALogOnDropsTheCachedSets) {
  EXPECT_TRUE(Ask(u"K.READ"));
  SetSession(u"UserID", u"ALICE");
  EXPECT_TRUE(Ask(u"K.READ"));
  EXPECT_EQ(m_Asked.size(), 1u) << "the same user in another case";
  SetSession(u"UserID", u"bob");
  EXPECT_TRUE(Ask(u"K.READ"));
  EXPECT_EQ(m_Asked.size(), 2u);
  m_Client->ERPLogin(u"host01", u"bob", u"pw");
  EXPECT_TRUE(Ask(u"K.READ"));
  EXPECT_EQ(m_Asked.size(), 3u);
}

// The cache answers from the first set whose key matches, however the sets came to share a key,
// and forgets every set when a log-on drops them, also under keys cached again afterwards.
TEST_F(ClientRightsTest, TheFirstCachedSetOfAKeyAnswersUntilTheCacheIsDropped) {
  m_Answer = [](const String& key) {
    // The server files both questions under one key, granting READ only for the first.
    return RightsSet(u"SHARED", Variant(key == u"A" ? 2 : 0), {u"NONE", u"READ"});
  };
  EXPECT_TRUE(Ask(u"A.READ"));
  EXPECT_FALSE(Ask(u"B.READ"));
  EXPECT_TRUE(Ask(u"shared.READ")) << "the first set filed under the key";
  EXPECT_EQ(m_Asked.size(), 2u);

  m_Server->On(u"ServerCheck", [](Pack& pack) { pack.SendOutParam(u"result", true); });
  ASSERT_TRUE(m_Client->ERPLogin(u"host01", u"alice", u"pw"));
  m_Answer = [](const String& key) { return RightsSet(key, Variant(key == u"OTHER" ? 0 : 2), {u"NONE", u"READ"}); };
  EXPECT_FALSE(Ask(u"OTHER.READ"));
  EXPECT_TRUE(Ask(u"SHARED.READ"));
  EXPECT_EQ(m_Asked, (std::vector<String>{u"A/ALICE", u"B/ALICE", u"OTHER/ALICE", u"SHARED/ALICE"}));
}

// An answer without the shape of a rights set is logged and refused, and not cached: the next
// question for its key asks the server again, and other keys are answered as before.
TEST_F(ClientRightsTest, AMalformedAnswerIsNeitherCachedNorAllowedToSpoilTheCache) {
  struct Case {
    const char* name;
    Variant answer;
  };
  const Case cases[] = {
      {"three elements", Variant(Array{Variant(u"BAD"), Variant(u""), Variant(2)})},
      {"five elements", Variant(Array{Variant(u"BAD"), Variant(), Variant(), Variant(), Variant()})},
      {"text", Variant(u"BAD")},
      {"empty", Variant()},
      {"matrix", Variant(Array::Matrix(3, 0))},
      {"number", Variant(4)},
  };
  EXPECT_TRUE(Ask(u"GOOD.READ"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_Host->Clear();
    m_Asked.clear();
    m_Answer = [&](const String& key) { return key == u"BAD" ? c.answer : RightsSet(key, Variant(2), {u"READ"}); };
    EXPECT_FALSE(Ask(u"BAD.READ"));
    ASSERT_EQ(m_Host->Logs().size(), 1u);
    EXPECT_EQ(m_Host->Logs()[0].Source.rfind(u"Client.GetUserRight@", 0), 0u);
    EXPECT_TRUE(m_Host->Messages().empty());
    EXPECT_FALSE(Ask(u"BAD.READ"));
    EXPECT_EQ(m_Asked.size(), 2u) << "asked again";
    EXPECT_TRUE(Ask(u"GOOD.READ")) << "still answered from the cache";
    EXPECT_EQ(m_Asked.size(), 2u);
  }
  EXPECT_EQ(m_Host->Logs()[0].Source, u"Client.GetUserRight@ResultArray");
  EXPECT_EQ(m_Host->Logs()[0].Number, ErrInvalidInParam);
}

TEST_F(ClientRightsTest, FailuresAreLoggedAndAnsweredFalse) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    int32_t number;
    String source;
  };
  const Case cases[] = {
      {"no server object", [this] { Register(u"OVRAServer.PrivateServer", nullptr); }, 91,
       u"Client.GetUserRight@DADAz"},
      {"no ResultArray",
       [this] { m_Server->On(u"UserRight2", [](Pack&) {}); }, ErrParamNotFound,
       u"Client.GetUserRight@Client.GetParam"},
      {"Null user id", [this] { SetSession(u"UserID", Variant::Null()); }, 94,
       u"Client.GetUserRight@DADAz"},
      {"table not two-dimensional",
       [this] {
         m_Answer = [](const String& key) {
           return Variant(Array{Variant(key), Variant(), Variant(2), Variant(Array{Variant(u"READ")})});
         };
       },
       9, u"Client.GetUserRight@DADAz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.arrange();
    EXPECT_FALSE(Ask(u"K.READ"));
    const std::vector<LogRecord> logs = m_Host->Logs();
    ASSERT_FALSE(logs.empty());
    EXPECT_EQ(logs.back().Number, c.number);
    EXPECT_EQ(logs.back().Source, c.source);
  }
}

}  // namespace
}  // namespace dadaz
