#ifndef DADAZ_APPSERVER_OBJECT_SERVICE_H_
#define DADAZ_APPSERVER_OBJECT_SERVICE_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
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

  // Refuses new objects from now on (ErrRemoteHostFull: the host is shutting down) while calls on
  // the objects already held go on, and waits until no call is under way and every object has
  // been released, or grace has passed. True when no call is left running (objects may be).
  bool Drain(std::chrono::milliseconds grace);

  // Ends a Drain under way (or the next one) at once.
  void EndGrace();

  int UnderWay() const { return m_UnderWay.load(); }

 private:
  // Counts a call as under way.
  void Begin();
  // Answers a call and counts it as finished.
  void Finish(grpc::ServerUnaryReactor* reactor, const grpc::Status& status);

  void LogFailure(const char* operation, const String& member, const String& progId, const std::string& peer,
                  const ErrorInfo& error) const;

  ObjectTable& m_Table;
  FailureLog m_Log;
  std::atomic<int> m_UnderWay{0};
  std::atomic<bool> m_Draining{false};
  std::atomic<bool> m_GraceEnded{false};
  std::mutex m_DrainMutex;
  std::condition_variable m_Drained;
};

// The default FailureLog: one write of "dadaz-appserver: " + line + "\n" to standard error.
void LogToStandardError(const std::string& line);

}  // namespace dadaz::appserver

#endif  // DADAZ_APPSERVER_OBJECT_SERVICE_H_
