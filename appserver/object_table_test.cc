#include "appserver/object_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "appserver/testing/test_classes.h"
#include "dadaz/common/convert.h"
#include "dadaz/remote/remote_errors.h"
#include "dadaz/services/class_registry.h"
#include "dadaz/testing/eventually.h"
#include "dadaz/testing/raised.h"

namespace dadaz::appserver {
namespace {

using namespace std::chrono_literals;
using dadaz::testing::ErrorNumber;
using dadaz::testing::Eventually;
using dadaz::testing::Raised;

class ObjectTableTest : public ::testing::Test {
 protected:
  // Runs before every test, so registration has to bear being repeated within one process.
  void SetUp() override { testing::RegisterTestClasses(); }

  // Returns the new handle or throws the creation's ErrorInfo. A refusal runs the callback on this
  // thread before Create returns; otherwise an apartment thread runs it. The wait covers both
  // cases and keeps the promise on this stack alive until the outcome is there.
  ObjectHandle MustCreate(ObjectTable& table, const String& progId = u"Test.Echo", CallContext caller = {}) {
    std::promise<ObjectTable::CreateOutcome> done;
    table.Create(progId, std::move(caller), [&](ObjectTable::CreateOutcome o) { done.set_value(std::move(o)); });
    auto outcome = done.get_future().get();
    if (auto* e = std::get_if<ErrorInfo>(&outcome)) throw *e;
    return std::get<ObjectTable::Created>(outcome).Handle;
  }

  // Calls member with args in the object's apartment and waits for the result.
  Variant Call(ObjectTable& table, const ObjectHandle& h, const String& member, std::vector<Variant> args = {}) {
    std::promise<Variant> result;
    // The work borrows result and args from this stack frame, which the wait at the end keeps in
    // place until the work has delivered.
    auto refused = table.Post(h, [&](Object& object, const String&) {
      // Posted work must not throw, so an exception of the member travels through the promise and
      // is thrown again by get() on the calling thread.
      try {
        result.set_value(object.Invoke(member, CallKind::Method, args));
      } catch (...) {
        result.set_exception(std::current_exception());
      }
    });
    // Has to come before the wait: refused work is not run, so nothing would ever fill the
    // promise.
    if (refused) throw *refused;
    return result.get_future().get();
  }

