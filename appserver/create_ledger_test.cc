#include "appserver/create_ledger.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

#include "dadaz/remote/remote_errors.h"
#include "dadaz/testing/eventually.h"

namespace dadaz::appserver {
namespace {

using namespace std::chrono_literals;
using Outcome = CreateLedger::Outcome;

Outcome Made(const std::string& token) { return ObjectTable::Created{ObjectHandle{7, token}, u"Echo"}; }

std::string TokenOf(const std::optional<Outcome>& outcome) {
  if (!outcome) return "(none)";
  if (const auto* created = std::get_if<ObjectTable::Created>(&*outcome)) return created->Handle.Token;
  return "error " + std::to_string(std::get<ErrorInfo>(*outcome).Number());
}

// Begins key and keeps what a repeat is answered with.
struct Attempt {
  CreateLedger::Claim Claim;
  std::optional<Outcome> Answer;
  bool MadeNothing = false;
};

std::shared_ptr<Attempt> Begin(CreateLedger& ledger, const std::string& key) {
  auto attempt = std::make_shared<Attempt>();
  attempt->Claim = ledger.Begin(key, [attempt](const Outcome& o, bool madeNothing) {
    attempt->Answer = o;
    attempt->MadeNothing = madeNothing;
  });
  return attempt;
}

TEST(CreateLedgerTest, ARepeatGetsTheFirstOutcomeAndRunsNothing) {
  CreateLedger ledger;
  auto first = Begin(ledger, "a");
  ASSERT_TRUE(first->Claim);
  // One that arrives while the first runs waits for it.
  auto during = Begin(ledger, "a");
  EXPECT_FALSE(during->Claim);
  EXPECT_FALSE(during->Answer);
  ledger.Finish(first->Claim, Made("t1"));
  EXPECT_EQ(TokenOf(during->Answer), "t1");
  // One that arrives later is answered at once.
  auto after = Begin(ledger, "a");
  EXPECT_FALSE(after->Claim);
  EXPECT_EQ(TokenOf(after->Answer), "t1");
  // Another key is a creation of its own.
  EXPECT_TRUE(Begin(ledger, "b")->Claim);
  EXPECT_EQ(ledger.Size(), 2u);
}

TEST(CreateLedgerTest, AnErrorThatRanIsRememberedOneThatMadeNothingIsNot) {
  struct Case {
    const char* name;
    int32_t number;
    bool callerSaysNothing;  // e.g. dropped before it ran, as its caller had gone
    bool remembered;
  };
  const Case cases[] = {
      {"the class's own error", 1234, false, true},
      {"cannot create", 429, false, true},
      {"host full", remote::ErrRemoteHostFull, false, false},
      {"dropped before it ran", 1234, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CreateLedger ledger;
    auto first = Begin(ledger, "k");
    auto waiting = Begin(ledger, "k");
    ledger.Finish(first->Claim, ErrorInfo(c.number, u"src", u"text"), c.callerSaysNothing);
    EXPECT_EQ(TokenOf(waiting->Answer), "error " + std::to_string(c.number));  // waiters learn it either way
    EXPECT_EQ(waiting->MadeNothing, !c.remembered);                            // and whether to run it again
    auto again = Begin(ledger, "k");
    EXPECT_EQ(again->Claim == nullptr, c.remembered);
    if (c.remembered) {
      EXPECT_FALSE(again->MadeNothing);
    }
  }
}

TEST(CreateLedgerTest, TheCountBoundDropsTheOldestFirst) {
  CreateLedger ledger({.Lifetime = 1h, .MaxEntries = 3});
  for (const char* key : {"1", "2", "3", "4"}) {
    auto a = Begin(ledger, key);
    ASSERT_TRUE(a->Claim) << key;
    ledger.Finish(a->Claim, Made(key));
  }
  EXPECT_EQ(ledger.Size(), 3u);
  EXPECT_TRUE(Begin(ledger, "1")->Claim);   // dropped, so this is a new creation
  EXPECT_FALSE(Begin(ledger, "4")->Claim);  // kept
}

TEST(CreateLedgerTest, FinishedCreationsExpireOnesUnderWayWaitForTheirEnd) {
  CreateLedger ledger({.Lifetime = 20ms, .MaxEntries = 100});
  auto done = Begin(ledger, "done");
  ledger.Finish(done->Claim, Made("d"));
  auto running = Begin(ledger, "running");
  std::this_thread::sleep_for(40ms);  // past the lifetime of both (a lower bound only)
  EXPECT_TRUE(Begin(ledger, "done")->Claim);
  auto repeat = Begin(ledger, "running");
  EXPECT_FALSE(repeat->Claim);
  ledger.Finish(running->Claim, Made("r"));
  EXPECT_EQ(TokenOf(repeat->Answer), "r");
}

TEST(CreateLedgerTest, AWaiterDroppedByTheCountBoundIsStillAnswered) {
  CreateLedger ledger({.Lifetime = 1h, .MaxEntries = 1});
  auto first = Begin(ledger, "a");
  auto waiting = Begin(ledger, "a");
  Begin(ledger, "b");  // pushes "a" out while it runs
  ledger.Finish(first->Claim, Made("t"));
  EXPECT_EQ(TokenOf(waiting->Answer), "t");
}

}  // namespace
}  // namespace dadaz::appserver
