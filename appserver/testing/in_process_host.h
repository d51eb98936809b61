#ifndef DADAZ_APPSERVER_TESTING_IN_PROCESS_HOST_H_
#define DADAZ_APPSERVER_TESTING_IN_PROCESS_HOST_H_

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "appserver/app_server.h"
#include "appserver/testing/test_classes.h"

namespace dadaz::appserver::testing {

// A host in this process on 127.0.0.1 with a port of the kernel's choice, serving the test
// classes, that keeps the lines it logs about failed calls.
class InProcessHost {
 public:
  explicit InProcessHost(ServerOptions options = {}) {
    RegisterTestClasses();
    options.Listen = "127.0.0.1:0";
    options.Log = [this](const std::string& line) {
      std::lock_guard lock(m_Mutex);
      m_Lines.push_back(line);
    };
    m_Server = std::make_unique<AppServer>(std::move(options));
  }

  AppServer& Server() { return *m_Server; }
  // "grpc://127.0.0.1:PORT"
  String HostString() const { return FromUtf8("grpc://" + m_Server->Address()); }
  std::vector<std::string> Lines() {
    std::lock_guard lock(m_Mutex);
    return m_Lines;
  }
  // Stops the host (as a restart would) while keeping this object.
  void Stop() { m_Server->Shutdown(std::chrono::seconds(5)); }

 private:
  std::mutex m_Mutex;
  std::vector<std::string> m_Lines;
  std::unique_ptr<AppServer> m_Server;
};

}  // namespace dadaz::appserver::testing

#endif  // DADAZ_APPSERVER_TESTING_IN_PROCESS_HOST_H_
