// The Store's behaviour, the same on every back end.
#include "private_server/store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "dadaz/common/error_info.h"
#include "dadaz/testing/raised.h"
#include "dadaz/testing/temp_dir.h"
#include "private_server/errors.h"
#include "private_server/testing/store_backends.h"

namespace dadaz::private_server {
namespace {

class StoreTest : public ::testing::TestWithParam<BackendRef> {
 protected:
  void SetUp() override {
    m_Location = GetParam()->NewDatabase(m_Scratch.Path());
    if (IsSkipped() || m_Location.empty()) return;  // a back end this machine does not have
    m_Store = OpenStore(m_Location, StoreUse::Create);
  }
  void TearDown() override {
    m_Store.reset();
    GetParam()->DropDatabase(m_Location);
  }

  testing::TempDir m_Scratch{"dadaz-ps"};
  std::string m_Location;
  std::unique_ptr<Store> m_Store;
};

TEST_P(StoreTest, UserIdsAreUniqueWithoutRegardToCase) {
  m_Store->AddUser("Straße", "", "h", false);
  EXPECT_EQ(dadaz::testing::ErrorNumber([&] { m_Store->AddUser("STRASSE", "", "h", false); }), kErrUserExists);
  ASSERT_TRUE(m_Store->FindUser("strasse"));
  EXPECT_EQ(m_Store->FindUser("strasse")->UserId, "Straße");
}

TEST_P(StoreTest, OutsideTextIsStoredAsItIsAndNeverRunAsSql) {
  const std::string hostile = "x'); DROP TABLE users; --";
  m_Store->AddUser(hostile, "Robert'); DROP TABLE users;--", "h", false);
  m_Store->SetGrant(hostile, "K'--", "R\"; DELETE FROM grants", true, std::nullopt);
  ASSERT_TRUE(m_Store->FindUser(hostile));
  const auto users = m_Store->ListUsers();
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0].User.FullName, "Robert'); DROP TABLE users;--");
  EXPECT_EQ(users[0].Grants, std::vector<std::string>{"K'--.R\"; DELETE FROM grants"});
}

TEST_P(StoreTest, RefusesNamesTheClientCannotAskFor) {
  m_Store->AddUser("alice", "", "h", false);
  const std::string keys[] = {"", "SALES.EU", " SALES", "SA\tLES", std::string(129, 'K')};
  for (const std::string& key : keys) {
    EXPECT_EQ(dadaz::testing::ErrorNumber([&] { m_Store->SetGrant("alice", key, "VIEW", true, std::nullopt); }),
              kErrInvalidValue)
        << key;
  }
  EXPECT_EQ(dadaz::testing::ErrorNumber([&] { m_Store->SetGrant("alice", "SALES", "A.B", true, std::nullopt); }),
            kErrInvalidValue);
  EXPECT_EQ(dadaz::testing::ErrorNumber([&] { m_Store->SetGrant("nobody", "SALES", "VIEW", true, std::nullopt); }),
            kErrNoSuchUser);
  EXPECT_FALSE(m_Store->RightsOf("SALES", "alice")) << "a refused grant defined nothing";
}

TEST_P(StoreTest, RefusesUserIdsThatCouldPoseAsOthers) {
  const std::string ids[] = {
      std::string(129, 'a'),  // too long
      "ali\x01"
      "ce",  // C0 control
      "ali\xC2\x85"
      "ce",  // C1 control (NEL)
      "alice\xE2\x80\xAE"
      "txt.exe",  // right-to-left override
      "ali\xE2\x81\xA6"
      "ce",  // left-to-right isolate
      "ali\xE2\x80\x8F"
      "ce",  // right-to-left mark
  };
  for (const std::string& id : ids) {
    EXPECT_EQ(dadaz::testing::ErrorNumber([&] { m_Store->AddUser(id, "", "h", false); }), kErrInvalidValue) << id;
  }
  EXPECT_TRUE(m_Store->ListUsers().empty());
  m_Store->AddUser(std::string(128, 'a'), "", "h", false);  // the bound itself is allowed
  m_Store->AddUser("用户甲", "", "h", false);
  EXPECT_EQ(m_Store->ListUsers().size(), 2u);
}

