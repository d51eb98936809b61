/*
 * Tests the default host's services one by one, then the rules by which the process-wide host is
 * replaced. The first group calls a Host object directly and points its registry and log files
 * into a temporary directory. The second group goes through SetHost and CurrentHost with small
 * marked hosts whose return values tell which one answered. Its main concern is lifetime: a host
 * must outlive its replacement while a thread is still using it.
 */
#include "dadaz/services/host.h"
#include "dadaz/testing/scoped_env.h"
#include "dadaz/testing/temp_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

namespace dadaz {
namespace {

using Bytes = std::vector<uint8_t>;

using testing::ScopedEnv;
using testing::TempDir;

class DefaultHostTest : public ::testing::Test {
 protected:
  void WriteFile(const std::string& path, const std::string& text) {
    // trunc drops the earlier content, so a second call replaces the whole file.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  }

  Host m_Host;
  TempDir m_Temp{"dadaz-host"};
  const std::string m_Dir = m_Temp.Path();
  ScopedEnv m_Env;
};

TEST_F(DefaultHostTest, GuidsAreRandomVersion4) {
  std::set<std::array<uint8_t, 16>> seen;
  for (int i = 0; i < 1000; ++i) {
    std::array<uint8_t, 16> guid{};
    ASSERT_TRUE(m_Host.NewGuid(guid));
    EXPECT_EQ(guid[7] >> 4, 4) << "version nibble, high half of Data3";
    EXPECT_EQ(guid[8] >> 6, 2) << "variant bits";
    seen.insert(guid);
  }
  EXPECT_EQ(seen.size(), 1000u);
  // The remaining bits vary: every bit outside version and variant is set in some GUID.
  std::array<uint8_t, 16> any{};
  for (const auto& g : seen) {
    for (size_t i = 0; i < 16; ++i) any[i] |= g[i];
  }
  for (size_t i = 0; i < 16; ++i) {
    // Byte 7 has the fixed high nibble 0100, so at most 0x4F can appear; byte 8 has the fixed top
    // bits 10, which gives 0xBF.
    uint8_t expected = i == 7 ? 0x4F : i == 8 ? 0xBF : 0xFF;
    EXPECT_EQ(any[i], expected) << "byte " << i;
  }
}

TEST_F(DefaultHostTest, ComputerNameIsTheHostName) {
  char name[256] = {};
  ASSERT_EQ(::gethostname(name, sizeof name - 1), 0);
  auto result = m_Host.ComputerName();
  ASSERT_TRUE(result.has_value());
  // The host cuts names at 63 bytes, so the expected name is cut likewise; a shorter one passes
  // through substr unchanged.
  EXPECT_EQ(*result, std::string(name).substr(0, 63));
}

TEST_F(DefaultHostTest, NoSystemMessageTable) {
  for (int32_t number : {0, 5, -1, 0x7FFFFFFF}) EXPECT_EQ(m_Host.SystemMessageText(number), "");
}

TEST_F(DefaultHostTest, MessagesAreOneLineOnStandardError) {
  // In the second case CR LF must give one blank, not two, while a lone CR or LF gives one each.
  // The last case shows that an empty title also drops the ": " separator.
  const struct {
    String text, title;
    const char* expected;
  } cases[] = {
      {u"Saved.", u"VantorERP", "VantorERP: Saved.\n"},
      {u"one\r\ntwo\nthree\rfour", u"Ti\ntle", "Ti tle: one two three four\n"},
      {u"ünï", u"€", "\xE2\x82\xAC: \xC3\xBCn\xC3\xAF\n"},
      {u"no title", u"", "no title\n"},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(m_Host.ShowMessage(c.text, 48, c.title), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.expected);
  }
  m_Host.SetMousePointer(11);  // ignored, and harmless
}

TEST_F(DefaultHostTest, RegistryIsReadFreshFromTheUserFile) {
  const std::string path = m_Dir + "/registry.reg";
  m_Env.Set("DADAZ_REGISTRY", path);
  const String key = u"Software\\Vantor\\VantorERP";
  EXPECT_EQ(m_Host.ReadRegistryValue(kHkeyCurrentUser, key, u"EnableClientProxy"), std::nullopt)
      << "a missing file has no values";

  WriteFile(path,
            "Windows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\Vantor\\VantorERP]\r\n"
            "\"EnableClientProxy\"=dword:00000002\r\n\"Name\"=\"ab\"\r\n");
  // A dword comes back as its four bytes in little-endian order, so 2 is {2, 0, 0, 0}.
  EXPECT_EQ(m_Host.ReadRegistryValue(kHkeyCurrentUser, key, u"EnableClientProxy"), (Bytes{2, 0, 0, 0}));
  // The value is stored as "Name" and found as "name", so the case of the name does not matter.
  // Text comes back as UTF-16 little-endian with a closing zero unit: two letters and the
  // terminator make six bytes.
  EXPECT_EQ(m_Host.ReadRegistryValue(kHkeyCurrentUser, key, u"name"), (Bytes{'a', 0, 'b', 0, 0, 0}));
  EXPECT_EQ(m_Host.ReadRegistryValue(kHkeyLocalMachine, key, u"EnableClientProxy"), std::nullopt);
  // Root 0 is answered before the file path is even looked up.
  EXPECT_EQ(m_Host.ReadRegistryValue(0, u"", u""), std::nullopt);

  // This version has no header line, uses the short root name and ends its lines with a bare LF,
  // and must still be read.
  WriteFile(path, "[HKCU\\Software\\Vantor\\VantorERP]\n\"EnableClientProxy\"=dword:00000001\n");
  EXPECT_EQ(m_Host.ReadRegistryValue(kHkeyCurrentUser, key, u"EnableClientProxy"), (Bytes{1, 0, 0, 0}))
      << "a change between calls is seen";
}

TEST_F(DefaultHostTest, ErrorLogRecordIsAppended) {
  const std::string path = m_Dir + "/error.log";
  m_Env.Set("DADAZ_ERROR_LOG", path);
  LogRecord record;
  record.StringCode = u"ERP-1";
  record.Number = -2147205119;
  record.Source = u"Client.CreateServerObject";
  record.Description = u"quote \" and\nnewline";
  m_Host.WriteErrorLog(record);

  std::ifstream in(path);
  std::string line, extra;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_FALSE(std::getline(in, extra));
  // The comparison starts at the pid, because the time before it changes with every run.
  EXPECT_NE(line.find(",\"pid\":" + std::to_string(::getpid()) +
                      ",\"stringCode\":\"ERP-1\",\"number\":-2147205119,"
                      "\"source\":\"Client.CreateServerObject\","
                      "\"description\":\"quote \\\" and\\u000anewline\"}"),
            std::string::npos)
      << line;
}

// A host that records its use, to see which host CurrentHost gives.
class MarkedHost : public Host {
 public:
  explicit MarkedHost(int mark) : m_Mark(mark) {}
  int32_t ShowMessage(const String&, int32_t, const String&) override { return m_Mark; }
  // Writes to the object, so that a call on a host already destroyed touches freed memory, which a
  // memory checker can report. The counter is atomic because several threads may call the same
  // host at once.
  void SetMousePointer(int16_t) override { m_Calls.fetch_add(1, std::memory_order_relaxed); }
  int Mark() const { return m_Mark; }

