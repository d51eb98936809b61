#include "appserver/metrics/process_figures.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace dadaz::appserver::metrics {

namespace {

double BootTime() {
  std::ifstream in("/proc/stat");
  std::string key;
  double value = 0;
  while (in >> key) {
    if (key == "btime" && in >> value) return value;
    in.ignore(1 << 20, '\n');
  }
  return -1;
}

// Counts the lines of a /proc/net/tcp table in state ESTABLISHED (01) whose local port is port.
long CountEstablished(const char* path, int port) {
  FILE* f = std::fopen(path, "re");
  if (f == nullptr) return -1;
  char line[512];
  long n = 0;
  bool header = true;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (header) {
      header = false;
      continue;
    }
    // "  sl  local_address rem_address   st ...": "0: 0100007F:BC5C 0100007F:D3A2 01 ..."
    char local[80], remote[80];
    unsigned state = 0;
    if (std::sscanf(line, "%*s %79s %79s %x", local, remote, &state) != 3) continue;
    const char* colon = std::strrchr(local, ':');
    if (colon == nullptr || state != 1) continue;
    if (static_cast<int>(std::strtol(colon + 1, nullptr, 16)) == port) ++n;
  }
  std::fclose(f);
  return n;
}

}  // namespace

ProcessFigures ReadProcessFigures() {
  ProcessFigures p;
  const double page = static_cast<double>(::sysconf(_SC_PAGESIZE));
  const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
  if (std::ifstream statm("/proc/self/statm"); statm) {
    double size = 0, resident = 0;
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
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    p.MaxDescriptors = static_cast<double>(limit.rlim_cur);
  }
  if (std::ifstream stat("/proc/self/stat"); stat) {
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name may hold blanks and parentheses: the fields start after the last ')'.
    const size_t close = text.rfind(')');
    if (close != std::string::npos) {
      std::istringstream fields(text.substr(close + 2));
      std::string field;
      double utime = 0, stime = 0, start = 0;
      // Fields 3.. of stat(5): utime is 14, stime 15, starttime 22.
      for (int i = 3; i <= 22 && fields >> field; ++i) {
        if (i == 14) utime = std::stod(field);
        if (i == 15) stime = std::stod(field);
        if (i == 22) start = std::stod(field);
      }
      p.CpuSeconds = (utime + stime) / ticks;
      const double boot = BootTime();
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
  const long v4 = CountEstablished("/proc/self/net/tcp", port);
  const long v6 = CountEstablished("/proc/self/net/tcp6", port);
  if (v4 < 0 && v6 < 0) return -1;
  return (v4 < 0 ? 0 : v4) + (v6 < 0 ? 0 : v6);
}

}  // namespace dadaz::appserver::metrics
