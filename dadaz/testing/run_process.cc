// Processes for tests: run one to its end with its outputs captured, on a terminal, or in the background.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "dadaz/testing/run_process.h"

namespace dadaz::testing {

namespace {

// This process's environment with env added; a later entry replaces an earlier one of the same
// name (getenv would find the first).
std::vector<std::string> Environment(const std::vector<std::string>& env) {
  std::vector<std::string> environment;
  auto put = [&](const std::string& entry) {
    // The name keeps its '=', so that an entry for PATH does not also erase one for PATHEXT.
    const std::string name = entry.substr(0, entry.find('=') + 1);
    std::erase_if(environment, [&](const std::string& e) { return e.compare(0, name.size(), name) == 0; });
    environment.push_back(entry);
  };
  for (char** e = environ; *e != nullptr; ++e) put(*e);
  for (const std::string& e : env) put(e);
  return environment;
}

// The argument and environment vectors of an exec call, built before fork so that the child only
// calls exec. The vectors point into program and args (which must outlive this) and into the
// environment strings held here.
class ExecVectors {
 public:
  ExecVectors(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env)
      : m_Environment(Environment(env)) {
    // By convention the first argument is the program itself. The casts only satisfy exec's
    // signature; exec does not change the strings.
    m_Argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) m_Argv.push_back(const_cast<char*>(a.c_str()));
    m_Argv.push_back(nullptr);
    for (std::string& e : m_Environment) m_Envp.push_back(e.data());
    m_Envp.push_back(nullptr);
  }
  // A copy would hold pointers into the environment strings of the object it was copied from.
  ExecVectors(const ExecVectors&) = delete;
  ExecVectors& operator=(const ExecVectors&) = delete;

  char** Argv() { return m_Argv.data(); }
  char** Envp() { return m_Envp.data(); }