 private:
  int m_Mark;
  std::atomic<int> m_Calls{0};
};

class CurrentHostTest : public ::testing::Test {
 protected:
  // The host belongs to the whole process, so one left installed would be used by the tests that
  // follow.
  void TearDown() override { SetHost(nullptr); }
};

TEST_F(CurrentHostTest, SetHostReplacesAndNullRestoresTheDefault) {
  const Host* host = &CurrentHost();
  // typeid of the dereferenced pointer gives the dynamic type, so a class derived from Host would
  // not pass.
  EXPECT_EQ(typeid(*host), typeid(Host));
  SetHost(std::make_shared<MarkedHost>(7));
  EXPECT_EQ(CurrentHost().ShowMessage(u"", 0, u""), 7);
  SetHost(std::make_shared<MarkedHost>(8));
  EXPECT_EQ(CurrentHost().ShowMessage(u"", 0, u""), 8);
  SetHost(nullptr);
  host = &CurrentHost();
  EXPECT_EQ(typeid(*host), typeid(Host));
}

TEST_F(CurrentHostTest, HostInUseOnAnotherThreadOutlivesItsReplacement) {
  auto first = std::make_shared<MarkedHost>(1);
  std::weak_ptr<MarkedHost> watch = first;
  // The test gives up its own reference here. If it kept one, watch could not expire and the last
  // check would fail.
  SetHost(std::move(first));

  std::mutex mutex;
  std::condition_variable changed;
  int step = 0;
  int seenAfter = 0;
  std::thread user([&] {
    // From here on this thread's own record in CurrentHost shares ownership of the first host,
    // whatever SetHost does elsewhere.
    Host& host = CurrentHost();
    {
      std::unique_lock<std::mutex> lock(mutex);
      step = 1;
      changed.notify_all();
      changed.wait(lock, [&] { return step == 2; });
    }
    host.SetMousePointer(11);  // the replaced host is still alive here
    // This call notices the new generation and returns the second host, while the first moves to
    // the thread's previous slot and is still alive.
    seenAfter = CurrentHost().ShowMessage(u"", 0, u"");
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return step == 1; });
    SetHost(std::make_shared<MarkedHost>(2));
    // Checked before step becomes 2, while the other thread is still waiting and has not yet asked
    // for the current host again.
    EXPECT_FALSE(watch.expired()) << "the other thread still holds the first host";
    step = 2;
    changed.notify_all();
  }
  // The thread's last reference sits in thread-local storage, which is destroyed before join
  // returns. Only then can watch be expired.
  user.join();
  EXPECT_EQ(seenAfter, 2);
  EXPECT_TRUE(watch.expired()) << "the first host is released once no thread holds it";
}

// A host that, while one of its members runs, replaces itself and uses the new host.
class SelfReplacingHost : public Host {
 public:
  int32_t ShowMessage(const String&, int32_t, const String&) override {
    // SetHost gives up the process's reference to this object, but the calling thread still holds
    // one. The CurrentHost call below moves that one to the previous slot, which alone keeps the
    // object alive until the return.
    SetHost(std::make_shared<MarkedHost>(5));
    int32_t inner = CurrentHost().ShowMessage(u"", 0, u"");
    return inner + m_Offset;  // this object must still be alive
  }

