#ifndef DADAZ_APPSERVER_OBJECT_SERVICE_H_
#define DADAZ_APPSERVER_OBJECT_SERVICE_H_

#include <functional>
#include <string>

#include "appserver/object_table.h"
#include "dadaz_remote.grpc.pb.h"

namespace dadaz::appserver {

// Writes one line (without its line end) about a failed call. Lines name the operation, the
// member, the ProgID, the caller's address and the error; never an argument value, since a packet
// may hold a password.
using FailureLog = std::function<void(const std::string& line)>;

// The gRPC face of an ObjectTable. Requests are decoded, run and answered in the object's
// apartment, so a gRPC thread never waits for a server object. Failures of a call (the object's
// own errors, refusals of malformed requests, unknown objects) go back in the reply as a Fault
// with status OK; a gRPC status other than OK means the transport failed.
class ObjectService final : public wire::ObjectHost::CallbackService {
 public:
  ObjectService(ObjectTable& table, FailureLog log);

  grpc::ServerUnaryReactor* Create(grpc::CallbackServerContext* context, const wire::CreateRequest* request,
                                   wire::CreateReply* reply) override;
  grpc::ServerUnaryReactor* Invoke(grpc::CallbackServerContext* context, const wire::InvokeRequest* request,
                                   wire::InvokeReply* reply) override;
  grpc::ServerUnaryReactor* Release(grpc::CallbackServerContext* context, const wire::ReleaseRequest* request,
                                    wire::ReleaseReply* reply) override;
  grpc::ServerUnaryReactor* HasClass(grpc::CallbackServerContext* context, const wire::HasClassRequest* request,
                                     wire::HasClassReply* reply) override;

 private:
  void LogFailure(const char* operation, const String& member, const String& progId, const std::string& peer,
                  const ErrorInfo& error) const;

  ObjectTable& m_Table;
  FailureLog m_Log;
};

// The default FailureLog: one write of "dadaz-appserver: " + line + "\n" to standard error.
void LogToStandardError(const std::string& line);

}  // namespace dadaz::appserver

#endif  // DADAZ_APPSERVER_OBJECT_SERVICE_H_