  // Whether the object's apartment is idle, waiting until it is. A caller gets the result of a
  // queued call from inside that call, so the pool thread may still be finishing the call when
  // the caller moves on; an empty piece of work posted to run inline runs on this thread only
  // once the apartment is idle, and leaves it idle.
  bool AwaitIdle(ObjectTable& table, const ObjectHandle& h) {
    const std::thread::id self = std::this_thread::get_id();
    return Eventually([&] {
      auto ranHere = std::make_shared<std::atomic<bool>>(false);
      const auto refused = table.Post(
          h, [ranHere, self](Object&, const String&) { *ranHere = std::this_thread::get_id() == self; },
          ObjectTable::Dispatch::InlineWhenIdle);
      return !refused && ranHere->load();
    });
  }
};

TEST_F(ObjectTableTest, CreatesCallsAndReleasesInTheObjectsOwnApartment) {
  ObjectTable table({});
  const ObjectHandle h = MustCreate(table);
  EXPECT_EQ(h.Token.size(), 16u);
  EXPECT_TRUE(Call(table, h, u"SameThread").AsBoolean());
  EXPECT_EQ(Call(table, h, u"Counter").AsLong(), 1);
  EXPECT_EQ(Call(table, h, u"Counter").AsLong(), 2);
  EXPECT_EQ(table.Count(), 1u);
  EXPECT_TRUE(table.Release(h));
  // The first release already removed the token, so the same handle now names nothing.
  EXPECT_FALSE(table.Release(h));
  EXPECT_EQ(table.Count(), 0u);
}

TEST_F(ObjectTableTest, EachObjectHasItsOwnThreadState) {
  // Per-thread shared services: what one object keeps is not seen by another object.
  ObjectTable table({});
  const ObjectHandle a = MustCreate(table);
  const ObjectHandle b = MustCreate(table);
  Call(table, a, u"Remember", {Variant(u"k"), Variant(u"from a")});
  EXPECT_EQ(CStr(Call(table, a, u"Recall", {Variant(u"k")})), u"from a");
  EXPECT_TRUE(Call(table, b, u"Recall", {Variant(u"k")}).IsEmpty());
}

TEST_F(ObjectTableTest, UnknownHandlesAndProgIdsGiveClearErrors) {
  ObjectTable table({});
  const ObjectHandle h = MustCreate(table);
  auto other = table.Post(ObjectHandle{h.Instance + 1, h.Token}, [](Object&, const String&) {});
  ASSERT_TRUE(other);
  EXPECT_EQ(other->Number(), remote::ErrRemoteObjectGone);
  auto unknown = table.Post(ObjectHandle{h.Instance, std::string(16, 'x')}, [](Object&, const String&) {});
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->Number(), remote::ErrRemoteNoObject);
  EXPECT_EQ(Raised([&] { MustCreate(table, u"No.Such.Class"); }).Number(), err::kCantCreate);
  EXPECT_EQ(table.Count(), 1u);  // the failed creation left nothing behind
}

TEST_F(ObjectTableTest, OneCallAtATimePerObjectWhileObjectsRunInParallel) {
  ObjectTable table({});
  const ObjectHandle a = MustCreate(table);
  const ObjectHandle b = MustCreate(table);
  std::vector<std::future<Variant>> calls;
  for (int i = 0; i < 3; ++i) {
    for (const ObjectHandle* h : {&a, &b}) {
      calls.push_back(
          std::async(std::launch::async, [&, h] { return Call(table, *h, u"Hold", {Variant(int32_t{60})}); }));
    }
  }
  for (auto& c : calls) EXPECT_EQ(c.get().AsLong(), 1) << "two calls ran at once in one object";
  EXPECT_GE(Call(table, a, u"HeldAtOnce").AsLong(), 2) << "the two objects never ran at once";
}

TEST_F(ObjectTableTest, InlineWorkRunsOnTheCallersThreadOnlyWhileTheApartmentIsIdle) {
  using Dispatch = ObjectTable::Dispatch;
  ObjectTable table({});
  const std::thread::id caller = std::this_thread::get_id();
  std::optional<std::thread::id> createdOn;
  std::optional<ObjectTable::CreateOutcome> outcome;
  table.Create(
      u"Test.Echo", {},
      [&](ObjectTable::CreateOutcome o) {
        createdOn = std::this_thread::get_id();
        outcome = std::move(o);
      },
      Dispatch::InlineWhenIdle);
  ASSERT_TRUE(outcome) << "an inline creation finished after Create returned";
  EXPECT_EQ(*createdOn, caller);
  const ObjectHandle h = std::get<ObjectTable::Created>(*outcome).Handle;

  // Idle: the work has run, on this thread, with the object's own state and not the caller's.
  SharedServices::Instance().SetSessionValue(DefaultSessionHandle, u"k", Variant(u"the caller's"));
  std::optional<std::thread::id> ranOn;
  Variant seen;
  EXPECT_FALSE(table.Post(
      h,
      [&](Object& object, const String&) {
        ranOn = std::this_thread::get_id();
        std::vector<Variant> args{Variant(u"k")};
        seen = object.Invoke(u"Recall", CallKind::Method, args);
      },
      Dispatch::InlineWhenIdle));
  ASSERT_TRUE(ranOn);
  EXPECT_EQ(*ranOn, caller);
  EXPECT_TRUE(seen.IsEmpty());
  EXPECT_EQ(CStr(SharedServices::Instance().GetSessionValue(DefaultSessionHandle, u"k")), u"the caller's");
  EXPECT_TRUE(Call(table, h, u"SameThread").AsBoolean());

  // Busy: inline callers from several threads still run one at a time.
  std::vector<std::future<int32_t>> calls;
  for (int i = 0; i < 4; ++i) {
    calls.push_back(std::async(std::launch::async, [&] {
      std::promise<int32_t> held;
      auto refused = table.Post(
          h,
          [&](Object& object, const String&) {
            std::vector<Variant> args{Variant(int32_t{40})};
            held.set_value(CLng(object.Invoke(u"Hold", CallKind::Method, args)));
          },
          Dispatch::InlineWhenIdle);
      return refused ? -1 : held.get_future().get();
    }));
  }
  for (auto& c : calls) EXPECT_EQ(c.get(), 1) << "two calls ran at once in one object";

  // Released by its own inline work: the object lives until that work is done, then goes.
  const ObjectHandle probe = MustCreate(table);
  const auto liveEchoObjects = [&] { return CLng(Call(table, probe, u"Live")); };
  const int32_t live = liveEchoObjects();
  ASSERT_TRUE(AwaitIdle(table, h)) << "the apartment never went idle after the busy calls";
  EXPECT_FALSE(table.Post(
      h,
      [&](Object& object, const String&) {
        EXPECT_TRUE(table.Release(h));
        std::vector<Variant> args;
        EXPECT_EQ(CLng(object.Invoke(u"Counter", CallKind::Method, args)), 1);
      },
      Dispatch::InlineWhenIdle));
  EXPECT_EQ(table.Count(), 1u);  // the probe
  EXPECT_TRUE(Eventually([&] { return liveEchoObjects() == live - 1; })) << "the released object stayed alive";
}

TEST_F(ObjectTableTest, IdleObjectsAreReleasedAfterTheLease) {
  std::mutex linesMutex;
  std::vector<std::string> lines;
  ObjectTable table({.Lease = 150ms, .Log = [&](const std::string& line) {
                       std::lock_guard lock(linesMutex);
                       lines.push_back(line);
                     }});
  const ObjectHandle idle = MustCreate(table);
  const ObjectHandle busy = MustCreate(table);
  // Runs for at least four leases, and on until the idle object has gone.
  const auto start = std::chrono::steady_clock::now();
  const auto idleGone = [&] { return table.Count() == 1u; };  // a call would renew its lease
  while (std::chrono::steady_clock::now() - start < 600ms || !idleGone()) {
    ASSERT_LT(std::chrono::steady_clock::now() - start, dadaz::testing::kEventTimeout) << "the idle object stayed";
    Call(table, busy, u"Counter");  // keeps its lease fresh
    std::this_thread::sleep_for(20ms);
  }
  auto refused = table.Post(idle, [](Object&, const String&) {});
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->Number(), remote::ErrRemoteNoObject);
  EXPECT_NE(refused->Description().find(u"idle lease"), String::npos);
  {
    // The operator learns of it: one line for the one object.
    std::lock_guard lock(linesMutex);
    EXPECT_EQ(lines, std::vector<std::string>{"released 1 object(s) whose idle lease of 150 ms ended"});
  }
  EXPECT_GT(Call(table, busy, u"Counter").AsLong(), 5);
  // A call that outlasts the lease is not cut off.
  EXPECT_EQ(Call(table, busy, u"Hold", {Variant(int32_t{400})}).AsLong(), 1);
}