 private:
  int32_t m_Offset = 100;
};

TEST_F(CurrentHostTest, ReplacingTheHostFromInsideAHostCallIsSafe) {
  SetHost(std::make_shared<SelfReplacingHost>());
  // The inner call returns 5 from the new host, and this object adds its offset of 100. The next
  // call goes straight to the new host and gives 5.
  EXPECT_EQ(CurrentHost().ShowMessage(u"", 0, u""), 105);
  EXPECT_EQ(CurrentHost().ShowMessage(u"", 0, u""), 5);
}

TEST_F(CurrentHostTest, ConcurrentUseAndReplacement) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> users;
  for (int t = 0; t < 4; ++t) {
    users.emplace_back([&] {
      while (!stop.load()) {
        // The reference is used only until the next CurrentHost call in the same thread, which is
        // within the time it stays valid.
        Host& host = CurrentHost();
        host.SetMousePointer(0);
        int32_t mark = host.ShowMessage(u"", 0, u"");
        // The marks run from 0 to 1999, and the default host, which may still answer at first,
        // returns 1.
        ASSERT_GE(mark, 0);
      }
    });
  }
  for (int i = 0; i < 2000; ++i) SetHost(std::make_shared<MarkedHost>(i));
  stop = true;
  for (auto& t : users) t.join();
  // Only this thread replaces hosts, so the last one set, with mark 1999, must be current whatever
  // the other threads did.
  EXPECT_EQ(CurrentHost().ShowMessage(u"", 0, u""), 1999);
}

}  // namespace
}  // namespace dadaz
