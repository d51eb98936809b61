#ifndef DADAZ_APPSERVER_LOG_LINE_H_
#define DADAZ_APPSERVER_LOG_LINE_H_

#include <string>

namespace dadaz::appserver {

// From now on, gRPC's own log lines reach the log through dadaz::WriteStandardErrorLine as one
// line at their level ("... ERROR dadaz-appserver: grpc: ..."): errors always, the rest only when
// verbose.
void RouteGrpcLogs(std::string program, bool verbose);

}  // namespace dadaz::appserver

#endif  // DADAZ_APPSERVER_LOG_LINE_H_
