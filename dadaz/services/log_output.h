#ifndef DADAZ_SERVICES_LOG_OUTPUT_H_
#define DADAZ_SERVICES_LOG_OUTPUT_H_

#include <chrono>
#include <initializer_list>
#include <string>
#include <string_view>

#include "dadaz/export.h"

namespace dadaz {

// How important a log line is; the journal's priorities 3 to 7.
enum class LogLevel { Error = 3, Warning = 4, Notice = 5, Info = 6, Debug = 7 };

// How the lines of the process are written.
//   Text:    2027-01-02T10:00:56.123Z WARNING dadaz-appserver: message user="alice" client="ipv4:10.0.0.5"
//   Json:    {"time":"2027-01-02T10:00:56.123Z","level":"warning","program":"dadaz-appserver",
//             "message":"message","fields":{"user":"alice","client":"ipv4:10.0.0.5"}}
//   Journal: <4>dadaz-appserver: message user="alice" client="ipv4:10.0.0.5"
// (journald adds the time, and reads the level from the <N> prefix.)
enum class LogFormat { Text, Json, Journal };

// A named value of a line. In Text and Journal lines it is written name="value" (EscapeLine's
// quoted form); in Json lines it is a member of "fields".
struct LogField {
  // The field's name: a fixed word of the code that writes the line.
  std::string_view Name;
  // The field's value: any text, escaped as the format needs.
  std::string_view Value;
};

// One line, with its closing LF. The message and the values may hold any text: a line never
// holds a second line end nor a control character (the message is written as EscapeLine writes it).
DADAZ_EXPORT std::string FormatLogLine(LogFormat format, std::chrono::system_clock::time_point time, LogLevel level,
                                       std::string_view program, std::string_view message,
                                       std::initializer_list<LogField> fields = {});

// Journal when standard error is the stream journald gave this process ($JOURNAL_STREAM names its
// device and inode), else Text.
DADAZ_EXPORT LogFormat DefaultLogFormat();

// The format and the file of WriteLogLine for the whole process, as standard error is the whole
// process's: every thread writes with them from the next line on. path "" writes to standard
// error. A file is opened for appending (created with mode 0640); false with a reason, and the
// output unchanged, when it cannot be.
DADAZ_EXPORT void SetLogFormat(LogFormat format);
DADAZ_EXPORT LogFormat CurrentLogFormat();
DADAZ_EXPORT bool SetLogFile(const std::string& path, std::string& reason);
// Opens the log file again under its name (after logrotate moved it away); true without one.
DADAZ_EXPORT bool ReopenLogFile(std::string& reason);

// The name the process's lines carry when their writer has none of its own (a plugin's lines):
// "dadaz" until a program sets its own.
DADAZ_EXPORT void SetLogProgram(const std::string& name);
DADAZ_EXPORT std::string LogProgram();

// Writes one line in the current format, with the current time, to the current output, in one
// write so that the lines of several threads never interleave. Never throws.
DADAZ_EXPORT void WriteLogLine(LogLevel level, std::string_view program, std::string_view message,
                               std::initializer_list<LogField> fields = {}) noexcept;

// A line of a program about its own course: WriteLogLine(level, program, line).
DADAZ_EXPORT void WriteStandardErrorLine(std::string_view program, std::string_view line,
                                         LogLevel level = LogLevel::Info) noexcept;

}  // namespace dadaz

#endif  // DADAZ_SERVICES_LOG_OUTPUT_H_
