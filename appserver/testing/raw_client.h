#ifndef DADAZ_APPSERVER_TESTING_RAW_CLIENT_H_
#define DADAZ_APPSERVER_TESTING_RAW_CLIENT_H_

#include <grpcpp/grpcpp.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dadaz/common/ustring.h"
#include "dadaz/common/variant.h"
#include "dadaz_remote.grpc.pb.h"

namespace dadaz::appserver::testing {

// A client of the wire protocol itself, as a hostile or careless program would be one: it speaks
// straight to a host over one plain connection that it opens from a loopback address of its
// choice (so that one test process can be several clients), and it sends whatever metadata it
// is told to. Thread-safe: calls share the one connection.
class RawClient {
 public:
  // Connects from source (an address of 127.0.0.0/8) to host ("127.0.0.1:PORT"); raises
  // std::runtime_error when the connection cannot be made.
  RawClient(const std::string& host, const std::string& source);

  struct Outcome {
    grpc::Status Status;   // the transport's answer
    bool Faulted = false;  // the reply carried a fault
    int32_t FaultNumber = 0;
    String FaultText;
    wire::ObjectHandle Handle;  // Create: the object made
    Variant Result;             // Invoke: the result
  };

  // One creation or call with the given deadline and extra metadata.
  Outcome Create(const String& progId, std::chrono::milliseconds deadline,
                 const std::multimap<std::string, std::string>& metadata = {});
  Outcome Invoke(const wire::ObjectHandle& handle, const String& member, const std::vector<Variant>& args,
                 std::chrono::milliseconds deadline, const std::multimap<std::string, std::string>& metadata = {});
  // Releases the object; the transport's answer.
  grpc::Status Release(const wire::ObjectHandle& handle, std::chrono::milliseconds deadline);

 private:
  std::shared_ptr<grpc::Channel> m_Channel;
  std::unique_ptr<wire::ObjectHost::Stub> m_Stub;
};

}  // namespace dadaz::appserver::testing

#endif  // DADAZ_APPSERVER_TESTING_RAW_CLIENT_H_
