// The settings file of dadaz-appserver: read through the same option table as the command line,
// the command line winning, the last of a repeated setting winning, and --check-config.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "appserver/testing/server_process.h"
#include "dadaz/testing/run_process.h"
#include "dadaz/testing/temp_dir.h"

namespace dadaz::appserver {
namespace {

using dadaz::testing::ProcessResult;
using dadaz::testing::RunProcess;
using dadaz::testing::TempDir;
using testing::AppServerProgram;

// Runs the real server program on settings files written to a directory of the test's own, and
// judges it by its exit code and output.
class ConfigFileTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = m_Dir.Path() + "/" + name;
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the program reads it. An existing file of that name is replaced, so the cases
    // below can share one.
    std::ofstream(path) << text;
    return path;
  }
  ProcessResult Run(const std::vector<std::string>& args) {
    return RunProcess(AppServerProgram(), args, "", m_Dir.Path(), {}, std::chrono::seconds(60));
  }

  TempDir m_Dir{"dadaz-config"};
};

// The file repeats two names to show two rules: lease is a single value, so 9 replaces 5, while
// plugin is a list and keeps both entries, even equal ones. The second case then puts the command
// line over the file: lease 9 gives way to 7 and max-objects 100 to 200, while listen, not given
// there, still comes from the file.
TEST_F(ConfigFileTest, CheckConfigShowsTheEffectiveSettings) {
  const std::string plugin = Write("plugin.so", "");  // readable is all the check asks
  const std::string file = Write("appserver.conf",
                                 "# the host of the test\n"
                                 "listen = 127.0.0.1:0\n"
                                 "lease = 5\n"
                                 "lease = 9\n"
                                 "max-objects = 100\n"
                                 "plugin = " +
                                     plugin +
                                     "\n"
                                     "plugin = " +
                                     plugin + "\n");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> shows;
  };
  const Case cases[] = {
      {"file",
       {},
       {"listen=\"127.0.0.1:0\"", "lease=9", "max-objects=100", "plugin=[\"" + plugin + "\", \"" + plugin + "\"]"}},
      {"command line wins",
       {"--lease", "7", "--max-objects=200"},
       {"lease=7", "max-objects=200", "listen=\"127.0.0.1:0\""}},
      {"repeated on the command line", {"--lease", "1", "--lease", "2"}, {"lease=2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"--config", file, "--check-config"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProcessResult r = Run(args);
    EXPECT_EQ(r.Exit, 0) << r.Err;
    // The added line end stops a value from passing for a longer one: "lease=7" does not match
    // "lease=70".
    for (const std::string& line : c.shows)
      EXPECT_NE(r.Out.find(line + "\n"), std::string::npos) << line << "\n" << r.Out;
    // One log line (its time first), and nothing else on standard error.
    EXPECT_EQ(r.Err.substr(r.Err.find(' ') + 1), "INFO dadaz-appserver: the settings are valid\n") << r.Err;
  }
}

// The last two cases hold settings that parse, so their text comes from CheckConfig itself. The
// missing file at the end is judged by its exit code alone.
TEST_F(ConfigFileTest, BadSettingsExitTwoAndSayWhy) {
  struct Case {
    const char* name;
    std::string text;
    std::string says;
  };
  const Case cases[] = {
      {"unknown name", "listen = 127.0.0.1:0\nlistne = 1\n", "unknown setting 'listne' in the settings file"},
      {"not a number", "lease = soon\n", "--lease: 'soon' is not a number"},
      {"not an address", "listen = nonsense\n", "'nonsense' is not an address"},
      {"missing plugin", "plugin = /nonexistent/lib.so\n", "plugin /nonexistent/lib.so cannot be read"},
      {"plain beyond loopback", "listen = 0.0.0.0:0\n", "beyond loopback without TLS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult r = Run({"--config", Write("bad.conf", c.text), "--check-config"});
    EXPECT_EQ(r.Exit, 2) << r.Err;
    EXPECT_NE(r.Err.find(c.says), std::string::npos) << r.Err;
  }
  const ProcessResult missing = Run({"--config", m_Dir.Path() + "/none.conf", "--check-config"});
  EXPECT_EQ(missing.Exit, 2) << "a settings file that is named must exist";
}

// Without --check-config the program goes on to serve, so it runs in the background. Port 0 avoids
// a clash with another host, and since the kernel then picks the port, the awaited text stops at
// the colon.
TEST_F(ConfigFileTest, TheHostStartsWithTheSettingsOfTheFile) {
  const std::string file = Write("appserver.conf", "listen = 127.0.0.1:0\n");
  dadaz::testing::BackgroundProcess host(AppServerProgram(), {"--config", file}, m_Dir.Path(), {});
  EXPECT_NE(host.WaitForLine("listening on 127.0.0.1:", std::chrono::seconds(60)), "");
}

}  // namespace
}  // namespace dadaz::appserver
