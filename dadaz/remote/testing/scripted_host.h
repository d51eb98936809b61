#ifndef DADAZ_REMOTE_TESTING_SCRIPTED_HOST_H_
#define DADAZ_REMOTE_TESTING_SCRIPTED_HOST_H_

#include <grpcpp/grpcpp.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "dadaz/common/convert.h"
#include "dadaz_remote.grpc.pb.h"

namespace dadaz::testing {

// A host on a free loopback port that creates any object and answers every Invoke with the reply
// its script writes, so that a test sends the client replies no real host would.
class ScriptedHost final : public wire::ObjectHost::Service {
 public:
  using Script = std::function<void(wire::InvokeReply&)>;

  explicit ScriptedHost(Script script) : m_Script(std::move(script)) {
    grpc::ServerBuilder builder;
    builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &m_Port);
    builder.SetMaxSendMessageSize(-1);
    builder.RegisterService(this);
    m_Server = builder.BuildAndStart();
  }
  ~ScriptedHost() override { m_Server->Shutdown(); }
  ScriptedHost(const ScriptedHost&) = delete;
  ScriptedHost& operator=(const ScriptedHost&) = delete;

  String HostString() const { return FromUtf8("grpc://127.0.0.1:" + std::to_string(m_Port)); }

  // The value forms its creations say it reads (reads_forms); 0, as a host of an older version, unless set.
  void SetReadsForms(uint32_t forms) { m_ReadsForms = forms; }
  // The last Invoke request it received.
  wire::InvokeRequest LastRequest() {
    std::lock_guard lock(m_Mutex);
    return m_LastRequest;
  }

  grpc::Status Create(grpc::ServerContext*, const wire::CreateRequest*, wire::CreateReply* reply) override {
    reply->mutable_created()->mutable_handle()->set_token("t");
    reply->set_reads_forms(m_ReadsForms);
    return grpc::Status::OK;
  }
  grpc::Status Invoke(grpc::ServerContext*, const wire::InvokeRequest* request, wire::InvokeReply* reply) override {
    {
      std::lock_guard lock(m_Mutex);
      m_LastRequest = *request;
    }
    m_Script(*reply);
    return grpc::Status::OK;
  }
  grpc::Status Release(grpc::ServerContext*, const wire::ReleaseRequest*, wire::ReleaseReply*) override {
    return grpc::Status::OK;
  }

 private:
  Script m_Script;
  std::atomic<uint32_t> m_ReadsForms = 0;
  std::mutex m_Mutex;
  wire::InvokeRequest m_LastRequest;
  int m_Port = 0;
  std::unique_ptr<grpc::Server> m_Server;
};

}  // namespace dadaz::testing

#endif  // DADAZ_REMOTE_TESTING_SCRIPTED_HOST_H_
