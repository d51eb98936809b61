#ifndef DADAZ_SERVICES_ERROR_LOG_H_
#define DADAZ_SERVICES_ERROR_LOG_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dadaz/export.h"
#include "dadaz/services/host.h"

namespace dadaz {

// The error log of the default host: one JSON object per line, UTF-8, appended to a file.
//
//   {"time":"2026-12-22T01:02:03.456Z","pid":123,"stringCode":"...","number":-2147205119,
//    "source":"...","description":"..."}
//
// time is UTC with milliseconds, pid the writing process. Strings are escaped as JSON requires:
// \" and \\, every control character below U+0020 as \u00XX; an unpaired surrogate becomes
// U+FFFD. The record's Details are not written (callers always pass an empty array).

// time in RFC 3339 form, UTC with milliseconds: "2026-12-22T01:02:03.456Z".
DADAZ_EXPORT std::string LogTime(std::chrono::system_clock::time_point time);

// The record as one line, with its closing LF.
DADAZ_EXPORT std::string FormatErrorLogRecord(const LogRecord& record, std::chrono::system_clock::time_point time,
                                 int64_t pid);

// The text as a JSON string literal, quotes included.
DADAZ_EXPORT std::string JsonString(std::u16string_view text);

// Where the default host appends its error log: $DADAZ_ERROR_LOG, else
// $XDG_STATE_HOME/vantor/error.log, else ~/.local/state/vantor/error.log. nullopt when no home
// directory can be found.
DADAZ_EXPORT std::optional<std::string> ErrorLogPath();

// Appends line to the file at path with one write on an O_APPEND descriptor, so lines of
// concurrent writers (threads or processes) never interleave. Missing parent directories are
// created with mode 0700, a missing file with mode 0600. On failure returns false with a reason.
// A write cut short (a full disk) is closed with a LF so the next record starts on a line of its
// own, and counts as a failure.
DADAZ_EXPORT bool AppendLine(const std::string& path, std::string_view line, std::string& reason);

// The default host's WriteErrorLog: formats the record with the current time and process id and
// appends it to ErrorLogPath(); a record that cannot be appended goes to standard error with the
// reason. Never throws.
DADAZ_EXPORT void AppendErrorLog(const LogRecord& record) noexcept;

}  // namespace dadaz

#endif  // DADAZ_SERVICES_ERROR_LOG_H_
