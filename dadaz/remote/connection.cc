#include "dadaz/remote/connection.h"

#include <grpcpp/security/credentials.h>

#include <array>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "dadaz/remote/remote_errors.h"
#include "dadaz/remote/wire_codec.h"
#include "dadaz/services/guid_text.h"
#include "dadaz/services/host.h"
#include "dadaz/services/shared_services.h"

namespace dadaz::remote {

namespace {

constexpr std::u16string_view kSource = u"DADAz.Remote";

constexpr int kStreamWindowBytes = 16 * 1024 * 1024;

String Text(const std::string& utf8) { return FromUtf8(utf8); }

String Decimal(int64_t n) {
  const std::string s = std::to_string(n);
  return String(s.begin(), s.end());
}

std::string CaFile() {
  const char* path = std::getenv("DADAZ_TLS_CA_FILE");
  return path != nullptr ? std::string(path) : std::string();
}

std::shared_ptr<grpc::ChannelCredentials> Credentials(const Endpoint& endpoint, const std::string& caFile) {
  if (!endpoint.Tls) return grpc::InsecureChannelCredentials();
  grpc::SslCredentialsOptions ssl;
  if (!caFile.empty()) {
    std::ifstream in(caFile, std::ios::binary);
    if (!in) {
      throw ErrorInfo(ErrRemoteTransport, String(kSource),
                      u"cannot read the CA file " + Text(caFile) + u" (DADAZ_TLS_CA_FILE) for " + endpoint.Text);
    }
    std::ostringstream pem;
    pem << in.rdbuf();
    ssl.pem_root_certs = pem.str();
  }
  return grpc::SslCredentials(ssl);
}

std::shared_ptr<grpc::Channel> NewChannel(const Endpoint& endpoint, const std::string& caFile) {
  grpc::ChannelArguments args;
  args.SetMaxReceiveMessageSize(kClientMaxMessageBytes);
  args.SetMaxSendMessageSize(kClientMaxMessageBytes);
  // Never send a call twice, not even transparently: server calls are not idempotent.
  args.SetInt(GRPC_ARG_ENABLE_RETRIES, 0);
  // A connection of this channel's own, so that a fresh channel really dials anew.
  args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
  // Notice a host that vanished while a call without deadline waits for it.
  args.SetInt(GRPC_ARG_KEEPALIVE_TIME_MS, 30000);
  args.SetInt(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, 10000);
  args.SetInt(GRPC_ARG_HTTP2_MAX_PINGS_WITHOUT_DATA, 0);
  // A block of rows arrives in one round trip: the window a stream starts with covers the
  // bandwidth-delay product of a fast link with a long round trip (1 Gbit/s x 100 ms), so the
  // host never waits for a window update in the middle of an answer. It is a permission, not a
  // buffer: memory is taken only as bytes arrive, within the message size bound.
  args.SetInt(GRPC_ARG_HTTP2_STREAM_LOOKAHEAD_BYTES, kStreamWindowBytes);
  args.SetInt(GRPC_ARG_INITIAL_RECONNECT_BACKOFF_MS, 250);
  args.SetInt(GRPC_ARG_MAX_RECONNECT_BACKOFF_MS, 5000);
  // A channel without calls for the idle while closes its connection; the next call reopens it.
  if (IdleMs() > 0) args.SetInt(GRPC_ARG_CLIENT_IDLE_TIMEOUT_MS, IdleMs());
  return grpc::CreateCustomChannel(endpoint.Target, Credentials(endpoint, caFile), args);
}

// The channels in use, by host and CA file. An entry holds its connection while objects use it
// and for the idle while after its last call; after that, the next look-up drops it. This is the
// one process-wide table of the transport, as gRPC channels are meant to be shared by everything
// that talks to one host.
struct ChannelTable {
  struct Entry {
    std::weak_ptr<Connection> use;
    std::shared_ptr<Connection> kept;  // empty when no idle while is set
  };
  std::mutex mutex;
  std::map<std::string, Entry> connections;
};

ChannelTable& Channels() {
  static ChannelTable* table = new ChannelTable;  // never destroyed: objects may outlive statics
  return *table;
}

// Whether an UNAVAILABLE call failed before any connection to the host was open, so that it
// cannot have reached the server: gRPC reports a refused, unresolvable or unreachable address
// this way, and never sends a call on a connection it could not open. A stream reset with
// REFUSED_STREAM (HTTP/2 error 7, "Received RST_STREAM with error code 7") is not counted among
// them: a balancer in the path sends that reset for every stream it has not yet answered, also
// one it had already forwarded to a host that then failed, so the call may have run.
bool NeverConnected(const grpc::Status& status) {
  std::string text = status.error_message();
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* sign : {"failed to connect", "connection refused", "dns resolution failed", "name resolution",
                           "no route to host", "network is unreachable", "connections to all backends failing"}) {
    if (text.find(sign) != std::string::npos) return true;
  }
  return false;
}

constexpr char kSessionHeader[] = "dadaz-session";

// text as a header value, when it is one: 1 to 128 printable ASCII characters.
std::optional<std::string> HeaderValue(const String& text) {
  if (text.empty() || text.size() > 128) return std::nullopt;
  std::string value;
  value.reserve(text.size());
  for (char16_t c : text) {
    if (c < 0x21 || c > 0x7E) return std::nullopt;
    value.push_back(static_cast<char>(c));
  }
  return value;
}

}  // namespace

