#include "dadaz/services/log_output.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "dadaz/testing/scoped_env.h"
#include "dadaz/testing/temp_dir.h"

namespace dadaz {
namespace {

// 2027-01-02T10:00:56.123Z
const std::chrono::system_clock::time_point kTime{std::chrono::milliseconds(1798884056123)};

TEST(LogOutputTest, EachFormatWritesOneLineWithItsTimeAndLevel) {
  struct Case {
    const char* Name;
    LogFormat Format;
    LogLevel Level;
    const char* Line;
  };
  const Case cases[] = {
      {"text", LogFormat::Text, LogLevel::Warning,
       "2027-01-02T10:00:56.123Z WARNING dadaz-appserver: call failed user=\"al\\\"ice\" client=\"ipv4:10.0.0.5\"\n"},
      {"journal", LogFormat::Journal, LogLevel::Warning,
       "<4>dadaz-appserver: call failed user=\"al\\\"ice\" client=\"ipv4:10.0.0.5\"\n"},
      {"json", LogFormat::Json, LogLevel::Notice,
       "{\"time\":\"2027-01-02T10:00:56.123Z\",\"level\":\"notice\",\"program\":\"dadaz-appserver\","
       "\"message\":\"call failed\",\"fields\":{\"user\":\"al\\\"ice\",\"client\":\"ipv4:10.0.0.5\"}}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(FormatLogLine(c.Format, kTime, c.Level, "dadaz-appserver", "call failed",
                            {{"user", "al\"ice"}, {"client", "ipv4:10.0.0.5"}}),
              c.Line);
  }
  EXPECT_EQ(FormatLogLine(LogFormat::Journal, kTime, LogLevel::Error, "p", "m"), "<3>p: m\n");
  EXPECT_EQ(FormatLogLine(LogFormat::Journal, kTime, LogLevel::Debug, "p", "m"), "<7>p: m\n");
}

TEST(LogOutputTest, OutsideTextNeverStartsALineNorReachesTheTerminalRaw) {
  const std::string hostile = "evil\nuser\r\x1B[2J\x7F";
  for (LogFormat format : {LogFormat::Text, LogFormat::Journal, LogFormat::Json}) {
    const std::string line = FormatLogLine(format, kTime, LogLevel::Info, "p", hostile, {{"user", hostile}});
    SCOPED_TRACE(line);
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    EXPECT_EQ(line.find('\r'), std::string::npos);
    EXPECT_EQ(line.find('\x1B'), std::string::npos);
    if (format == LogFormat::Json) {
      const auto doc = nlohmann::json::parse(line);
      EXPECT_EQ(doc["message"], hostile);
      EXPECT_EQ(doc["fields"]["user"], hostile);
    }
  }
}

TEST(LogOutputTest, TheJournalFormatIsTheDefaultOnlyWhenStandardErrorIsTheJournalsStream) {
  struct stat st {};
  ASSERT_EQ(::fstat(STDERR_FILENO, &st), 0);
  const std::string mine = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  {
    testing::ScopedEnv env;
    env.Set("JOURNAL_STREAM", mine);
    EXPECT_EQ(DefaultLogFormat(), LogFormat::Journal);
  }
  {
    testing::ScopedEnv env;
    env.Set("JOURNAL_STREAM", "1:2");  // inherited from a parent, not this stream
    EXPECT_EQ(DefaultLogFormat(), LogFormat::Text);
  }
  {
    testing::ScopedEnv env;
    env.Set("JOURNAL_STREAM", std::nullopt);
    EXPECT_EQ(DefaultLogFormat(), LogFormat::Text);
  }
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(LogOutputTest, ALogFileMovedAwayIsFollowedAfterItIsOpenedAgain) {
  testing::TempDir dir;
  const std::string path = dir.Path() + "/host.log";
  std::string reason;
  ASSERT_TRUE(SetLogFile(path, reason)) << reason;
  SetLogFormat(LogFormat::Json);
  WriteLogLine(LogLevel::Info, "p", "before the rotation");
  ASSERT_EQ(std::rename(path.c_str(), (path + ".1").c_str()), 0);  // as logrotate does
  WriteLogLine(LogLevel::Info, "p", "still to the moved file");
  ASSERT_TRUE(ReopenLogFile(reason)) << reason;
  WriteLogLine(LogLevel::Info, "p", "after the rotation");
  EXPECT_FALSE(SetLogFile(dir.Path() + "/no/such/folder/x.log", reason));
  EXPECT_NE(reason.find("no/such/folder"), std::string::npos);
  WriteLogLine(LogLevel::Info, "p", "a failed switch keeps the file");
  ASSERT_TRUE(SetLogFile("", reason));
  SetLogFormat(DefaultLogFormat());

  const std::string moved = ReadAll(path + ".1");
  const std::string fresh = ReadAll(path);
  EXPECT_NE(moved.find("before the rotation"), std::string::npos) << moved;
  EXPECT_NE(moved.find("still to the moved file"), std::string::npos) << moved;
  EXPECT_EQ(moved.find("after"), std::string::npos) << moved;
  EXPECT_NE(fresh.find("after the rotation"), std::string::npos) << fresh;
  EXPECT_NE(fresh.find("a failed switch keeps the file"), std::string::npos) << fresh;
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

}  // namespace
}  // namespace dadaz
