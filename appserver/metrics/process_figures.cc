/*
 * Reads the memory, CPU, descriptor and start-time figures of the running process from /proc and
 * system calls, and writes them as metric families. ReadProcessFigures overwrites the initial -1
 * of a figure only once its source could be read, and WriteProcessFigures skips negative values,
 * so one unreadable source does not cost the others. EstablishedConnections stands apart from both
 * and counts sockets among the process's own descriptors.
 */
#include "appserver/metrics/process_figures.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace dadaz::appserver::metrics {

namespace {

// The boot time in seconds since 1970, from the btime line of /proc/stat; -1 when there is none.
double BootTime() {
  std::ifstream in("/proc/stat");
  std::string key;
  double value = 0;
  while (in >> key) {
    if (key == "btime" && in >> value) return value;
    // Drops the rest of the line, so that the next word read is again the key of a line.
    in.ignore(1 << 20, '\n');
  }
  return -1;
}

// The local port of socket fd when it is a connected TCP socket; -1 otherwise.
int ConnectedPort(int fd) {
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return -1;
  // Stays -1 for other families, such as Unix sockets.
  int port = -1;
  if (local.ss_family == AF_INET) port = ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port);
  if (local.ss_family == AF_INET6) port = ntohs(reinterpret_cast<sockaddr_in6*>(&local)->sin6_port);
  if (port < 0) return -1;
  sockaddr_storage peer{};
  length = sizeof peer;
  // A listening socket has a local port but no peer, so getpeername fails and the listener is not
  // counted as a connection.
  return ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 ? port : -1;
}

}  // namespace

ProcessFigures ReadProcessFigures() {
  ProcessFigures p;
  const double page = static_cast<double>(::sysconf(_SC_PAGESIZE));
  const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
  if (std::ifstream statm("/proc/self/statm"); statm) {
    double size = 0, resident = 0;
    // statm counts in pages: 2000 resident pages of 4096 bytes give 8192000 bytes.
    if (statm >> size >> resident) {
      p.VirtualBytes = size * page;
      p.ResidentBytes = resident * page;
    }
  }
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    long n = 0;
    while (const dirent* e = ::readdir(dir)) {
      if (e->d_name[0] != '.') ++n;
    }
    ::closedir(dir);
    p.OpenDescriptors = static_cast<double>(n - 1);  // less the one reading the folder
  }
  rlimit limit{};
  // Without a limit there is no number to show, so the figure stays -1 and is left out.
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    p.MaxDescriptors = static_cast<double>(limit.rlim_cur);
  }
  if (std::ifstream stat("/proc/self/stat"); stat) {
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name may hold blanks and parentheses: the fields start after the last ')'.
    const size_t close = text.rfind(')');
    if (close != std::string::npos) {
      // Skips the ')' and the blank after it: in "42 (a b) S 1" the last ')' is at 7, so reading
      // starts at 9 with S, field 3.
      std::istringstream fields(text.substr(close + 2));
      std::string field;
      double utime = 0, stime = 0, start = 0;
      // Fields 3.. of stat(5): utime is 14, stime 15, starttime 22.
      for (int i = 3; i <= 22 && fields >> field; ++i) {
        if (i == 14) utime = std::stod(field);
        if (i == 15) stime = std::stod(field);
        if (i == 22) start = std::stod(field);
      }
      // Both times are in clock ticks: 250 + 50 ticks at 100 a second make 3 s.
      p.CpuSeconds = (utime + stime) / ticks;
      const double boot = BootTime();
      // starttime counts ticks since boot: boot 1700000000 and 12345 ticks at 100 a second give
      // 1700000123.45.
      if (boot >= 0) p.StartTimeSeconds = boot + start / ticks;
    }
  }
  return p;
}

void WriteProcessFigures(Exposition& out, const ProcessFigures& p) {
  auto one = [&out](const char* name, const char* help, const char* type, double value) {
    if (value < 0) return;
    out.Family(name, help, type);
    out.Sample(name, {}, value);
  };
  one("process_cpu_seconds_total", "User and system CPU time spent in seconds.", "counter", p.CpuSeconds);
  one("process_resident_memory_bytes", "Resident memory size in bytes.", "gauge", p.ResidentBytes);
  one("process_virtual_memory_bytes", "Virtual memory size in bytes.", "gauge", p.VirtualBytes);
  one("process_open_fds", "Number of open file descriptors.", "gauge", p.OpenDescriptors);
  one("process_max_fds", "Maximum number of open file descriptors.", "gauge", p.MaxDescriptors);
  one("process_start_time_seconds", "Start time of the process since unix epoch in seconds.", "gauge",
      p.StartTimeSeconds);
}

long EstablishedConnections(int port) {
  // The process's own descriptors, not the machine's socket table: reading /proc/net/tcp costs
  // the kernel a walk of every socket of the namespace, milliseconds on a busy machine.
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  long n = 0;
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    const int fd = std::atoi(e->d_name);
    // The folder's own descriptor is open during the walk and is passed over.
    if (fd != ::dirfd(dir) && ConnectedPort(fd) == port) ++n;
  }
  ::closedir(dir);
  return n;
}

}  // namespace dadaz::appserver::metrics
