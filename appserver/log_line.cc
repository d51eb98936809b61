/*
 * Passes gRPC's log lines on to the program's own standard error log, under a program name shared
 * through a function-local static.
 */
#include "appserver/log_line.h"

#include <grpc/support/log.h>

#include <utility>

#include "dadaz/services/log_output.h"

namespace dadaz::appserver {

namespace {

// The program named in gRPC's lines; set once by RouteGrpcLogs, before gRPC runs.
std::string& GrpcProgram() {
  static std::string program = "dadaz";
  return program;
}

void GrpcLine(gpr_log_func_args* args) {
  // Severities other than error and debug stay at Info.
  LogLevel level = LogLevel::Info;
  if (args->severity == GPR_LOG_SEVERITY_ERROR) level = LogLevel::Error;
  if (args->severity == GPR_LOG_SEVERITY_DEBUG) level = LogLevel::Debug;
  WriteStandardErrorLine(GrpcProgram(), std::string("grpc: ") + (args->message ? args->message : ""), level);
}

}  // namespace

void RouteGrpcLogs(std::string program, bool verbose) {
  // The name is stored before GrpcLine is installed, so a line logged right afterwards already
  // carries it.
  GrpcProgram() = std::move(program);
  gpr_set_log_verbosity(verbose ? GPR_LOG_SEVERITY_DEBUG : GPR_LOG_SEVERITY_ERROR);
  gpr_set_log_function(GrpcLine);
}

}  // namespace dadaz::appserver