int32_t IdleMs() {
  static const int32_t value = [] {
    const char* text = std::getenv("DADAZ_REMOTE_IDLE_MS");
    if (text == nullptr || *text == '\0') return kDefaultIdleMs;
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || n < 0 || n > INT32_MAX) return kDefaultIdleMs;
    return static_cast<int32_t>(n);
  }();
  return value;
}

int32_t DefaultTimeoutMs() {
  static const int32_t value = [] {
    const char* text = std::getenv("DADAZ_REMOTE_TIMEOUT_MS");
    if (text == nullptr) return 0;
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || n < 0 || n > INT32_MAX) return 0;
    return static_cast<int32_t>(n);
  }();
  return value;
}

Connection::Connection(Endpoint endpoint, std::shared_ptr<grpc::Channel> channel)
    : m_Endpoint(std::move(endpoint)), m_Channel(std::move(channel)), m_Stub(wire::ObjectHost::NewStub(m_Channel)) {
  Touch();
}

namespace {

std::string TableKey(const Endpoint& endpoint, const std::string& caFile) {
  return (endpoint.Tls ? "s|" : "p|") + endpoint.Target + "|" + caFile;
}

}  // namespace

std::shared_ptr<Connection> Connection::Renew() const {
  const std::string caFile = m_Endpoint.Tls ? CaFile() : std::string();
  auto fresh = std::make_shared<Connection>(m_Endpoint, NewChannel(m_Endpoint, caFile));
  ChannelTable& table = Channels();
  std::lock_guard lock(table.mutex);
  table.connections[TableKey(m_Endpoint, caFile)] = ChannelTable::Entry{fresh, IdleMs() > 0 ? fresh : nullptr};
  return fresh;
}

