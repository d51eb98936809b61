#include "appserver/log_line.h"

#include <grpc/support/log.h>

#include <utility>

#include "dadaz/common/line_text.h"

namespace dadaz::appserver {

namespace {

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

void RouteGrpcLogs(std::string program, bool verbose) {
  GrpcProgram() = std::move(program);
  gpr_set_log_verbosity(verbose ? GPR_LOG_SEVERITY_DEBUG : GPR_LOG_SEVERITY_ERROR);
  gpr_set_log_function(GrpcLine);
}

}  // namespace dadaz::appserver
