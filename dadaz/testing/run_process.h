#ifndef DADAZ_TESTING_RUN_PROCESS_H_
#define DADAZ_TESTING_RUN_PROCESS_H_

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace dadaz::testing {

struct ProcessResult {
  int Exit = -1;  // the exit status; -1 when the process was killed or could not start
  std::string Out;
  std::string Err;
  bool TimedOut = false;
};

// Runs program with args in the folder cwd, with standard input fed from input and closed, the
// environment variables env ("NAME=value") added to this process's own, and the outputs captured.
// A process still running after timeout is killed.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                         const std::string& cwd, const std::vector<std::string>& env,
                         std::chrono::seconds timeout = std::chrono::seconds(120));

// Runs program on a new pseudo-terminal, as a person at a terminal would: waits for each prompt in
// turn to appear in the terminal's output and types its answer with a line end. Out holds all the
// terminal showed (the outputs and the echo of what was typed).
ProcessResult RunInTerminal(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                            const std::vector<std::string>& env,
                            const std::vector<std::pair<std::string, std::string>>& dialogue,
                            std::chrono::seconds timeout = std::chrono::seconds(60));

// A process running in the background, killed and reaped with the object.
class BackgroundProcess {
 public:
  BackgroundProcess(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                    const std::vector<std::string>& env);
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;
  // Waits until the process has written a line holding marker to standard output and returns that
  // line; "" when it ended or timeout passed first.
  std::string WaitForLine(const std::string& marker, std::chrono::seconds timeout);
  bool Running();
  // Sends signal to the process; false when it has ended.
  bool Signal(int signal);

 private:
  int m_Pid = -1;
  int m_Out = -1;
  std::string m_Buffer;
};

}  // namespace dadaz::testing

#endif  // DADAZ_TESTING_RUN_PROCESS_H_
