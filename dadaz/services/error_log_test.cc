/*
 * Checks the error log from its text format up to several processes sharing one file. The format
 * tests pass fixed times and process ids to the formatter and compare exact text. The file tests
 * steer the log through environment variables into a temporary directory, then read back what was
 * written. The failure test captures standard error, where a record must turn up when its file
 * cannot be opened.
 */
#include "dadaz/services/error_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "dadaz/testing/scoped_env.h"
#include "dadaz/testing/temp_dir.h"

namespace dadaz {
namespace {

using namespace std::chrono;

using testing::ScopedEnv;
using testing::TempDir;

class ErrorLogFileTest : public ::testing::Test {
 protected:

  // Splits the file at LF and drops the LF. A last piece without a LF would be returned as a line
  // as well, so a torn record still reaches the checks.
  static std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  TempDir m_Temp{"dadaz-log"};
  // Must be declared after m_Temp, because members are initialised in the order of their
  // declaration.
  const std::string m_Dir = m_Temp.Path();
  ScopedEnv m_Env;
};

LogRecord Record(String stringCode, int32_t number, String source, String description) {
  LogRecord r;
  r.StringCode = std::move(stringCode);
  r.Number = number;
  r.Source = std::move(source);
  r.Description = std::move(description);
  return r;
}

TEST(ErrorLogFormatTest, RecordHasEveryFieldInOrder) {
  auto time = sys_days{year{2026} / 12 / 22} + hours{1} + minutes{2} + seconds{3} + milliseconds{456};
  LogRecord record = Record(u"E1", -2147205119, u"Client.Login", u"Server down");
  record.Details = Variant(int32_t{5});  // not part of the record
  EXPECT_EQ(FormatErrorLogRecord(record, time, 123),
            "{\"time\":\"2026-12-22T01:02:03.456Z\",\"pid\":123,\"stringCode\":\"E1\","
            "\"number\":-2147205119,\"source\":\"Client.Login\",\"description\":\"Server down\"}\n");
}

TEST(ErrorLogFormatTest, TimeIsUtcWithMilliseconds) {
  const struct {
    system_clock::time_point time;
    const char* expected;
  } cases[] = {
      {system_clock::time_point{}, "1970-01-01T00:00:00.000Z"},
      {system_clock::time_point{} + microseconds{999999}, "1970-01-01T00:00:00.999Z"},
      {system_clock::time_point{} - milliseconds{1}, "1969-12-31T23:59:59.999Z"},
      {system_clock::time_point{} - microseconds{1}, "1969-12-31T23:59:59.999Z"},
      {system_clock::time_point{} - milliseconds{1001}, "1969-12-31T23:59:58.999Z"},
      {sys_days{year{2024} / 2 / 29} + hours{23} + minutes{59} + seconds{59} + milliseconds{7},
       "2024-02-29T23:59:59.007Z"},
  };
  for (const auto& c : cases) {
    std::string line = FormatErrorLogRecord(LogRecord{}, c.time, 1);
    // The compared prefix is 34 characters long: 9 for {"time":" and 24 for the timestamp, then
    // the closing quote. The cases before 1970 check the borrow from the seconds: -1001 ms splits
    // into second -1 and millis -1, which become second -2 and millis 999, hence 23:59:58.999.
    EXPECT_EQ(line.substr(0, 34), std::string("{\"time\":\"") + c.expected + "\"") << c.expected;
  }
}

TEST(ErrorLogFormatTest, StringsAreEscapedAsJson) {
  // The case with control characters gives its length, 5, because a view built from the bare
  // literal would end at the leading NUL. It also shows that U+007F is not escaped, as only values
  // below 0x20 are. The last two cases hold unpaired surrogates, each of which must come out as
  // the three bytes EF BF BD.
  const struct {
    std::u16string_view text;
    const char* expected;
  } cases[] = {
      {u"", "\"\""},
      {u"plain text", "\"plain text\""},
      {u"say \"hi\" C:\\dir", "\"say \\\"hi\\\" C:\\\\dir\""},
      {u"a\r\nb\tc", "\"a\\u000d\\u000ab\\u0009c\""},
      {std::u16string_view(u"\0\x01\x1f\x20\x7f", 5), "\"\\u0000\\u0001\\u001f \x7f\""},
      {u"/</script>", "\"/</script>\""},
      {u"ü€\U0001F600", "\"\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80\""},
      {u"a\xD800z", "\"a\xEF\xBF\xBDz\""},
      {u"\xDC00\xD800", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonString(c.text), c.expected) << c.expected;

  // Every text field goes through the same escaping.
  std::string line =
      FormatErrorLogRecord(Record(u"\"c\"", 0, u"s\n", u"d\\"), system_clock::time_point{}, 1);
  EXPECT_NE(line.find("\"stringCode\":\"\\\"c\\\"\""), std::string::npos) << line;
  EXPECT_NE(line.find("\"source\":\"s\\u000a\""), std::string::npos) << line;
  EXPECT_NE(line.find("\"description\":\"d\\\\\"}"), std::string::npos) << line;
  // The first LF is also the last character, so no text field can split a record over two lines.
  EXPECT_EQ(line.find('\n'), line.size() - 1);
}

TEST_F(ErrorLogFileTest, PathPrecedence) {
  using Env = std::optional<std::string>;
  // Each row makes an earlier choice unusable in a different way: an empty log variable counts as
  // unset, and a relative XDG_STATE_HOME is passed over in favour of HOME.
  const struct {
    Env log, xdg, home;
    const char* expected;
  } cases[] = {
      {"/l/error.log", "/state", "/home/u", "/l/error.log"},
      {"", "/state", "/home/u", "/state/vantor/error.log"},
      {std::nullopt, "relative", "/home/u", "/home/u/.local/state/vantor/error.log"},
      {std::nullopt, std::nullopt, "/home/u", "/home/u/.local/state/vantor/error.log"},
  };
  for (const auto& c : cases) {
    m_Env.Set("DADAZ_ERROR_LOG", c.log);
    m_Env.Set("XDG_STATE_HOME", c.xdg);
    m_Env.Set("HOME", c.home);
    EXPECT_EQ(ErrorLogPath(), c.expected) << c.expected;
  }
}

TEST_F(ErrorLogFileTest, CreatesPrivateDirectoriesAndFileThenAppends) {
  // Both variables are cleared so that the path is derived from HOME. Nothing exists below m_Dir
  // yet, so the first record has to create three directories and the file.
  m_Env.Set("DADAZ_ERROR_LOG", std::nullopt);
  m_Env.Set("XDG_STATE_HOME", std::nullopt);
  m_Env.Set("HOME", m_Dir);
  AppendErrorLog(Record(u"A", 1, u"S", u"first"));
  AppendErrorLog(Record(u"B", 2, u"S", u"second"));

  std::string path = m_Dir + "/.local/state/vantor/error.log";
  struct stat info {};
  for (const std::string& dir : {m_Dir + "/.local", m_Dir + "/.local/state", m_Dir + "/.local/state/vantor"}) {
    ASSERT_EQ(::stat(dir.c_str(), &info), 0) << dir;
    // The exact modes hold under a umask that removes none of the owner's bits.
    EXPECT_EQ(info.st_mode & 0777, 0700u) << dir;
  }
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  auto lines = Lines(path);
  // Two lines show that the second call opened the existing file for appending and did not
  // truncate it.
  ASSERT_EQ(lines.size(), 2u);
  std::string pid = "\"pid\":" + std::to_string(::getpid()) + ",";
  EXPECT_NE(lines[0].find(pid), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("\"description\":\"first\""), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("\"description\":\"second\""), std::string::npos) << lines[1];
}

TEST_F(ErrorLogFileTest, ConcurrentProcessesNeverInterleaveRecords) {
  std::string path = m_Dir + "/error.log";
  m_Env.Set("DADAZ_ERROR_LOG", path);
  constexpr int kChildren = 4;
  constexpr int kRecords = 200;
  // Long records make a torn write likely if a record were not written at once.
  const String padding(3000, u'x');
  std::vector<pid_t> children;
  for (int c = 0; c < kChildren; ++c) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child leaves through _exit, so it runs neither the rest of the test nor the exit
    // handlers and static destructors it inherited from the parent. AppendErrorLog reports no
    // failure to its caller, so an exit status of 0 does not prove that the records arrived; the
    // count at the end does.
    if (pid == 0) {
      for (int r = 0; r < kRecords; ++r) {
        AppendErrorLog(Record(u"SC", -2147205119, FromUtf8("child " + std::to_string(c)),
                              FromUtf8("record " + std::to_string(r) + " ") + padding));
      }
      ::_exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  // Each line must be one whole record: read its fields, then rebuild the record and compare.
  const std::string x(3000, 'x');
  // Holds the (child, record) pairs found. With the order check below, its size shows that no
  // record was lost.
  std::set<std::pair<int, int>> seen;
  std::vector<int> next(kChildren, 0);
  for (const std::string& line : Lines(path)) {
    long pid = 0;
    int child = -1, record = -1;
    // %*24c skips the timestamp without storing it, and skipped fields are not counted, so a full
    // match returns 3.
    ASSERT_EQ(std::sscanf(line.c_str(), "{\"time\":\"%*24c\",\"pid\":%ld,\"stringCode\":\"SC\","
                                        "\"number\":-2147205119,\"source\":\"child %d\","
                                        "\"description\":\"record %d ",
                          &pid, &child, &record),
              3)
        << line.substr(0, 200);
    // child indexes both children and next below, so a damaged line must stop the test here.
    ASSERT_TRUE(child >= 0 && child < kChildren) << line.substr(0, 200);
    std::string time = line.substr(9, 24);
    EXPECT_TRUE(time.size() == 24 && time[4] == '-' && time[10] == 'T' && time[19] == '.' && time[23] == 'Z')
        << time;
    // The timestamp cannot be predicted and is copied from the line; everything else is rebuilt
    // from known values. A piece of another record inside the 3000 padding characters, or a
    // missing part, makes the comparison fail.
    std::string expected = "{\"time\":\"" + time + "\",\"pid\":" + std::to_string(children[child]) +
                           ",\"stringCode\":\"SC\",\"number\":-2147205119,\"source\":\"child " +
                           std::to_string(child) + "\",\"description\":\"record " +
                           std::to_string(record) + " " + x + "\"}";
    ASSERT_EQ(line, expected);
    EXPECT_EQ(pid, children[child]);
    // Each child writes its records in ascending order, so the next number expected from it is the
    // count of its lines so far.
    EXPECT_EQ(record, next[child]++) << "records of one process keep their order";
    seen.insert({child, record});
  }
  // 4 children with 200 records each give 800 different pairs.
  EXPECT_EQ(seen.size(), static_cast<size_t>(kChildren * kRecords));
}

TEST_F(ErrorLogFileTest, UnwritableLogGoesToStandardError) {
  // A path below a regular file cannot be created, whatever the user's rights.
  std::ofstream(m_Dir + "/file") << "x";
  const std::string path = m_Dir + "/file/sub/error.log";
  m_Env.Set("DADAZ_ERROR_LOG", path);

  std::string reason;
  // Opening fails because a component of the path is a regular file. That is ENOTDIR and not
  // ENOENT, so AppendLine does not try to create directories.
  EXPECT_FALSE(AppendLine(path, "line\n", reason));
  EXPECT_FALSE(reason.empty());

  ::testing::internal::CaptureStderr();
  EXPECT_NO_THROW(AppendErrorLog(Record(u"SC", 7, u"Src", u"lost?")));
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("cannot append to the error log " + path), std::string::npos) << err;
  // The notice must carry the whole record up to its LF, so that its content survives although the
  // file could not be written.
  EXPECT_NE(err.find("\"number\":7,\"source\":\"Src\",\"description\":\"lost?\"}\n"), std::string::npos)
      << err;
}

}  // namespace
}  // namespace dadaz
