/*
 * Turns an error record into one line of JSON and appends it to a per-user file. AppendErrorLog
 * drives the path: it formats the record, looks up the file, makes one append attempt and, if that
 * fails, writes the reason and the same line to standard error. No state is kept between calls;
 * the environment and the file are consulted afresh for each record.
 */
#include "dadaz/services/error_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "dadaz/services/registry_file.h"

namespace dadaz {

namespace {

// Writes all of text to fd, retrying after signals and short writes; for standard error, where
// nothing better can be done.
void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

std::string LogTime(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // Rounding down, not toward zero, keeps a time before 1970 from moving forward.
  auto ms = floor<milliseconds>(time.time_since_epoch()).count();
  auto seconds = static_cast<time_t>(ms / 1000);
  auto millis = static_cast<int>(ms % 1000);
  // For example, -1 ms divides into 0 s and -1 ms, which becomes -1 s and 999 ms:
  // 1969-12-31T23:59:59.999Z.
  if (millis < 0) {  // before 1970: the second below, not above
    millis += 1000;
    --seconds;
  }
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
  return text;
}

namespace {

// Creates the missing directories of path's parent, each with mode 0700.
void CreateParents(const std::string& path) {
  // The search starts at 1 to skip a leading slash: "/a/b/error.log" makes "/a", then "/a/b", and
  // leaves the last component to open.
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    std::string dir = path.substr(0, slash);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return;  // open reports the reason
  }
}

}  // namespace

std::string JsonString(std::u16string_view text) {
  std::string utf8 = ToUtf8(text);
  std::string out;
  out.reserve(utf8.size() + 2);
  out.push_back('"');
  for (char c : utf8) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass the test below
    // 0x20.
    auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (u < 0x20) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 0xF]);
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

std::string FormatErrorLogRecord(const LogRecord& record, std::chrono::system_clock::time_point time,
                                 int64_t pid) {
  std::string line = "{\"time\":\"" + LogTime(time) + "\"";
  line += ",\"pid\":" + std::to_string(pid);
  line += ",\"stringCode\":" + JsonString(record.StringCode);
  line += ",\"number\":" + std::to_string(record.Number);
  line += ",\"source\":" + JsonString(record.Source);
  line += ",\"description\":" + JsonString(record.Description);
  line += "}\n";
  return line;
}

std::optional<std::string> ErrorLogPath() {
  if (const char* path = std::getenv("DADAZ_ERROR_LOG"); path != nullptr && *path != '\0') {
    return std::string(path);
  }
  auto base = UserBaseDirectory("XDG_STATE_HOME", ".local/state");
  if (!base) return std::nullopt;
  return *base + "/vantor/error.log";
}

bool AppendLine(const std::string& path, std::string_view line, std::string& reason) {
  int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY;
  int fd = ::open(path.c_str(), flags, 0600);
  // With O_CREAT, ENOENT points to a missing directory, so parents are made only then and the open
  // is tried once more.
  if (fd < 0 && errno == ENOENT) {
    CreateParents(path);
    fd = ::open(path.c_str(), flags, 0600);
  }
  if (fd < 0) {
    reason = std::strerror(errno);
    return false;
  }
  ssize_t n;
  // Only an interrupted write, which stored nothing, is repeated. Sending the rest of a short
  // write separately could put it after another writer's line.
  do {
    n = ::write(fd, line.data(), line.size());
  } while (n < 0 && errno == EINTR);
  bool ok = n == static_cast<ssize_t>(line.size());
  if (n < 0) {
    reason = std::strerror(errno);
  } else if (!ok) {
    reason = "the record was cut short";
    if (n > 0 && line[static_cast<size_t>(n) - 1] != '\n') {
      ssize_t ignored = ::write(fd, "\n", 1);
      (void)ignored;
    }
  }
  // A failing close reports a write the file system lost (EINTR leaves the data written).
  if (::close(fd) != 0 && errno != EINTR && ok) {
    ok = false;
    reason = std::strerror(errno);
  }
  return ok;
}

void AppendErrorLog(const LogRecord& record) noexcept {
  try {
    std::string line =
        FormatErrorLogRecord(record, std::chrono::system_clock::now(), static_cast<int64_t>(::getpid()));
    auto path = ErrorLogPath();
    // Stays as the reason when there is no path; a failing AppendLine replaces it.
    std::string reason = "no home directory for the error log";
    if (path && AppendLine(*path, line, reason)) return;
    std::string notice = "dadaz: cannot append to the error log";
    if (path) notice += " " + *path;
    notice += ": " + reason + "\n" + line;
    WriteAll(STDERR_FILENO, notice);
  } catch (...) {
    // A literal needs no allocation, so this works even after memory ran out.
    WriteAll(STDERR_FILENO, "dadaz: an error-log record could not be written\n");
  }
}

}  // namespace dadaz
