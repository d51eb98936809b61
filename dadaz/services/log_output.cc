#include "dadaz/services/log_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "dadaz/common/line_text.h"
#include "dadaz/common/ustring.h"
#include "dadaz/services/error_log.h"

namespace dadaz {

namespace {

const char* LevelName(LogLevel level, bool lower) {
  switch (level) {
    case LogLevel::Error: return lower ? "error" : "ERROR";
    case LogLevel::Warning: return lower ? "warning" : "WARNING";
    case LogLevel::Notice: return lower ? "notice" : "NOTICE";
    case LogLevel::Info: return lower ? "info" : "INFO";
    case LogLevel::Debug: return lower ? "debug" : "DEBUG";
  }
  return lower ? "info" : "INFO";
}

std::string Json(std::string_view utf8) { return JsonString(FromUtf8(std::string(utf8))); }

// The output of the process: process-wide by nature, as standard error is.
struct Output {
  std::mutex Mutex;  // guards Path and the swap of Fd
  std::string Path;
  std::atomic<int> Fd{-1};        // -1: standard error
  std::atomic<int> Format{-1};    // -1: not chosen, DefaultLogFormat()
  std::string Program = "dadaz";  // guarded by Mutex
};

Output& TheOutput() {
  static Output* output = new Output;  // never destroyed: threads may log until the process ends
  return *output;
}

int OpenLog(const std::string& path, std::string& reason) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0640);
  if (fd < 0) reason = "cannot open the log file " + path + ": " + std::strerror(errno);
  return fd;
}

}  // namespace

std::string FormatLogLine(LogFormat format, std::chrono::system_clock::time_point time, LogLevel level,
                          std::string_view program, std::string_view message, std::initializer_list<LogField> fields) {
  std::string line;
  line.reserve(64 + program.size() + message.size());
  if (format == LogFormat::Json) {
    line += "{\"time\":\"" + LogTime(time) + "\",\"level\":\"" + LevelName(level, true) +
            "\",\"program\":" + Json(program) + ",\"message\":" + Json(message);
    if (fields.size() != 0) {
      line += ",\"fields\":{";
      bool first = true;
      for (const LogField& f : fields) {
        if (!first) line += ',';
        first = false;
        line += Json(f.Name) + ":" + Json(f.Value);
      }
      line += '}';
    }
    line += "}\n";
    return line;
  }
  if (format == LogFormat::Journal) {
    line += '<';
    line += static_cast<char>('0' + static_cast<int>(level));
    line += '>';
  } else {
    line += LogTime(time);
    line += ' ';
    line += LevelName(level, false);
    line += ' ';
  }
  line += EscapeLine(program);
  line += ": ";
  line += EscapeLine(message);
  for (const LogField& f : fields) {
    line += ' ';
    line += EscapeLine(f.Name);
    line += '=';
    line += EscapeLine(f.Value, LineForm{.Quoted = true});
  }
  line += '\n';
  return line;
}

LogFormat DefaultLogFormat() {
  const char* stream = std::getenv("JOURNAL_STREAM");
  if (stream == nullptr || *stream == '\0') return LogFormat::Text;
  unsigned long long device = 0, inode = 0;
  if (std::sscanf(stream, "%llu:%llu", &device, &inode) != 2) return LogFormat::Text;
  struct stat st {};
  if (::fstat(STDERR_FILENO, &st) != 0) return LogFormat::Text;
  return st.st_dev == device && st.st_ino == inode ? LogFormat::Journal : LogFormat::Text;
}

void SetLogProgram(const std::string& name) {
  Output& out = TheOutput();
  std::lock_guard lock(out.Mutex);
  out.Program = name;
}

std::string LogProgram() {
  Output& out = TheOutput();
  std::lock_guard lock(out.Mutex);
  return out.Program;
}

void SetLogFormat(LogFormat format) { TheOutput().Format.store(static_cast<int>(format)); }

LogFormat CurrentLogFormat() {
  const int format = TheOutput().Format.load();
  return format < 0 ? DefaultLogFormat() : static_cast<LogFormat>(format);
}

bool SetLogFile(const std::string& path, std::string& reason) {
  Output& out = TheOutput();
  std::lock_guard lock(out.Mutex);
  const int fd = path.empty() ? -1 : OpenLog(path, reason);
  if (!path.empty() && fd < 0) return false;
  out.Path = path;
  const int old = out.Fd.exchange(fd);
  if (old >= 0) ::close(old);  // no writer holds it: writes take the lock
  return true;
}

bool ReopenLogFile(std::string& reason) {
  Output& out = TheOutput();
  std::string path;
  {
    std::lock_guard lock(out.Mutex);
    path = out.Path;
  }
  return path.empty() || SetLogFile(path, reason);
}

void WriteLogLine(LogLevel level, std::string_view program, std::string_view message,
                  std::initializer_list<LogField> fields) noexcept {
  try {
    const std::string line =
        FormatLogLine(CurrentLogFormat(), std::chrono::system_clock::now(), level, program, message, fields);
    Output& out = TheOutput();
    // The descriptor is taken under the lock so that a reopen cannot close it mid-write.
    std::lock_guard lock(out.Mutex);
    const int fd = out.Fd.load() >= 0 ? out.Fd.load() : STDERR_FILENO;
    std::string_view rest = line;
    while (!rest.empty()) {
      const ssize_t n = ::write(fd, rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      rest.remove_prefix(static_cast<size_t>(n));
    }
  } catch (...) {
    // Out of memory while formatting: the line is lost, the caller goes on.
  }
}

void WriteStandardErrorLine(std::string_view program, std::string_view line, LogLevel level) noexcept {
  WriteLogLine(level, program, line);
}

}  // namespace dadaz