std::shared_ptr<Connection> Connection::Open(const String& hostString) {
  Endpoint endpoint = ParseHostString(hostString);
  const std::string caFile = endpoint.Tls ? CaFile() : std::string();
  const std::string key = TableKey(endpoint, caFile);
  ChannelTable& table = Channels();
  std::lock_guard lock(table.mutex);
  const auto now = std::chrono::steady_clock::now();
  // Drop the entries that no object uses and that have been idle for the idle while.
  for (auto e = table.connections.begin(); e != table.connections.end();) {
    ChannelTable::Entry& entry = e->second;
    if (entry.kept && entry.kept.use_count() == 1 &&
        now - entry.kept->LastUse() >= std::chrono::milliseconds(IdleMs())) {
      entry.kept.reset();
    }
    e = entry.use.expired() ? table.connections.erase(e) : std::next(e);
  }
  auto it = table.connections.find(key);
  if (it != table.connections.end()) {
    if (std::shared_ptr<Connection> existing = it->second.use.lock()) {
      const grpc_connectivity_state state = existing->m_Channel->GetState(false);
      if (state != GRPC_CHANNEL_TRANSIENT_FAILURE && state != GRPC_CHANNEL_SHUTDOWN) {
        existing->Touch();
        return existing;
      }
    }
  }
  auto connection = std::make_shared<Connection>(endpoint, NewChannel(endpoint, caFile));
  table.connections[key] = ChannelTable::Entry{connection, IdleMs() > 0 ? connection : nullptr};
  return connection;
}

namespace {

// A release waits at most this long for the host; the object is gone for the caller either way.
constexpr std::chrono::seconds kReleaseDeadline(5);

// Releases under way in this process, so that its end waits for them (briefly) instead of
// cutting them off.
std::atomic<int> g_ReleasesUnderWay{0};

}  // namespace

struct Connection::QueuedRelease {
  grpc::ClientContext context;
  wire::ReleaseRequest request;
  wire::ReleaseReply reply;
  grpc::Status status;
  std::unique_ptr<grpc::ClientAsyncResponseReader<wire::ReleaseReply>> call;
};