TEST_P(StoreTest, ARightsChangeLandsWholeOrNotAtAll) {
  m_Store->AddUser("alice", "", "h", false);
  // 31 rights for a mask key: the last one cannot be answered, so none of them is kept.
  RightsChange change{.UserId = "alice", .AllRights = true, .Rights = {}, .Granted = true, .Form = RightsForm::Mask};
  for (int i = 1; i <= kMaxMaskRights + 1; ++i) change.Rights.emplace_back("K", "R" + std::to_string(i));
  EXPECT_EQ(dadaz::testing::ErrorNumber([&] { m_Store->ChangeRights(change); }), kErrInvalidValue);
  EXPECT_FALSE(m_Store->RightsOf("K", "alice"));
  EXPECT_TRUE(m_Store->ListKeys().empty());
  EXPECT_FALSE(m_Store->FindUser("alice")->AllRights);

  change.Rights.pop_back();
  m_Store->ChangeRights(change);
  EXPECT_EQ(m_Store->RightsOf("K", "alice")->Rights.size(), 30u);
  EXPECT_TRUE(m_Store->FindUser("alice")->AllRights);
  EXPECT_EQ(dadaz::testing::ErrorNumber([&] { m_Store->SetGrant("alice", "K", "R31", true, std::nullopt); }),
            kErrInvalidValue);
  EXPECT_EQ(m_Store->RightsOf("K", "alice")->Rights.size(), 30u) << "the refused right was rolled back";
}

TEST_P(StoreTest, CreateKeepsAnExistingDatabase) {
  m_Store->AddUser("alice", "Alice", "h", false);
  EXPECT_TRUE(OpenStore(m_Location, StoreUse::Create)->FindUser("ALICE"));
  EXPECT_TRUE(OpenStore(m_Location, StoreUse::Serve)->FindUser("alice"));
  EXPECT_EQ(m_Store->SchemaVersion(), kSchemaVersion);
}

TEST_P(StoreTest, RemovingAUserTakesItsGrantsSessionsAndCountsAlong) {
  m_Store->AddUser("alice", "", "h", false);
  m_Store->SetGrant("alice", "SALES", "VIEW", true, std::nullopt);
  ASSERT_TRUE(m_Store->OpenSession("{G}", "alice", {}, 100, 1000));
  ASSERT_EQ(m_Store->ReserveAttempt("alice", "", 100, {}).Outcome, Reservation::Verdict::Check);
  m_Store->RemoveUser("ALICE");
  EXPECT_FALSE(m_Store->FindUser("alice"));
  EXPECT_FALSE(m_Store->FindSession("{G}", 100, 1000));
  EXPECT_EQ(m_Store->FailuresOf("alice", 100, 1000).Count, 0);
  EXPECT_EQ(dadaz::testing::ErrorNumber([&] { m_Store->RemoveUser("alice"); }), kErrNoSuchUser);
  m_Store->AddUser("alice", "", "h", false);
  EXPECT_FALSE(m_Store->RightsOf("SALES", "alice")->Rights.at(0).Granted) << "old grants do not come back";
}

TEST_P(StoreTest, OpeningASessionDropsThoseExpiredButNeverItself) {
  m_Store->AddUser("alice", "", "h", false);
  ASSERT_TRUE(m_Store->OpenSession("{OLD}", "alice", {}, 100, 1000));
  ASSERT_TRUE(m_Store->OpenSession("{LIVE}", "alice", {}, 1500, 1000));
  // At 2000 {OLD} (from 100) has expired and goes; {LIVE} (from 1500) stays; an expired session
  // opened again under its own GUID is replaced, not dropped.
  ASSERT_TRUE(m_Store->OpenSession("{OLD2}", "alice", {}, 100, 1000));
  ASSERT_TRUE(m_Store->OpenSession("{OLD2}", "alice", {}, 2000, 1000));
  EXPECT_FALSE(m_Store->FindSession("{OLD}", 150, 1000)) << "asked at a time it was live, it is gone";
  EXPECT_TRUE(m_Store->FindSession("{LIVE}", 2000, 1000));
  EXPECT_TRUE(m_Store->FindSession("{OLD2}", 2000, 1000));
}

