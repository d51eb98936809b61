// What outside callers can make the log-on do: parallel guesses, load, sprayed and malformed ids.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "dadaz/common/convert.h"
#include "dadaz/services/call_context.h"
#include "dadaz/services/class_registry.h"
#include "private_server/errors.h"
#include "private_server/testing/server_fixture.h"
#include "private_server/sqlite/sqlite_db.h"

namespace dadaz::private_server {
namespace {

class LogonLimitsTest : public ServerFixture {
 protected:
  // Runs n log-ons at once, each on its own thread, and returns their replies.
  std::vector<std::shared_ptr<Pack>> Burst(int n, const std::function<String(int)>& user, const String& password,
                                           const std::function<CallContext(int)>& caller = nullptr) {
    // One slot for each thread, sized before the first thread starts: every thread writes its own
    // element, so no lock is needed, and the joins put the writes before the return.
    std::vector<std::shared_ptr<Pack>> replies(static_cast<size_t>(n));
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i) {
      // i is captured by value because the loop goes on changing it. The references stay valid
      // because Burst joins its threads before it returns.
      threads.emplace_back([&, i] {
        while (!go) std::this_thread::yield();
        std::optional<CallScope> scope;
        const CallContext context = caller ? caller(i) : CallContext{};
        // Without a caller function no scope is entered, so the log-on runs as an in-process call,
        // with no peer limit and no log line.
        if (caller) scope.emplace(context);
        replies[static_cast<size_t>(i)] = LogOn(u"{B" + FromUtf8(std::to_string(i)) + u"}", user(i), password);
      });
    }
    go = true;
    for (auto& t : threads) t.join();
    return replies;
  }
  // Code 0 covers a wrong password that was checked: the server then answers result false and sets
  // no error. With wrong passwords, counting 0 thus counts the attempts that reached a check.
  static int Count(const std::vector<std::shared_ptr<Pack>>& replies, int32_t code) {
    int n = 0;
    for (const auto& r : replies) n += r->ErrCode() == code ? 1 : 0;
    return n;
  }
  // Counts the password checks; each takes a while, so that parallel attempts overlap.
  void CountChecks(std::chrono::milliseconds each) {
    m_Settings.OnPasswordCheck = [this, each](const std::string&) {
      const int now = ++m_InCheck;
      ++m_Checks;
      // Raises the maximum without a lock. A failed exchange reloads seen, so the loop ends once
      // this value is stored or a value at least as high is there. With now 2 and seen 1 it stores
      // 2; if another thread has stored 3 meanwhile, seen becomes 3 and the loop stops.
      for (int seen = m_MostAtOnce; now > seen && !m_MostAtOnce.compare_exchange_weak(seen, now);) {
      }
      std::this_thread::sleep_for(each);
      --m_InCheck;
    };
  }

