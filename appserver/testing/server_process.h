#ifndef DADAZ_APPSERVER_TESTING_SERVER_PROCESS_H_
#define DADAZ_APPSERVER_TESTING_SERVER_PROCESS_H_

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace dadaz::appserver::testing {

// A dadaz-appserver process for a test: started with the given arguments (the listen address
// among them, 127.0.0.1 only), ready once it printed "listening on"; its standard error goes to
// a file that Stderr() reads. The destructor sends SIGTERM, a second SIGTERM after a second (which
// ends the host's grace) and, if it does not end within ten seconds more, SIGKILL, so no process
// outlives the test.
class ServerProcess {
 public:
  // Raises std::runtime_error when the program does not report that it listens within timeout
  // (Stderr() then says why; the process has been ended).
  // prefix, when given, is a command (found on PATH) that runs the program, such as
  // {"prlimit", "--nofile=128:128", "--"}.
  explicit ServerProcess(std::vector<std::string> args, std::chrono::seconds timeout = std::chrono::seconds(30),
                         std::vector<std::string> prefix = {});
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  pid_t Pid() const { return m_Pid; }
  int Port() const { return m_Port; }
  // "127.0.0.1:PORT"
  std::string Address() const { return "127.0.0.1:" + std::to_string(m_Port); }

  // Sends signal and waits for the process to end; its exit code, or 128 + the signal that ended
  // it, or std::nullopt when it did not end within timeout.
  std::optional<int> Stop(int signal, std::chrono::milliseconds timeout);
  bool Running() const { return m_Pid > 0; }
  std::string Stderr() const;
  // The resident memory of the process in KiB, from /proc.
  long ResidentKiB() const;

  // Runs the program to its end (for arguments that make it fail at once): exit code and stderr.
  static std::pair<int, std::string> RunToEnd(std::vector<std::string> args);

 private:
  pid_t m_Pid = -1;
  int m_Port = 0;
  std::string m_StderrPath;
};

// The paths of the program, the test plugin and the hog client (testing/hog_client.cc), from the build.
std::string AppServerProgram();
std::string TestPlugin();
std::string HogProgram();

}  // namespace dadaz::appserver::testing

#endif  // DADAZ_APPSERVER_TESTING_SERVER_PROCESS_H_
