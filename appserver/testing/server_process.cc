/*
 * Starts the server program as a child process, learns its port from its standard output, and
 * signals, measures and reaps it. Spawn and WaitFor carry both uses: the long-lived ServerProcess
 * and the one-shot RunToEnd. Standard error goes to a temporary file rather than a pipe, so it can
 * be read at any time, even after the child has ended, and never blocks the child. m_Pid is
 * positive exactly while a started child has not been reaped through Stop.
 */
#include "appserver/testing/server_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace dadaz::appserver::testing {

namespace {

using Clock = std::chrono::steady_clock;

// mkstemp replaces the X's in pattern itself and creates the file, which reserves the name. Only
// the path is kept: the child opens it anew, and the user of the path unlinks it.
std::string TempPath() {
  const char* dir = std::getenv("TMPDIR");
  std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/dadaz-appserver-stderr-XXXXXX";
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  ::close(fd);
  return pattern;
}

// The environment of the child: this process's, with the sanitizers' quarantine kept small so
// that the child's resident memory says what the program holds.
std::vector<std::string> ChildEnvironment() {
  std::vector<std::string> env;
  std::string asan;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "ASAN_OPTIONS=", 13) == 0) {
      asan = *e + 13;
    } else {
      env.emplace_back(*e);
    }
  }
  // The sanitizer lets a later option override an earlier one, so the quarantine size goes last.
  // An inherited "detect_leaks=0" becomes "detect_leaks=0:quarantine_size_mb=4"; with nothing
  // inherited there is no leading colon.
  env.push_back("ASAN_OPTIONS=" + asan + (asan.empty() ? "" : ":") + "quarantine_size_mb=4");
  return env;
}

pid_t Spawn(const std::vector<std::string>& args, int stdoutFd, const std::string& stderrPath,
            const std::vector<std::string>& prefix = {}) {
  std::vector<std::string> argv = prefix;
  argv.push_back(AppServerProgram());
  argv.insert(argv.end(), args.begin(), args.end());
  // The pointers lead into the strings of argv, so argv must be complete first: a later push_back
  // could move the strings and leave the pointers dangling.
  std::vector<char*> cargv;
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  std::vector<std::string> env = ChildEnvironment();
  std::vector<char*> cenv;
  for (std::string& e : env) cenv.push_back(e.data());
  cenv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (stdoutFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrPath.c_str(), O_WRONLY | O_TRUNC, 0);
  pid_t pid = -1;
  // With a prefix, its first word is looked up on PATH and the pid is that command's. Signals and
  // memory figures concern the server only if the command replaces itself with it, as prlimit
  // does.
  const int rc = prefix.empty() ? posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data())
                                : posix_spawnp(&pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number instead of setting errno.
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  return pid;
}

// Polls every 10 ms and reaps the child when it has ended. A child killed by SIGKILL (9) gives 128
// + 9 = 137. A waitpid error gives nullopt, just as a timeout does.
std::optional<int> WaitFor(pid_t pid, std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (r < 0) return std::nullopt;
    if (Clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

std::string AppServerProgram() { return DADAZ_APPSERVER_PROGRAM; }
std::string TestPlugin() { return DADAZ_TEST_PLUGIN; }
std::string HogProgram() { return DADAZ_TEST_HOG; }

ServerProcess::ServerProcess(std::vector<std::string> args, std::chrono::seconds timeout,
                             std::vector<std::string> prefix)
    : m_StderrPath(TempPath()) {
  int pipeFds[2];
  // Close-on-exec keeps both pipe ends out of the program; the dup2 in Spawn gives it a standard
  // output without that flag. The parent closes its write end below, or read would never report
  // the end of a child that died.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  m_Pid = Spawn(args, pipeFds[1], m_StderrPath, prefix);
  ::close(pipeFds[1]);
  std::string out;
  const auto end = Clock::now() + timeout;
  const std::string marker = "listening on 127.0.0.1:";
  while (m_Port == 0 && Clock::now() < end) {
    pollfd p{pipeFds[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buffer[256];
    const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
    if (n <= 0) break;  // the program ended
    out.append(buffer, static_cast<size_t>(n));
    const size_t at = out.find(marker);
    // Output can arrive in pieces, so the port is read only once its line is complete: "…:50"
    // followed by "051\n" must give 50051, not 50.
    if (at != std::string::npos && out.find('\n', at) != std::string::npos) {
      m_Port = std::atoi(out.c_str() + at + marker.size());
    }
  }
  ::close(pipeFds[0]);
  if (m_Port == 0) {
    Stop(SIGKILL, std::chrono::seconds(10));
    throw std::runtime_error("dadaz-appserver did not start: " + Stderr());
  }
}

ServerProcess::~ServerProcess() {
  // A host that still holds objects drains them for its grace; a second SIGTERM ends that.
  if (m_Pid > 0 && !Stop(SIGTERM, std::chrono::seconds(1)) && !Stop(SIGTERM, std::chrono::seconds(10))) {
    Stop(SIGKILL, std::chrono::seconds(10));
  }
  ::unlink(m_StderrPath.c_str());
}

std::optional<int> ServerProcess::Stop(int signal, std::chrono::milliseconds timeout) {
  // Also protects kill: a pid of -1 would signal every process this one may signal.
  if (m_Pid <= 0) return std::nullopt;
  ::kill(m_Pid, signal);
  auto code = WaitFor(m_Pid, timeout);
  // Once reaped, the pid may be reused by the kernel, so it is forgotten at once.
  if (code) m_Pid = -1;
  return code;
}

std::string ServerProcess::Stderr() const {
  std::ifstream in(m_StderrPath);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

long ServerProcess::ResidentKiB() const {
  std::ifstream status("/proc/" + std::to_string(m_Pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // The 6 skips "VmRSS:"; atol passes over the blanks and stops before the unit. Without such a
    // line, as for a process that has ended, the result is -1.
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

std::pair<int, std::string> ServerProcess::RunToEnd(std::vector<std::string> args) {
  const std::string path = TempPath();
  const pid_t pid = Spawn(args, -1, path);
  auto code = WaitFor(pid, std::chrono::seconds(30));
  if (!code) {
    ::kill(pid, SIGKILL);
    WaitFor(pid, std::chrono::seconds(10));
  }
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  ::unlink(path.c_str());
  // A program killed after 30 seconds reports -1, as code is not set again after the kill.
  return {code.value_or(-1), text.str()};
}

}  // namespace dadaz::appserver::testing