TEST_F(ObjectTableTest, AFullTableRefusesNewObjects) {
  ObjectTable table({.MaxObjects = 2});
  MustCreate(table);
  const ObjectHandle second = MustCreate(table);
  EXPECT_EQ(Raised([&] { MustCreate(table); }).Number(), remote::ErrRemoteHostFull);
  table.Release(second);
  MustCreate(table);
}

TEST_F(ObjectTableTest, ManyObjectsShareABoundedPoolOfThreads) {
  // A short-lived object costs no thread of its own, and the pool does not grow past its bound.
  ObjectTable table({.MinThreads = 1, .MaxThreads = 3});
  for (int i = 0; i < 200; ++i) {
    const ObjectHandle h = MustCreate(table);
    EXPECT_EQ(Call(table, h, u"Counter").AsLong(), 1);
    table.Release(h);
  }
  std::vector<ObjectHandle> held;
  for (int i = 0; i < 8; ++i) held.push_back(MustCreate(table));
  std::vector<std::future<Variant>> calls;
  for (const ObjectHandle& h : held) {
    // Eight calls of 30 ms meet at most three threads, so some objects must wait for a thread
    // while others hold one.
    calls.push_back(std::async(std::launch::async, [&, h] { return Call(table, h, u"Hold", {Variant(int32_t{30})}); }));
  }
  for (auto& c : calls) EXPECT_EQ(c.get().AsLong(), 1);
  EXPECT_LE(table.Threads(), 3u);
  EXPECT_GE(table.Threads(), 2u) << "busy objects did not get a second thread";
}

TEST_F(ObjectTableTest, AThreadThatCannotStartLeavesTheWorkToTheRunningOnes) {
  std::atomic<int> started{0};
  std::vector<std::string> lines;
  std::mutex linesMutex;
  ObjectTable table({.MinThreads = 1,
                     .MaxThreads = 8,
                     .Log =
                         [&](const std::string& line) {
                           std::lock_guard lock(linesMutex);
                           lines.push_back(line);
                         },
                     .StartThread =
                         [&](std::function<void()> body) {
                           if (started.fetch_add(1) >= 1) {
                             throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
                           }
                           return std::thread(std::move(body));
                         }});
  std::vector<ObjectHandle> held;
  for (int i = 0; i < 4; ++i) held.push_back(MustCreate(table));
  std::vector<std::future<Variant>> calls;
  for (const ObjectHandle& h : held) {
    calls.push_back(std::async(std::launch::async, [&, h] { return Call(table, h, u"Hold", {Variant(int32_t{20})}); }));
  }
  for (auto& c : calls) EXPECT_EQ(c.get().AsLong(), 1);
  EXPECT_EQ(table.Threads(), 1u);
  EXPECT_EQ(table.Count(), 4u);
  std::lock_guard lock(linesMutex);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].find("cannot start another object thread"), std::string::npos) << lines[0];
}