void Connection::AwaitReleasesAtExit() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  std::vector<std::shared_ptr<Connection>> open;
  {
    ChannelTable& table = Channels();
    std::lock_guard lock(table.mutex);
    for (auto& [key, entry] : table.connections) {
      if (std::shared_ptr<Connection> c = entry.use.lock()) open.push_back(std::move(c));
    }
  }
  // Queued answers are read only while someone waits for them: collect them here.
  const auto wallUntil = std::chrono::system_clock::now() + std::chrono::seconds(2);
  for (const auto& c : open) c->CollectReleases(wallUntil);
  while (g_ReleasesUnderWay.load() > 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

Connection::~Connection() {
  // Every queued release has its deadline, so this ends within it.
  m_ReleaseQueue.Shutdown();
  void* tag = nullptr;
  bool ok = false;
  while (m_ReleaseQueue.Next(&tag, &ok)) {
    delete static_cast<QueuedRelease*>(tag);
    m_Queued.fetch_sub(1);
    g_ReleasesUnderWay.fetch_sub(1);
  }
}

void Connection::CollectReleases(std::chrono::system_clock::time_point until) {
  while (m_Queued.load() > 0) {
    void* tag = nullptr;
    bool ok = false;
    if (m_ReleaseQueue.AsyncNext(&tag, &ok, until) != grpc::CompletionQueue::GOT_EVENT) return;
    delete static_cast<QueuedRelease*>(tag);
    m_Queued.fetch_sub(1);
    g_ReleasesUnderWay.fetch_sub(1);
  }
}

void Connection::CollectLater(std::weak_ptr<Connection> connection) {
  // One thread of the process, asleep outside gRPC while calls collect the answers themselves, so
  // it never competes with a waiting call for the connection's events.
  struct Collector {
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<std::weak_ptr<Connection>> due;
  };
  static Collector* collector = [] {
    auto* c = new Collector;  // never destroyed: the thread runs until the process ends
    std::thread([c] {
      constexpr auto kQuiet = std::chrono::milliseconds(100);
      std::unique_lock lock(c->mutex);
      for (;;) {
        c->wake.wait(lock, [c] { return !c->due.empty(); });
        lock.unlock();
        std::this_thread::sleep_for(kQuiet);
        lock.lock();
        std::vector<std::weak_ptr<Connection>> now;
        now.swap(c->due);
        lock.unlock();
        for (const auto& weak : now) {
          std::shared_ptr<Connection> connection = weak.lock();
          if (!connection) continue;
          connection->CollectReleases(std::chrono::system_clock::now() + kQuiet);
          if (connection->m_Queued.load() > 0) {
            std::lock_guard again(c->mutex);
            c->due.push_back(weak);
          }
        }
        lock.lock();
      }
    }).detach();
    return c;
  }();
  {
    std::lock_guard lock(collector->mutex);
    for (const auto& weak : collector->due) {
      if (!weak.owner_before(connection) && !connection.owner_before(weak)) return;  // already due
    }
    collector->due.push_back(std::move(connection));
  }
  collector->wake.notify_one();
}

void Connection::Release(const wire::ObjectHandle& handle, const CallSettings& settings) {
  static const bool registered = (std::atexit(AwaitReleasesAtExit), true);
  (void)registered;
  const auto cap = std::chrono::system_clock::now() + kReleaseDeadline;
  if (m_Channel->GetState(false) == GRPC_CHANNEL_READY) {
    // The connection is open: the release is written at once, and its answer is collected by a
    // later call of this connection (or its end, or the end of the process).
    auto queued = std::make_unique<QueuedRelease>();
    *queued->request.mutable_handle() = handle;
    Prepare(queued->context, settings);
    if (queued->context.deadline() > cap) queued->context.set_deadline(cap);
    m_Queued.fetch_add(1);
    g_ReleasesUnderWay.fetch_add(1);
    QueuedRelease* q = queued.release();
    q->call = m_Stub->PrepareAsyncRelease(&q->context, q->request, &m_ReleaseQueue);
    q->call->StartCall();
    q->call->Finish(&q->reply, &q->status, q);
    CollectLater(weak_from_this());
    return;
  }
  // Otherwise the connection must be (re)opened, which needs threads that wait on it: gRPC's.
  struct Pending {
    grpc::ClientContext context;
    wire::ReleaseRequest request;
    wire::ReleaseReply reply;
    std::shared_ptr<Connection> keep;  // the channel lives until the answer
  };
  auto pending = std::make_unique<Pending>();
  *pending->request.mutable_handle() = handle;
  Prepare(pending->context, settings);
  if (pending->context.deadline() > cap) pending->context.set_deadline(cap);
  pending->keep = shared_from_this();
  {
    std::lock_guard lock(m_ReleaseMutex);
    ++m_ReleasesUnderWay;
  }
  g_ReleasesUnderWay.fetch_add(1);
  Pending* p = pending.release();
  m_Stub->async()->Release(&p->context, &p->request, &p->reply, [p](grpc::Status) {
    std::shared_ptr<Connection> connection = std::move(p->keep);
    delete p;
    {
      std::lock_guard lock(connection->m_ReleaseMutex);
      if (--connection->m_ReleasesUnderWay == 0) connection->m_ReleasesDone.notify_all();
    }
    g_ReleasesUnderWay.fetch_sub(1);
  });
}

bool Connection::AwaitReleases() {
  const bool queued = m_Queued.load() > 0;
  if (queued) CollectReleases(std::chrono::system_clock::now() + kReleaseDeadline);
  std::unique_lock lock(m_ReleaseMutex);
  if (m_ReleasesUnderWay == 0) return queued;
  m_ReleasesDone.wait_for(lock, kReleaseDeadline, [this] { return m_ReleasesUnderWay == 0; });
  return true;
}

int Connection::ReleasesUnanswered() const {
  std::lock_guard lock(m_ReleaseMutex);
  return m_ReleasesUnderWay + m_Queued.load();
}

void Connection::Touch() {
  m_LastUse.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed);
}

std::chrono::steady_clock::time_point Connection::LastUse() const {
  return std::chrono::steady_clock::time_point(
      std::chrono::steady_clock::duration(m_LastUse.load(std::memory_order_relaxed)));
}