TEST_P(StoreTest, ReHashingNeverUndoesAPasswordChangeMadeMeanwhile) {
  m_Store->AddUser("alice", "", "old", false);
  m_Store->SetPasswordHash("alice", "changed");
  m_Store->ReplaceHash("alice", "old", "rehashed-old");
  EXPECT_EQ(m_Store->FindUser("alice")->PasswordHash, "changed");
  m_Store->ReplaceHash("alice", "changed", "rehashed");
  EXPECT_EQ(m_Store->FindUser("alice")->PasswordHash, "rehashed");
}

TEST_P(StoreTest, ReservationsFollowTheBackOffAndARefusalCountsNothing) {
  const AttemptRules rules;  // 3 free, then 1 s doubling
  using V = Reservation::Verdict;
  const struct {
    double at;
    V outcome;
    int64_t countAfter;
  } steps[] = {
      {100, V::Check, 1},       {100, V::Check, 2},         {100, V::Check, 3},
      {100, V::UserWaits, 3},                                                              // 1 s to wait after 3
      {100.9, V::UserWaits, 3}, {101, V::Check, 4},         {102.5, V::UserWaits, 3 + 1},  // 2 s after 4
      {103, V::Check, 5},       {103 + 86401, V::Check, 1},  // a day of quiet forgets the count
  };
  for (const auto& s : steps) {
    const Reservation r = m_Store->ReserveAttempt("Alice", "", s.at, rules);
    EXPECT_EQ(r.Outcome, s.outcome) << "at " << s.at;
    if (r.Outcome != V::Check) {
      EXPECT_GT(r.Wait, 0) << "at " << s.at;
    }
    EXPECT_EQ(m_Store->FailuresOf("ALICE", s.at, rules.User.ForgetAfter).Count, s.countAfter) << "at " << s.at;
  }
  m_Store->AttemptSucceeded("alice", "");
  EXPECT_EQ(m_Store->FailuresOf("alice", 90000, rules.User.ForgetAfter).Count, 0);
}

TEST_P(StoreTest, APeerIsLimitedAcrossUserIdsAndGetsBackWhatSucceeds) {
  AttemptRules rules;
  rules.Peer.FreeAttempts = 4;
  using V = Reservation::Verdict;
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(m_Store->ReserveAttempt("id" + std::to_string(i), "addr:ipv4:10.0.0.1", 100, rules).Outcome, V::Check);
  }
  m_Store->AttemptSucceeded("id3", "addr:ipv4:10.0.0.1");  // a log-on that succeeded is no failure
  EXPECT_EQ(m_Store->ReserveAttempt("id4", "addr:ipv4:10.0.0.1", 100, rules).Outcome, V::Check);
  const Reservation refused = m_Store->ReserveAttempt("id5", "addr:ipv4:10.0.0.1", 100, rules);
  EXPECT_EQ(refused.Outcome, V::PeerWaits);
  EXPECT_EQ(m_Store->FailuresOf("id5", 100, 1e9).Count, 0) << "a refused attempt counted nothing for the user id";
  EXPECT_EQ(m_Store->PeerFailuresOf("addr:ipv4:10.0.0.1", 100, 1e9).Count, 4);
  EXPECT_EQ(m_Store->ReserveAttempt("id5", "addr:ipv4:10.0.0.2", 100, rules).Outcome, V::Check) << "another peer";
  EXPECT_EQ(m_Store->ReserveAttempt("id6", "", 100, rules).Outcome, V::Check) << "no peer: no peer limit";
}

TEST_P(StoreTest, AUserIdRefusalRollsBackThePeersCount) {
  AttemptRules rules;
  for (int i = 0; i < 3; ++i) m_Store->ReserveAttempt("alice", "", 100, rules);
  EXPECT_EQ(m_Store->ReserveAttempt("alice", "addr:p", 100, rules).Outcome, Reservation::Verdict::UserWaits);
  EXPECT_EQ(m_Store->PeerFailuresOf("addr:p", 100, 1e9).Count, 0);
}

TEST_P(StoreTest, ParallelReservationsOnManyConnectionsNeverOutrunTheBackOff) {
  constexpr int kThreads = 32;
  std::atomic<int> checks{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      auto own = OpenStore(m_Location, StoreUse::Serve);
      while (!go) std::this_thread::yield();
      for (int i = 0; i < 4; ++i) {
        if (own->ReserveAttempt("alice", "", 500, {}).Outcome == Reservation::Verdict::Check) ++checks;
      }
    });
  }
  go = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(checks.load(), 3);
  EXPECT_EQ(m_Store->FailuresOf("alice", 500, 1e9).Count, 3);
}