TEST_F(ObjectTableTest, EachPeerHasAShareOfWorkAndIsRefusedAsBusyBeyondIt) {
  ObjectTable table({.MaxWorkPerPeer = 2, .MinThreads = 4, .MaxThreads = 8});
  const CallContext hog{u"", u"", "ipv4:127.0.0.2:50001", ""};
  const CallContext other{u"", u"", "ipv4:127.0.0.3:50001", ""};
  const ObjectHandle a = MustCreate(table, u"Test.Echo", hog);
  const ObjectHandle b = MustCreate(table, u"Test.Echo", hog);
  const ObjectHandle c = MustCreate(table, u"Test.Echo", hog);
  const ObjectHandle mine = MustCreate(table, u"Test.Echo", other);
  // Two calls of the hog that wait until the test lets them go fill its share.
  std::promise<void> go;
  std::shared_future<void> released = go.get_future().share();
  std::atomic<int> running{0};
  for (const ObjectHandle& h : {a, b}) {
    ASSERT_FALSE(table.Post(h, [&, released](Object&, const String&) {
      ++running;
      released.wait();
    }));
  }
  EXPECT_EQ(table.WorkFor(hog), 2u);
  EXPECT_EQ(ErrorNumber([&] { Call(table, c, u"Counter"); }), remote::ErrRemoteHostBusy);
  EXPECT_EQ(ErrorNumber([&] { MustCreate(table, u"Test.Echo", hog); }), remote::ErrRemoteHostBusy);
  // Another client is served meanwhile, and its own work counts for it alone.
  EXPECT_EQ(Call(table, mine, u"Counter").AsLong(), 1);
  MustCreate(table, u"Test.Echo", other);
  go.set_value();
  // The share comes back once the work has really finished.
  for (int i = 0; i < 500 && table.WorkFor(hog) != 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(table.WorkFor(hog), 0u);
  EXPECT_EQ(Call(table, c, u"Counter").AsLong(), 1);
}

TEST_F(ObjectTableTest, ACreationWhoseCallerGaveUpIsNotRun) {
  ObjectTable table({});
  const int before = Call(table, MustCreate(table), u"Live").AsLong();
  std::promise<ObjectTable::CreateOutcome> done;
  table.Create(
      u"Test.Echo", {}, [&](ObjectTable::CreateOutcome o) { done.set_value(std::move(o)); },
      ObjectTable::Dispatch::Queue, [] { return false; });
  auto outcome = done.get_future().get();
  ASSERT_TRUE(std::holds_alternative<ErrorInfo>(outcome));
  EXPECT_NE(std::get<ErrorInfo>(outcome).Description().find(u"gave up"), String::npos);
  EXPECT_EQ(table.Count(), 1u);
  // The unit of work is given back once the outcome's callback has returned.
  EXPECT_TRUE(Eventually([&] { return table.WorkFor({}) == 0u; }));
  // No constructor ran: the one object made before is the only one that ever lived here.
  const ObjectHandle probe = MustCreate(table);
  EXPECT_EQ(Call(table, probe, u"Live").AsLong(), before + 1);
}

TEST_F(ObjectTableTest, EachPeerHasAQuotaCountedDownOnReleaseAndLeaseExpiry) {
  ObjectTable table({.Lease = 100ms, .MaxObjects = 10, .MaxObjectsPerPeer = 2});
  const CallContext alice{u"", u"", "ipv4:127.0.0.1:50001", ""};
  const CallContext aliceAgain{u"", u"", "ipv4:127.0.0.1:50002", ""};  // another connection, same address
  const CallContext bob{u"", u"", "ipv4:127.0.0.2:50001", ""};
  const CallContext carol{u"", u"", "ipv4:127.0.0.1:50003", "carol"};  // a certificate names the peer
  const ObjectHandle first = MustCreate(table, u"Test.Echo", alice);
  MustCreate(table, u"Test.Echo", aliceAgain);
  EXPECT_EQ(ErrorNumber([&] { MustCreate(table, u"Test.Echo", alice); }), remote::ErrRemoteHostFull);
  MustCreate(table, u"Test.Echo", bob);
  MustCreate(table, u"Test.Echo", carol);
  EXPECT_EQ(table.CountFor(alice), 2u);
  table.Release(first);
  EXPECT_EQ(table.CountFor(alice), 1u);
  MustCreate(table, u"Test.Echo", alice);
  EXPECT_TRUE(Eventually([&] { return table.Count() == 0u; })) << "a lease never ran out";
  EXPECT_EQ(table.CountFor(alice), 0u);
  MustCreate(table, u"Test.Echo", alice);
  MustCreate(table, u"Test.Echo", alice);
}

TEST_F(ObjectTableTest, TheLibrarysOwnClassesAreServedOnlyWhenExported) {
  ObjectTable closed({});
  ObjectTable open({.Exports = {u"dadaz.pack"}});
  for (const char16_t* own : {u"DADAz.Client", u"dadaz.pack", u"DADAz.Cursor", u"RDS.DataSpace",
                              u"DADAZObject.DADAZProxy", u"VantorERP.ClientProxy"}) {
    EXPECT_FALSE(closed.IsServed(own)) << ToUtf8(String(own));
    EXPECT_EQ(ErrorNumber([&] { MustCreate(closed, own); }), err::kCantCreate) << ToUtf8(String(own));
  }
  EXPECT_TRUE(open.IsServed(u"DADAz.Pack"));
  MustCreate(open, u"DADAz.Pack");
  EXPECT_FALSE(open.IsServed(u"DADAz.Client"));
  EXPECT_TRUE(closed.IsServed(u"Test.Echo"));
  EXPECT_FALSE(closed.IsServed(u"No.Such.Class"));
  EXPECT_EQ(closed.Count(), 0u);
}

// A class the library adds later is refused by the mark it gets where it is registered; no list in
// the host has to learn its name.
TEST_F(ObjectTableTest, ANewLibraryClassIsRefusedRemotelyUnlessExported) {
  detail::RegisterLibraryClass(u"DADAz.NewlyAdded", [] { return CreateObject(u"Test.Echo"); });
  ObjectTable closed({});
  ObjectTable open({.Exports = {u"DADAZ.NEWLYADDED"}});
  EXPECT_FALSE(closed.IsServed(u"dadaz.newlyadded"));
  EXPECT_EQ(ErrorNumber([&] { MustCreate(closed, u"DADAz.NewlyAdded"); }), err::kCantCreate);
  EXPECT_TRUE(open.IsServed(u"DADAz.NewlyAdded"));
  MustCreate(open, u"DADAz.NewlyAdded");
  // The mark belongs to the name: a program's replacement under it is refused all the same.
  RegisterClass(u"DADAz.NewlyAdded", [] { return CreateObject(u"Test.Echo"); });
  EXPECT_FALSE(closed.IsServed(u"DADAz.NewlyAdded"));
  UnregisterClass(u"DADAz.NewlyAdded");
}

TEST_F(ObjectTableTest, AClosedTableRefusesNewObjectsAndServesTheOldOnes) {
  ObjectTable table({});
  const ObjectHandle h = MustCreate(table);
  table.Close();
  EXPECT_EQ(ErrorNumber([&] { MustCreate(table); }), remote::ErrRemoteHostFull);
  EXPECT_EQ(Call(table, h, u"Counter").AsLong(), 1);
}

TEST_F(ObjectTableTest, DestroyingTheTableFinishesQueuedWorkAndReleasesEverything) {
  int32_t liveBefore = 0;
  // Declared outside the block, as the queued work still increments it while the table is being
  // destroyed.
  std::atomic<int> ran{0};
  {
    ObjectTable table({});
    const ObjectHandle h = MustCreate(table);
    liveBefore = Call(table, h, u"Live").AsLong();
    // Each call holds the object for 10 ms, so the block normally ends with several of them still
    // queued.
    for (int i = 0; i < 5; ++i) {
      table.Post(h, [&](Object& o, const String&) {
        std::vector<Variant> args{Variant(int32_t{10})};
        o.Invoke(u"Hold", CallKind::Method, args);
        // Counted after Invoke returns, so a call that was cut short would be missing from the
        // total.
        ++ran;
      });
    }
  }
  // No wait is needed here: the destructor returns only after the queued work has run.
  EXPECT_EQ(ran.load(), 5);
  ObjectTable table({});
  const ObjectHandle h = MustCreate(table);
  // Both readings are taken with one object held, so they are equal only if the first table's
  // object is gone.
  EXPECT_EQ(Call(table, h, u"Live").AsLong(), liveBefore);
}

}  // namespace
}  // namespace dadaz::appserver
