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
  LogLevel level = LogLevel::Info;
  if (args->severity == GPR_LOG_SEVERITY_ERROR) level = LogLevel::Error;
  if (args->severity == GPR_LOG_SEVERITY_DEBUG) level = LogLevel::Debug;
  WriteStandardErrorLine(GrpcProgram(), std::string("grpc: ") + (args->message ? args->message : ""), level);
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
      AppendEscape(out, "\\u%04X", static_cast<unsigned char>(text[++i]));
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void WriteStandardErrorLine(std::string_view program, std::string_view line, LogLevel level) {
  WriteLogLine(level, program, PrintableLine(line));
}

void RouteGrpcLogs(std::string program, bool verbose) {
  GrpcProgram() = std::move(program);
  gpr_set_log_verbosity(verbose ? GPR_LOG_SEVERITY_DEBUG : GPR_LOG_SEVERITY_ERROR);
  gpr_set_log_function(GrpcLine);
}

}  // namespace dadaz::appserver