std::string SessionRoutingKey(const String& sessionGuid) {
  if (auto key = HeaderValue(sessionGuid)) return *key;
  const Variant session = SharedServices::Instance().GetSessionValue(DefaultSessionHandle, u"UserGuid");
  if (session.Type() == VarType::String && !session.IsArray()) {
    if (auto key = HeaderValue(session.AsString())) return *key;
  }
  static const std::string process = [] {
    std::array<uint8_t, 16> guid{};
    if (!CurrentHost().NewGuid(guid)) {
      std::random_device random;
      for (uint8_t& b : guid) b = static_cast<uint8_t>(random());
    }
    return ToUtf8(detail::GuidText(guid));
  }();
  return process;
}

void Connection::Prepare(grpc::ClientContext& context, const CallSettings& settings) {
  Touch();
  if (m_Queued.load(std::memory_order_relaxed) > 0) CollectReleases(std::chrono::system_clock::now());
  const int32_t timeout = settings.TimeoutMs > 0 ? settings.TimeoutMs : DefaultTimeoutMs();
  if (timeout > 0) context.set_deadline(std::chrono::system_clock::now() + std::chrono::milliseconds(timeout));
  if (!settings.Session.empty()) context.AddMetadata(kSessionHeader, settings.Session);
  if (!settings.UserGuid.empty()) context.AddMetadata("dadaz-user-guid-bin", EncodeText(settings.UserGuid));
  if (!settings.Client.empty()) context.AddMetadata("dadaz-client-bin", EncodeText(settings.Client));
}

ErrorInfo Connection::Failure(const grpc::Status& status, const String& what, const CallSettings& settings,
                              bool repeated) const {
  const String host = m_Endpoint.Text;
  const String cause = Text(status.error_message());
  const String notRepeated = repeated ? String(u"; it was asked twice, the second time on a new connection")
                                      : String(u"; it may have run on the server and is not repeated");
  switch (status.error_code()) {
    case grpc::StatusCode::DEADLINE_EXCEEDED: {
      const int32_t timeout = settings.TimeoutMs > 0 ? settings.TimeoutMs : DefaultTimeoutMs();
      return ErrorInfo(
          ErrRemoteDeadline, String(kSource),
          what + u" on " + host + u" did not finish within its deadline of " + Decimal(timeout) + u" ms" + notRepeated);
    }
    case grpc::StatusCode::UNAVAILABLE:
      if (NeverConnected(status)) {
        return ErrorInfo(ErrRemoteUnreachable, String(kSource),
                         u"host " + host + u": the server did not accept the connection, so " + what +
                             u" did not reach it (" + cause + u")" + (repeated ? notRepeated : String()));
      }
      return ErrorInfo(ErrRemoteUnreachable, String(kSource),
                       u"host " + host + u": the connection broke during " + what + u": " + cause + notRepeated);
    case grpc::StatusCode::RESOURCE_EXHAUSTED:
      return ErrorInfo(ErrRemoteTooLarge, String(kSource),
                       what + u" on " + host + u" failed: a message is larger than the bound (" + cause + u")");
    case grpc::StatusCode::INVALID_ARGUMENT:
      return ErrorInfo(ErrRemoteBadMessage, String(kSource), what + u" on " + host + u" was refused: " + cause);
    case grpc::StatusCode::UNIMPLEMENTED:
      return ErrorInfo(ErrRemoteTransport, String(kSource),
                       host + u" does not serve remote objects (is it a dadaz-appserver?): " + cause);
    case grpc::StatusCode::CANCELLED:
      return ErrorInfo(ErrRemoteTransport, String(kSource), what + u" on " + host + u" was cancelled: " + cause);
    default:
      return ErrorInfo(ErrRemoteTransport, String(kSource),
                       what + u" on " + host + u" failed in transport: " + cause + u" (gRPC status " +
                           Decimal(static_cast<int>(status.error_code())) + u")" + notRepeated);
  }
}

}  // namespace dadaz::remote
