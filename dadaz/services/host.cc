#include "dadaz/services/host.h"

#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "dadaz/services/error_log.h"
#include "dadaz/services/registry_file.h"

namespace dadaz {

namespace {

// Host names longer than this are cut, as the platform's computer-name buffer holds 63 bytes.
constexpr size_t kMaxComputerName = 63;

// The text on one line: CR LF, CR and LF each become one blank.
String OneLine(const String& text) {
  String out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r' || text[i] == u'\n') {
      if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      out.push_back(u' ');
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace

Host::~Host() = default;

int32_t Host::ShowMessage(const String& text, int32_t /*style*/, const String& title) {
  // One write per message, so messages of concurrent threads do not interleave.
  std::string line = title.empty() ? std::string() : ToUtf8(OneLine(title)) + ": ";
  line += ToUtf8(OneLine(text));
  line += '\n';
  std::string_view rest = line;
  while (!rest.empty()) {
    ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    rest.remove_prefix(static_cast<size_t>(n));
  }
  return 1;
}

void Host::SetMousePointer(int16_t /*pointer*/) {}

bool Host::NewGuid(std::array<uint8_t, 16>& guid) {
  std::array<uint8_t, 16> bytes{};
  size_t filled = 0;
  while (filled < bytes.size()) {
    ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // guid is left unchanged
    filled += static_cast<size_t>(n);
  }
  // Memory order: Data1 (bytes 0-3), Data2 (4-5) and Data3 (6-7) are little-endian, so the
  // version sits in the high nibble of byte 7; the variant 10 in the high bits of byte 8.
  bytes[7] = static_cast<uint8_t>((bytes[7] & 0x0F) | 0x40);
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
  guid = bytes;
  return true;
}

std::optional<std::string> Host::ComputerName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return std::nullopt;
  std::string result(name);  // the last byte stays 0 even when the name was cut
  if (result.size() > kMaxComputerName) result.resize(kMaxComputerName);
  return result;
}

std::string Host::SystemMessageText(int32_t /*number*/) { return std::string(); }

std::optional<std::vector<uint8_t>> Host::ReadRegistryValue(uint32_t root, const String& subKey,
                                                            const String& valueName) {
  // Read fresh on every call: the file is small and the user may edit it while a program runs.
  if (root == 0) return std::nullopt;
  auto path = RegistryFilePath();
  if (!path) return std::nullopt;
  return RegistryFile::Load(*path).Value(root, subKey, valueName);
}

void Host::WriteErrorLog(const LogRecord& record) { AppendErrorLog(record); }

// The process-wide host. SetHost swaps a shared_ptr under a mutex and bumps a generation counter.
// Each thread keeps its own shared_ptr to the host it last saw and refreshes it only when the
// generation changed, so CurrentHost takes no lock on the usual path, and a host replaced on one
// thread stays alive on every other thread that still holds it. The reference CurrentHost returns
// stays valid on the calling thread until that thread has called CurrentHost twice after the host
// was replaced: one host call nested in another (a host member that calls CurrentHost) is safe.
namespace {

std::shared_ptr<Host> DefaultHost() {
  static const std::shared_ptr<Host> host = std::make_shared<Host>();
  return host;
}

struct HostState {
  std::mutex mutex;
  std::shared_ptr<Host> host = DefaultHost();  // never null
  std::atomic<uint64_t> generation{0};
};

HostState& State() {
  static HostState state;
  return state;
}

}  // namespace

void SetHost(std::shared_ptr<Host> host) {
  if (!host) host = DefaultHost();
  HostState& state = State();
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    state.host.swap(host);
    state.generation.fetch_add(1, std::memory_order_release);
  }
  // host now holds the replaced one; it is released here, outside the lock, so its destructor
  // may use CurrentHost.
}

Host& CurrentHost() {
  struct Held {
    uint64_t generation = 0;
    std::shared_ptr<Host> host;
    std::shared_ptr<Host> previous;  // keeps a host alive across one nested refresh
  };
  thread_local Held held;
  HostState& state = State();
  if (!held.host || held.generation != state.generation.load(std::memory_order_acquire)) {
    std::shared_ptr<Host> current;
    uint64_t generation;
    {
      std::lock_guard<std::mutex> lock(state.mutex);
      current = state.host;
      generation = state.generation.load(std::memory_order_relaxed);
    }
    // The host dropped here is released after held is consistent again and outside the lock,
    // so its destructor may use SetHost or CurrentHost.
    std::shared_ptr<Host> dropped = std::move(held.previous);
    held.previous = std::move(held.host);
    held.host = std::move(current);
    held.generation = generation;
    Host& host = *held.host;
    dropped.reset();
    return host;
  }
  return *held.host;
}

}  // namespace dadaz
