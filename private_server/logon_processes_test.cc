// The back-off holds across host processes on one database.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "private_server/testing/server_fixture.h"

// POSIX leaves this declaration to the program. It is passed to posix_spawn so that the probes get
// the test's own environment.
extern char** environ;

namespace dadaz::private_server {
namespace {

using LogonProcessesTest = ServerFixture;

// A started probe process with its standard output on a pipe.
struct Probe {
  pid_t Pid = -1;
  int Out = -1;
};

// Starts a probe without waiting for it. When the pipe or the spawn fails, Pid is -1, which Finish
// reports as not ok. The parent's write end is closed here, since the read loop in Finish sees the
// end of the output only when no writer is left.
Probe StartProbe(const std::vector<std::string>& args) {
  int pipeFds[2];
  // Both ends close on exec, so the probe keeps just the copy that dup2 makes as its standard
  // output.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(DADAZ_LOGON_BURST_PROBE));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  Probe probe;
  if (posix_spawn(&probe.Pid, DADAZ_LOGON_BURST_PROBE, &actions, nullptr, argv.data(), environ) != 0) probe.Pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  probe.Out = pipeFds[0];
  return probe;
}

// The probe's output once it ended, and whether it ended well.
std::string Finish(const Probe& probe, bool& ok) {
  std::string out;
  char buffer[256];
  // Reads to the end before waiting for the process: a probe blocked on a full pipe would never
  // exit.
  for (ssize_t n; (n = ::read(probe.Out, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
  ::close(probe.Out);
  int status = 0;
  // The Pid test comes first because waitpid with -1 would wait for any child and could reap
  // another probe. A probe ended by a signal fails WIFEXITED.
  ok = probe.Pid > 0 && ::waitpid(probe.Pid, &status, 0) == probe.Pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return out;
}

TEST_P(LogonProcessesTest, ParallelWrongPasswordsFromSeveralHostsCheckNoMoreThanTheBackOffAllows) {
  constexpr int kProcesses = 4;
  constexpr int kThreads = 16;
  // All probes are started before the first is collected, so that they run side by side.
  std::vector<Probe> probes;
  for (int p = 0; p < kProcesses; ++p) {
    probes.push_back(StartProbe({m_Location, "alice", std::to_string(kThreads), std::to_string(m_Now), "20"}));
  }
  // Which host gets the allowed checks depends on timing, so only the sums over all the probes are
  // compared.
  int checked = 0;
  int answered = 0;
  for (const Probe& probe : probes) {
    bool ok = false;
    const std::string out = Finish(probe, ok);
    ASSERT_TRUE(ok) << out;
    int c = 0;
    int a = 0;
    ASSERT_EQ(std::sscanf(out.c_str(), "checked %d answered %d", &c, &a), 2) << out;
    checked += c;
    answered += a;
  }
  EXPECT_EQ(checked, 3) << "64 attempts at once on 4 hosts; the back-off allows 3";
  EXPECT_EQ(answered, kProcesses * kThreads) << "no attempt failed on the database's locks";
  EXPECT_EQ(Db()->FailuresOf("alice", m_Now, 86400).Count, 3);
}

INSTANTIATE_TEST_SUITE_P(Backends, LogonProcessesTest, ::testing::ValuesIn(StoreBackendsUnderTest()), BackendName);

}  // namespace
}  // namespace dadaz::private_server
