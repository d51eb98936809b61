#ifndef DADAZ_APPSERVER_LOG_LINE_H_
#define DADAZ_APPSERVER_LOG_LINE_H_

#include <string>
#include <string_view>

#include "dadaz/services/log_output.h"

namespace dadaz::appserver {

// text (UTF-8) made safe for one line of a terminal or a log file: CR and LF become blanks, and
// every other control character (C0, DEL, and the C1 controls U+0080..U+009F) becomes a visible
// escape, "\x1B" or "\u009B", so that outside text (ProgIDs, member names, error texts, peer
// addresses) can neither start a new line nor send the terminal a control sequence. Every other
// character is kept as it is.
std::string PrintableLine(std::string_view text);

// Writes PrintableLine(line) as one log line of program at level (see dadaz::WriteLogLine: the
// process's format, to standard error or the log file) in one write where it can.
void WriteStandardErrorLine(std::string_view program, std::string_view line, LogLevel level = LogLevel::Info);

// From now on, gRPC's own log lines reach standard error through WriteStandardErrorLine as one
// line with their level ("grpc ERROR: ..."): errors always, the rest only when verbose.
void RouteGrpcLogs(std::string program, bool verbose);

}  // namespace dadaz::appserver

#endif  // DADAZ_APPSERVER_LOG_LINE_H_
