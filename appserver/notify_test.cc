// Under systemd (Type=notify) the host reports READY=1 once it listens and STOPPING=1 when a
// signal starts its shutdown, on the datagram socket named by NOTIFY_SOCKET.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>

#include "appserver/testing/server_process.h"
#include "dadaz/testing/temp_dir.h"

namespace dadaz::appserver {
namespace {

using testing::ServerProcess;

// The next datagram on fd, "" when none arrives within the timeout.
std::string NextMessage(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) != 1) return "";
  char buffer[4096];
  const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
}

TEST(AppServerNotify, TellsSystemdWhenItListensAndWhenItStops) {
  dadaz::testing::TempDir dir("dadaz-notify");
  const std::string path = dir.Path() + "/notify";
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  path.copy(address.sun_path, path.size());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  setenv("NOTIFY_SOCKET", path.c_str(), 1);
  {
    ServerProcess host({"--listen", "127.0.0.1:0"});
    unsetenv("NOTIFY_SOCKET");
    const std::string ready = NextMessage(fd, 60000);
    EXPECT_NE(ready.find("READY=1"), std::string::npos) << ready;
    EXPECT_NE(ready.find("STATUS=listening on " + host.Address()), std::string::npos) << ready;
    EXPECT_EQ(host.Stop(SIGTERM, std::chrono::seconds(60)), 0);
    const std::string stopping = NextMessage(fd, 60000);
    EXPECT_NE(stopping.find("STOPPING=1"), std::string::npos) << stopping;
  }
  unsetenv("NOTIFY_SOCKET");
  close(fd);
}

}  // namespace
}  // namespace dadaz::appserver