  // Atomic because the hook updates them from all the log-on threads at once.
  std::atomic<int> m_Checks{0};
  std::atomic<int> m_InCheck{0};
  std::atomic<int> m_MostAtOnce{0};
};

TEST_P(LogonLimitsTest, ParallelWrongPasswordsCheckNoMoreThanTheBackOffAllows) {
  // One place for each of the 64 attempts, so none is turned away as busy and every refusal comes
  // from the back-off.
  m_Settings.MaxPasswordChecks = 64;  // the back-off alone must hold
  m_Settings.BusyWait = 30;
  CountChecks(std::chrono::milliseconds(20));
  Register();
  const auto replies = Burst(64, [](int) { return String(u"alice"); }, u"guess");
  EXPECT_EQ(m_Checks.load(), 3) << "the back-off allows 3 attempts";
  EXPECT_EQ(Count(replies, 0), 3);
  // 64 attempts less the 3 that were checked. Each attempt is reserved as a failure before its
  // password is checked, so parallel guesses cannot all pass on the same old count.
  EXPECT_EQ(Count(replies, kErrTooManyLogons), 61);
  EXPECT_EQ(Db()->FailuresOf("alice", m_Now, 86400).Count, 3);
}

TEST_P(LogonLimitsTest, PasswordChecksRunNoMoreThanThePoolAtOnce) {
  m_Settings.MaxPasswordChecks = 2;
  m_Settings.BusyWait = 30;
  CountChecks(std::chrono::milliseconds(15));
  Register();
  // Each attempt has its own id, ghost0 to ghost11, so that no id reaches its back-off and the
  // pool is the one limit at work.
  const auto replies = Burst(12, [](int i) { return u"ghost" + FromUtf8(std::to_string(i)); }, u"guess");
  EXPECT_EQ(m_Checks.load(), 12) << "every attempt got its turn";
  // An upper bound, not an equality: the scheduler need not ever let two checks overlap.
  EXPECT_LE(m_MostAtOnce.load(), 2);
  EXPECT_EQ(Count(replies, 0), 12);
}

TEST_P(LogonLimitsTest, ABusyRefusalComesInTimeAndIsNotCounted) {
  m_Settings.MaxPasswordChecks = 1;
  // Short, so that the second log-on gives up while the first still holds the only place.
  m_Settings.BusyWait = 0.05;
  std::atomic<bool> release{false};
  std::atomic<bool> checking{false};
  // Holds the first log-on inside its check, and so in its place, until release is set. The test
  // waits for checking before it sends the second log-on; otherwise that one could take the place
  // itself.
  m_Settings.OnPasswordCheck = [&](const std::string&) {
    checking = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  Register();
  std::thread first([&] { EXPECT_FALSE(Verified(*LogOn(u"{A}", u"alice", u"guess"))); });
  while (!checking) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The right password, yet refused: the place is sought before any password is looked at.
  auto busy = LogOn(u"{B}", u"alice", u"wonder");
  EXPECT_EQ(busy->ErrCode(), kErrServerBusy);
  EXPECT_FALSE(Verified(*busy));
  // Must come before the join, as the first log-on cannot end until it is released.
  release = true;
  first.join();
  EXPECT_EQ(Db()->FailuresOf("alice", m_Now, 86400).Count, 1) << "only the checked attempt counts";
}

TEST_P(LogonLimitsTest, OnePeerCannotSprayUserIds) {
  m_Settings.PeerBackoff.FreeAttempts = 5;
  Register();
  auto from = [](const char* address, const char* identity = "") {
    return CallContext{u"", u"", address, identity};
  };
  auto tryId = [&](const CallContext& caller, const std::string& id) {  // caller lives through the call
    CallScope scope(caller);
    return LogOn(u"{S}", FromUtf8(id), u"guess");
  };
  for (int i = 0; i < 5; ++i) {
    // Every connection of the client has its own port: the address counts, not the port.
    const std::string port = std::to_string(40000 + i);
    // The joined address string lives to the end of this full expression, so the pointer given to
    // from is valid for the whole log-on.
    EXPECT_EQ(tryId(from(("ipv4:10.1.1.1:" + port).c_str()), "sprayed" + std::to_string(i))->ErrCode(), 0);
  }
  // The sixth attempt from the address, with an id not tried before, so the wait can only be the
  // client's.
  auto refused = tryId(from("ipv4:10.1.1.1:40100"), "sprayed-next");
  EXPECT_EQ(refused->ErrCode(), kErrTooManyLogons);
  EXPECT_NE(refused->ErrMsg().find(u"from this client"), String::npos) << ToUtf8(refused->ErrMsg());
  // A refusal for the client's sake leaves no failure against the user id, so its owner is not
  // locked out by it.
  EXPECT_EQ(Db()->FailuresOf("sprayed-next", m_Now, 86400).Count, 0);
  EXPECT_EQ(tryId(from("ipv4:10.1.1.2:40000"), "sprayed-next")->ErrCode(), 0) << "another client";
  EXPECT_TRUE(Verified(*LogOn(u"{L}", u"alice", u"wonder"))) << "in-process callers have no peer limit";

  // A verified identity is the peer, wherever it connects from.
  for (int i = 0; i < 5; ++i) {
    // Five different addresses, fd00::1 to fd00::5, with one attempt each: a count by address
    // would never reach the limit.
    const std::string address = "ipv6:[fd00::" + std::to_string(i + 1) + "]:5000";
    EXPECT_EQ(tryId(from(address.c_str(), "CN=sprayer"), "by-cert" + std::to_string(i))->ErrCode(), 0);
  }
  EXPECT_EQ(tryId(from("ipv6:[fd00::99]:5000", "CN=sprayer"), "by-cert-next")->ErrCode(), kErrTooManyLogons);
}

TEST_P(LogonLimitsTest, UserIdsNoUserCanHaveAreRefusedUnchecked) {
  m_Settings.OnPasswordCheck = [this](const std::string&) { ++m_Checks; };
  Register();
  // Ids that are too long, or hold control characters or a bidirectional mark. The last literal is
  // in two pieces because a \x escape takes in every hex digit that follows, and b is one.
  const std::string ids[] = {std::string(10'000'000, 'x'), std::string(129, 'a'), "ali\x1B[2Jce",
                             "alice\xE2\x80\xAEnimda", "bo\xC2\x9B" "b"};
  for (const std::string& id : ids) {
    auto reply = LogOn(u"{G}", FromUtf8(id), u"guess");
    EXPECT_EQ(reply->ErrCode(), kErrBadRequest) << id.substr(0, 20);
    EXPECT_FALSE(Verified(*reply));
    EXPECT_EQ(Db()->FailuresOf(id, m_Now, 86400).Count, 0) << "no row for it";
  }
  // CheckUserId throws before a check place is taken, so the hook never runs.
  EXPECT_EQ(m_Checks.load(), 0);
}

TEST_P(LogonLimitsTest, EachLogOnOfAHostedCallIsLoggedAsOneLineWithoutThePassword) {
  std::vector<std::string> lines;
  std::mutex mutex;
  m_Settings.Log = [&](const std::string& line) {
    std::lock_guard lock(mutex);
    lines.push_back(line);
  };
  Register();
  {
    const CallContext remote{u"", u"", "ipv4:10.2.2.2:41000", ""};
    CallScope scope(remote);
    EXPECT_FALSE(Verified(*LogOn(u"{G}", u"alice", u"s3cret-guess")));
    EXPECT_FALSE(Verified(*LogOn(u"{G}", u"evil\nuser\x1B", u"s3cret-guess")));
    // The same GUID as before works for bob because neither refused log-on opened a session on it.
    EXPECT_TRUE(Verified(*LogOn(u"{G}", u"bob", u"builder")));
  }
  EXPECT_FALSE(Verified(*LogOn(u"{G}", u"alice", u"s3cret-guess"))) << "in-process: the caller is told, no log";
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("failed log-on for user id \"alice\""), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("ipv4:10.2.2.2"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("\"evil\\u000Auser\\u001B\""), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("log-on succeeded for user id \"bob\" from \"ipv4:10.2.2.2:41000\""), std::string::npos)
      << lines[2];
  for (const std::string& line : lines) {
    // Looks for the start of the password alone, so that a shortened copy of it is caught as well.
    EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
  }
}

TEST_P(LogonLimitsTest, RemoteCallersAreToldOnlyThatStorageFailed) {
  if (!IsSqlite()) GTEST_SKIP() << "breaks the SQLite file under the server";
  Database(m_Location, Database::Mode::OpenExisting).Exec("DROP TABLE sessions");
  auto local = LogOn(u"{G}", u"alice", u"wonder");
  EXPECT_EQ(local->ErrCode(), kErrStorage);
  EXPECT_NE(local->ErrMsg().find(FromUtf8(m_Location)), String::npos) << "the operator's own call names the file";
  const CallContext call{u"", u"", "ipv4:10.3.3.3:40000", ""};
  // From here on the calls have a peer, and the same storage failure is answered without the
  // database's location.
  CallScope scope(call);
  auto remote = LogOn(u"{G}", u"bob", u"builder");
  EXPECT_EQ(remote->ErrCode(), kErrStorage);
  EXPECT_EQ(remote->ErrMsg(), u"storage error");
}

INSTANTIATE_TEST_SUITE_P(Backends, LogonLimitsTest, ::testing::ValuesIn(StoreBackendsUnderTest()), BackendName);

}  // namespace
}  // namespace dadaz::private_server
