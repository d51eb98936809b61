// Wrong passwords from several host processes at once on one database: the back-off holds across
// processes, so the whole burst checks no more passwords than it allows.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "private_server/password.h"
#include "private_server/store.h"
#include "private_server/store_backends.h"

#ifndef DADAZ_LOGON_BURST_PROBE
#error "DADAZ_LOGON_BURST_PROBE names the burst program"
#endif

namespace dadaz::private_server {
namespace {

// A child process whose standard input is held open until Go, and whose output is collected.
struct Child {
  pid_t Pid = -1;
  int In = -1;
  int Out = -1;
  std::string Output;
};

Child Spawn(const std::vector<std::string>& args) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return {};
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  return Child{pid, in[1], out[0], {}};
}

// Collects every child's output until all have ended or the deadline passes; children still
// running then are killed. Every child is reaped either way.
void Finish(std::vector<Child>& children, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::vector<pollfd> fds;
    for (Child& c : children) {
      if (c.Out >= 0) fds.push_back({c.Out, POLLIN, 0});
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (fds.empty() || left.count() <= 0) break;
    if (poll(fds.data(), fds.size(), static_cast<int>(left.count())) <= 0) continue;
    for (Child& c : children) {
      if (c.Out < 0) continue;
      pollfd p{c.Out, POLLIN, 0};
      if (poll(&p, 1, 0) <= 0) continue;
      char buffer[256];
      const ssize_t n = read(c.Out, buffer, sizeof buffer);
      if (n > 0) {
        c.Output.append(buffer, static_cast<size_t>(n));
      } else {
        close(c.Out);
        c.Out = -1;
      }
    }
  }
  for (Child& c : children) {
    if (c.Out >= 0) {
      ADD_FAILURE() << "burst process " << c.Pid << " did not finish in time";
      kill(c.Pid, SIGKILL);
      close(c.Out);
    }
    if (c.In >= 0) close(c.In);
    int status = 0;
    waitpid(c.Pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "burst process " << c.Pid << " status " << status;
  }
}

class LogonBurstTest : public ::testing::TestWithParam<BackendRef> {};

TEST_P(LogonBurstTest, ParallelHostsCheckNoMorePasswordsThanTheBackOffAllows) {
  ScratchDir scratch;
  const std::string location = GetParam()->NewDatabase(scratch.Path());
  if (location.empty()) GTEST_SKIP() << "this back end is not available here";
  {
    // A hash of some cost, so that the checks of parallel attempts overlap in time.
    const PasswordLimits slow{2, size_t{16} << 20};
    OpenStore(location, StoreUse::Create)->AddUser("alice", "Alice", HashPassword("wonder", slow), false);
  }
  constexpr int kProcesses = 8;
  constexpr int kAttempts = 6;  // per process
  constexpr int kThreads = 3;   // per process
  std::vector<Child> children;
  for (int i = 0; i < kProcesses; ++i) {
    children.push_back(Spawn({DADAZ_LOGON_BURST_PROBE, location, "ALICE", std::to_string(kAttempts),
                              std::to_string(kThreads)}));
    ASSERT_GT(children.back().Pid, 0);
  }
  // All registered and waiting: closing their input starts them together.
  for (Child& c : children) {
    close(c.In);
    c.In = -1;
  }
  Finish(children, std::chrono::seconds(120));

  int checks = 0, refused = 0, busy = 0, other = 0;
  for (const Child& c : children) {
    int k = 0, r = 0, b = 0, o = 0;
    ASSERT_EQ(std::sscanf(c.Output.c_str(), "checks=%d refused=%d busy=%d other=%d", &k, &r, &b, &o), 4) << c.Output;
    checks += k;
    refused += r;
    busy += b;
    other += o;
  }
  // Three free failures, then an hour's wait: three checks in all, whatever the parallelism.
  EXPECT_EQ(checks, 3);
  EXPECT_EQ(refused, kProcesses * kAttempts - checks - busy);
  EXPECT_EQ(other, 0) << "no storage errors under load";
  EXPECT_EQ(OpenStore(location, StoreUse::Serve)->FailuresOf("alice", 0, 1e18).Count, 3)
      << "a refused attempt counts nothing";
  GetParam()->DropDatabase(location);
}

INSTANTIATE_TEST_SUITE_P(Backends, LogonBurstTest, ::testing::ValuesIn(StoreBackendsUnderTest()), BackendName);

}  // namespace
}  // namespace dadaz::private_server
