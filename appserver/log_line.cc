/*
 * Turns text into single printable lines on standard error, for the program's own messages and for
 * gRPC's alike. Both paths meet in WriteStandardErrorLine, which escapes the text before writing
 * it. gRPC's lines arrive through GrpcLine, which RouteGrpcLogs installs after storing the program
 * name it reads.
 */
#include "appserver/log_line.h"

#include <grpc/support/log.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <utility>

namespace dadaz::appserver {

namespace {

void AppendEscape(std::string& out, const char* format, unsigned value) {
  char escape[8];
  std::snprintf(escape, sizeof escape, format, value);
  out += escape;
}

// The program named in gRPC's lines; set once by RouteGrpcLogs, before gRPC runs.
std::string& GrpcProgram() {
  static std::string program = "dadaz";
  return program;
}

void GrpcLine(gpr_log_func_args* args) {
  const char* level = "INFO";
  if (args->severity == GPR_LOG_SEVERITY_ERROR) level = "ERROR";
  if (args->severity == GPR_LOG_SEVERITY_DEBUG) level = "DEBUG";
  WriteStandardErrorLine(GrpcProgram(), std::string("grpc ") + level + ": " + (args->message ? args->message : ""));
}

}  // namespace

std::string PrintableLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\r' || c == '\n') {
      out += ' ';
    } else if (c < 0x20 || c == 0x7F) {
      AppendEscape(out, "\\x%02X", c);
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // In UTF-8 the bytes C2 9B encode U+009B, so the second byte equals the code point; ++i
      // consumes it.
      AppendEscape(out, "\\u%04X", static_cast<unsigned char>(text[++i]));
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void WriteStandardErrorLine(std::string_view program, std::string_view line) {
  std::string text;
  text.reserve(program.size() + line.size() + 3);
  text.append(program).append(": ").append(PrintableLine(line)).append(1, '\n');
  std::string_view rest = text;
  // write may take only part of the line, so the loop sends the remainder. An interrupted call is
  // repeated; another failure drops the rest.
  while (!rest.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    rest.remove_prefix(static_cast<size_t>(n));
  }
}

void RouteGrpcLogs(std::string program, bool verbose) {
  GrpcProgram() = std::move(program);
  gpr_set_log_verbosity(verbose ? GPR_LOG_SEVERITY_DEBUG : GPR_LOG_SEVERITY_ERROR);
  gpr_set_log_function(GrpcLine);
}

}  // namespace dadaz::appserver
