#include "dadaz/services/host.h"

#include <mutex>

namespace dadaz {

Host::~Host() = default;

int32_t Host::ShowMessage(const String&, int32_t, const String&) { return 1; }
void Host::SetMousePointer(int16_t) {}
bool Host::NewGuid(std::array<uint8_t, 16>&) { return false; }
std::optional<std::string> Host::ComputerName() { return std::nullopt; }
std::string Host::SystemMessageText(int32_t) { return std::string(); }
std::optional<std::vector<uint8_t>> Host::ReadRegistryValue(uint32_t, const String&, const String&) {
  return std::nullopt;
}
void Host::WriteErrorLog(const LogRecord&) {}

namespace {
std::mutex g_HostMutex;
std::shared_ptr<Host>& HostSlot() {
  static std::shared_ptr<Host> slot = std::make_shared<Host>();
  return slot;
}
}  // namespace

void SetHost(std::shared_ptr<Host> host) {
  if (!host) host = std::make_shared<Host>();
  std::lock_guard<std::mutex> lock(g_HostMutex);
  HostSlot() = std::move(host);
}

Host& CurrentHost() {
  thread_local std::shared_ptr<Host> held;
  std::lock_guard<std::mutex> lock(g_HostMutex);
  held = HostSlot();
  return *held;
}

}  // namespace dadaz