TEST_P(StoreTest, FailureCountsAreBoundedNewestKept) {
  AttemptRules rules;
  rules.MaxFailureRows = 8;
  for (int i = 0; i < 100; ++i) m_Store->ReserveAttempt("made-up-" + std::to_string(i), "", 100 + i, rules);
  int kept = 0;
  for (int i = 0; i < 100; ++i) kept += m_Store->FailuresOf("made-up-" + std::to_string(i), 200, 1e9).Count;
  EXPECT_LE(kept, 8 + 2);
  EXPECT_GE(kept, 1);
  EXPECT_EQ(m_Store->FailuresOf("made-up-99", 200, 1e9).Count, 1) << "the newest count is kept";
  EXPECT_EQ(m_Store->FailuresOf("made-up-0", 200, 1e9).Count, 0);
}

TEST_P(StoreTest, ASessionMovesOnlyWithinThePeerThatOpenedIt) {
  const SessionPeer here{"", "ipv4:10.0.0.1"};
  const SessionPeer elsewhere{"", "ipv4:10.0.0.2"};
  const SessionPeer certA{"CN=a", "ipv4:10.0.0.1"};
  const SessionPeer certARoaming{"CN=a", "ipv4:10.0.0.9"};
  const SessionPeer certM{"CN=m", "ipv4:10.0.0.1"};
  const struct {
    const char* what;
    SessionPeer opener;  // opened as alice at 100 by
    const char* user;
    SessionPeer by;
    double at;
    bool opened;
    const char* owner;  // the session's user key afterwards
  } cases[] = {
      {"the same user renews it", here, "ALICE", here, 200, true, "alice"},
      {"the same user from elsewhere renews it", here, "alice", elsewhere, 200, true, "alice"},
      {"the opening client changes its user", here, "bob", here, 200, true, "bob"},
      {"another client cannot move it", here, "bob", elsewhere, 200, false, "alice"},
      {"another identity cannot take it", certA, "alice", certM, 200, false, "alice"},
      {"nor can a caller without one", certA, "alice", here, 200, false, "alice"},
      {"its identity may change the user from anywhere", certA, "bob", certARoaming, 200, true, "bob"},
      {"an expired one goes to anyone", certA, "bob", elsewhere, 1101, true, "bob"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string guid = "{G" + std::to_string(n++) + "}";
    ASSERT_TRUE(m_Store->OpenSession(guid, "alice", c.opener, 100, 1000)) << c.what;
    EXPECT_EQ(m_Store->OpenSession(guid, c.user, c.by, c.at, 1000), c.opened) << c.what;
    const auto session = m_Store->FindSession(guid, c.at, 1000);
    ASSERT_TRUE(session) << c.what;
    EXPECT_EQ(session->UserKey, c.owner) << c.what;
  }
}

TEST_P(StoreTest, OnlyTheSessionsOwnUserAndPeerEndIt) {
  const SessionPeer here{"", "ipv4:10.0.0.1"};
  ASSERT_TRUE(m_Store->OpenSession("{G}", "alice", here, 100, 1000));
  m_Store->CloseSession("{G}", "bob", here);
  m_Store->CloseSession("{G}", "alice", {"", "ipv4:10.0.0.2"});
  m_Store->CloseSession("{G}", "alice", {"CN=x", "ipv4:10.0.0.1"});
  EXPECT_TRUE(m_Store->FindSession("{G}", 100, 1000));
  m_Store->CloseSession("{G}", "ALICE", here);
  EXPECT_FALSE(m_Store->FindSession("{G}", 100, 1000));
}

// The parts of a lookup, printed so that a case that differs shows how.
std::string Shown(const RightsLookup& l) {
  std::string text;
  if (l.Session)
    text += "session " + l.Session->UserKey + "/" + l.Session->OpenedBy.Identity + "/" + l.Session->OpenedBy.Address +
            "/" + std::to_string(l.Session->Started);
  if (l.User)
    text += "; user " + l.User->UserId + "/" + l.User->FullName + "/" + l.User->PasswordHash +
            (l.User->AllRights ? "/all" : "");
  if (l.Rights) {
    text += "; key " + l.Rights->Key + (l.Rights->Form == RightsForm::Mask ? "/mask" : "/text");
    for (const DefinedRight& r : l.Rights->Rights)
      text += " " + r.Name + "@" + std::to_string(r.Position) + (r.Granted ? "+" : "-");
  }
  return text;
}

TEST_P(StoreTest, ARightsLookupReadsWhatItsThreeMembersRead) {
  m_Store->AddUser("Alice", "Alice A.", "secret-hash", false);
  m_Store->AddUser("bob", "", "h", true);
  m_Store->SetGrant("alice", "Sales", "View", true, std::nullopt);
  m_Store->SetGrant("alice", "Sales", "Edit", false, std::nullopt);
  m_Store->SetGrant("alice", "Sales", "Post", true, std::nullopt);
  m_Store->SetGrant("bob", "Mask", "M1", true, RightsForm::Mask);
  ASSERT_TRUE(m_Store->OpenSession("{A}", "alice", {"CN=a", "ipv4:10.0.0.1"}, 100, 1000));
  ASSERT_TRUE(m_Store->OpenSession("{B}", "bob", {"", "ipv4:10.0.0.2"}, 500, 1000));
  const struct {
    const char* what;
    const char* guid;
    double now;
    const char* key;
    const char* user;
  } cases[] = {
      {"all three found, names in other cases", "{A}", 200, "SALES", "ALICE"},
      {"a key in mask form, an all-rights user", "{B}", 600, "mask", "bob"},
      {"the session expired", "{A}", 1101, "Sales", "alice"},
      {"the session not yet started", "{B}", 499, "Sales", "alice"},
      {"an unknown session", "{X}", 200, "Sales", "alice"},
      {"an unknown user", "{A}", 200, "Sales", "carol"},
      {"an unknown key", "{A}", 200, "Nothing", "alice"},
      {"another user's session", "{B}", 600, "Sales", "alice"},
  };
  for (const auto& c : cases) {
    RightsLookup expected{m_Store->FindSession(c.guid, c.now, 1000), m_Store->FindUser(c.user),
                          m_Store->RightsOf(c.key, c.user)};
    if (expected.User) expected.User->PasswordHash.clear();
    EXPECT_EQ(Shown(m_Store->LookUpRights(c.guid, c.now, 1000, c.key, c.user)), Shown(expected)) << c.what;
  }
  EXPECT_EQ(Shown(m_Store->LookUpRights("{A}", 200, 1000, "Sales", "alice")),
            "session alice/CN=a/ipv4:10.0.0.1/" + std::to_string(100.0) +
                "; user Alice/Alice A./; key Sales/text View@1+ Edit@2- Post@3+")
      << "the hash is never read";
}

TEST(StoreLocation, AUriIsPostgresqlAndItsSecretsNeverReachAMessage) {
  const struct {
    const char* location;
    bool postgres;
  } cases[] = {
      {"/srv/erp/private.db", false},
      {"postgresql-data.db", false},
      {"postgres://erp@db1/erp", true},
      {"postgresql://erp:s3cret@db1:5432/erp", true},
      {"postgresql://db1/erp?user=erp&password=s3cret&sslmode=require", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsPostgresLocation(c.location), c.postgres) << c.location;
    const std::string shown = LocationForMessages(c.location);
    if (c.postgres) {
      EXPECT_EQ(shown.find("s3cret"), std::string::npos) << shown;
      EXPECT_NE(shown.find("db1"), std::string::npos) << shown;
    } else {
      EXPECT_EQ(shown, c.location);
    }
  }
  // Refused (not built in, or nothing listens there), and the password is not told.
  const ErrorInfo e = dadaz::testing::Raised(
      [] { OpenStore("postgresql://erp:s3cret@127.0.0.1:1/erp?connect_timeout=2", StoreUse::Serve); });
  EXPECT_EQ(e.Number(), kErrStorage);
  EXPECT_EQ(e.Description().find(u"s3cret"), String::npos) << ToUtf8(e.Description());
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreTest, ::testing::ValuesIn(StoreBackendsUnderTest()), BackendName);

}  // namespace
}  // namespace dadaz::private_server