 private:
  // Must not change once the constructor has run: m_Envp points into these strings.
  std::vector<std::string> m_Environment;
  std::vector<char*> m_Argv;
  std::vector<char*> m_Envp;
};

// Starts program; fills the parent's ends of the pipes that are asked for.
int Spawn(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
          const std::vector<std::string>& env, int* in, int* out, int* err) {
  // -1 marks a pipe that was not asked for, and the closing loop below passes over it. O_CLOEXEC
  // makes exec drop the child's originals, while the dup2 copies stay open. Otherwise the child
  // would hold the write end of its own standard input and never see its end.
  int pin[2] = {-1, -1}, pout[2] = {-1, -1}, perr[2] = {-1, -1};
  if ((in && pipe2(pin, O_CLOEXEC) != 0) || (out && pipe2(pout, O_CLOEXEC) != 0) ||
      (err && pipe2(perr, O_CLOEXEC) != 0)) {
    return -1;
  }
  ExecVectors exec(program, args, env);

  const pid_t pid = fork();
  if (pid == 0) {
    if (in) dup2(pin[0], STDIN_FILENO);
    else {
      // With no input pipe the child reads end of file at once instead of taking the test's own
      // input.
      const int null = open("/dev/null", O_RDONLY);
      dup2(null, STDIN_FILENO);
    }
    if (out) dup2(pout[1], STDOUT_FILENO);
    // When err is not asked for, the child goes on writing to this process's standard error.
    if (err) dup2(perr[1], STDERR_FILENO);
    // Status 127 tells the parent that the folder could not be entered or the program not
    // executed. Since the folder changes first, a relative program path is resolved from cwd.
    if (chdir(cwd.c_str()) != 0) _exit(127);
    // The child leads a group numbered like its pid, so that kill(-pid) also reaches the processes
    // it starts.
    setpgid(0, 0);
    execve(program.c_str(), exec.Argv(), exec.Envp());
    _exit(127);
  }
  if (pid > 0) setpgid(pid, pid);  // also here, so that a kill of the group never misses the child
  // The parent gives up the child's ends. If it kept a write end open, reading the outputs would
  // never reach end of file.
  for (int* p : {pin + 0, pout + 1, perr + 1}) {
    if (*p >= 0) close(*p);
  }
  if (in) *in = pin[1];
  if (out) *out = pout[0];
  if (err) *err = perr[0];
  return pid;
}

}  // namespace

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                         const std::string& cwd, const std::vector<std::string>& env, std::chrono::seconds timeout) {
  ProcessResult result;
  int in = -1, out = -1, err = -1;
  const pid_t pid = Spawn(program, args, cwd, env, &in, &out, &err);
  if (pid < 0) return result;
  size_t written = 0;
  // Nothing to write, so closing now gives the program end of file at once.
  if (input.empty()) {
    close(in);
    in = -1;
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Ends when both outputs reach end of file, not when the program exits, so that text written
  // just before the exit is still collected.
  while (out >= 0 || err >= 0) {
    pollfd fds[3];
    int n = 0;
    if (out >= 0) fds[n++] = {out, POLLIN, 0};
    if (err >= 0) fds[n++] = {err, POLLIN, 0};
    if (in >= 0) fds[n++] = {in, POLLOUT, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.TimedOut = true;
      kill(-pid, SIGKILL);
      break;
    }
    if (poll(fds, static_cast<nfds_t>(n), static_cast<int>(left.count())) < 0) break;
    for (int i = 0; i < n; ++i) {
      // A hang-up sets revents too, so a closed output still gets to the read below, which then
      // returns 0.
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in) {
        const ssize_t w = write(in, input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        // Closing after the last byte is what tells the program that its input is complete.
        if (w < 0 || written == input.size()) {
          close(in);
          in = -1;
        }
        continue;
      }
      char buf[4096];
      const ssize_t r = read(fds[i].fd, buf, sizeof buf);
      // A reference, so that setting it to -1 takes the descriptor out of the next poll and out of
      // the final closing loop.
      int& fd = fds[i].fd == out ? out : err;
      if (r <= 0) {
        close(fd);
        fd = -1;
      } else {
        (fds[i].fd == out ? result.Out : result.Err).append(buf, static_cast<size_t>(r));
      }
    }
  }
  for (int fd : {in, out, err}) {
    if (fd >= 0) close(fd);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Exit keeps its -1 when a signal ended the program.
  if (!result.TimedOut && WIFEXITED(status)) result.Exit = WEXITSTATUS(status);
  return result;
}

ProcessResult RunInTerminal(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                            const std::vector<std::string>& env,
                            const std::vector<std::pair<std::string, std::string>>& dialogue,
                            std::chrono::seconds timeout) {
  ProcessResult result;
  ExecVectors exec(program, args, env);

  int terminal = -1;
  // The child gets the terminal as its standard input, output and error, so error text lands in
  // Out and Err stays empty.
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid < 0) return result;
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(127);
    // Unlike the execve in Spawn, this searches PATH when program has no slash.
    execvpe(program.c_str(), exec.Argv(), exec.Envp());
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  size_t step = 0;
  size_t seen = 0;  // output before this offset has answered its prompt already
  for (;;) {
    if (step < dialogue.size()) {
      // Searching from seen lets the same prompt occur twice in the dialogue. If "Name: " is found
      // at offset 0, seen becomes 6, and a second "Name: " step waits for a new one.
      const size_t at = result.Out.find(dialogue[step].first, seen);
      if (at != std::string::npos) {
        seen = at + dialogue[step].first.size();
        const std::string line = dialogue[step].second + "\n";
        if (write(terminal, line.data(), line.size()) < 0) break;
        ++step;
        // Looks again before reading, as one read may have brought in several prompts.
        continue;
      }
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.TimedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    pollfd fd{terminal, POLLIN, 0};
    // A poll that timed out or was interrupted goes back to the deadline check, which decides
    // whether to give up.
    if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    const ssize_t r = read(terminal, buf, sizeof buf);
    if (r <= 0) break;  // EIO once the program has ended and closed the terminal
    result.Out.append(buf, static_cast<size_t>(r));
  }
  // Closing this end hangs up the terminal, so a program still attached to it gets SIGHUP before
  // the wait.
  close(terminal);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!result.TimedOut && WIFEXITED(status)) result.Exit = WEXITSTATUS(status);
  return result;
}

BackgroundProcess::BackgroundProcess(const std::string& program, const std::vector<std::string>& args,
                                     const std::string& cwd, const std::vector<std::string>& env) {
  // Only standard output is piped. If Spawn fails, m_Pid is -1, and the destructor and Running
  // then leave the process calls out.
  m_Pid = Spawn(program, args, cwd, env, nullptr, &m_Out, nullptr);
}

BackgroundProcess::~BackgroundProcess() {
  if (m_Pid > 0) {
    kill(-m_Pid, SIGTERM);
    int status = 0;
    // A server that does not stop on SIGTERM within five seconds is killed.
    for (int i = 0; i < 50 && waitpid(m_Pid, &status, WNOHANG) == 0; ++i) usleep(100'000);
    // If the loop has already reaped the process, waitpid returns -1 here rather than 0, so only
    // one still running is killed.
    if (waitpid(m_Pid, &status, WNOHANG) == 0) {
      kill(-m_Pid, SIGKILL);
      waitpid(m_Pid, &status, 0);
    }
  }
  if (m_Out >= 0) close(m_Out);
}

bool BackgroundProcess::Running() {
  int status = 0;
  // The call that first notices the exit also reaps the process. Later calls get -1 from waitpid
  // and so still answer false.
  return m_Pid > 0 && waitpid(m_Pid, &status, WNOHANG) == 0;
}

std::string BackgroundProcess::WaitForLine(const std::string& marker, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (m_Out >= 0) {
    // Only complete lines are examined, and those without the marker are dropped for good. From
    // "a\nlist" the line "a" is taken and "list" stays for the next read or call. Lines already
    // buffered are looked at before the deadline, so even a zero timeout can find one.
    for (size_t end; (end = m_Buffer.find('\n')) != std::string::npos;) {
      std::string line = m_Buffer.substr(0, end);
      m_Buffer.erase(0, end + 1);
      if (line.find(marker) != std::string::npos) return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {};
    pollfd fd{m_Out, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) return {};
    char buf[4096];
    const ssize_t r = read(m_Out, buf, sizeof buf);
    if (r <= 0) return {};
    m_Buffer.append(buf, static_cast<size_t>(r));
  }
  return {};
}

bool BackgroundProcess::Signal(int signal) { return m_Pid > 0 && ::kill(m_Pid, signal) == 0; }

}  // namespace dadaz::testing
