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

#include "dadaz/client/guid_text.h"
#include "dadaz/remote/remote_errors.h"
#include "dadaz/remote/wire_codec.h"
#include "dadaz/services/host.h"
#include "dadaz/services/shared_services.h"

namespace dadaz::remote {

namespace {

constexpr std::u16string_view kSource = u"DADAz.Remote";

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
  args.SetInt(GRPC_ARG_INITIAL_RECONNECT_BACKOFF_MS, 250);
  args.SetInt(GRPC_ARG_MAX_RECONNECT_BACKOFF_MS, 5000);
  return grpc::CreateCustomChannel(endpoint.Target, Credentials(endpoint, caFile), args);
}

// The channels in use, by host and CA file. The entries are weak: a channel lives as long as the
// objects that use it. This is the one process-wide table of the transport, as gRPC channels are
// meant to be shared by everything that talks to one host.
struct ChannelTable {
  std::mutex mutex;
  std::map<std::string, std::weak_ptr<Connection>> connections;
};

ChannelTable& Channels() {
  static ChannelTable* table = new ChannelTable;  // never destroyed: objects may outlive statics
  return *table;
}

// Whether an UNAVAILABLE call failed before any connection to the host was open, so that it
// cannot have reached the server: gRPC reports a refused, unresolvable or unreachable address
// this way, and never sends a call on a connection it could not open.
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
    : m_Endpoint(std::move(endpoint)), m_Channel(std::move(channel)), m_Stub(wire::ObjectHost::NewStub(m_Channel)) {}

std::shared_ptr<Connection> Connection::Open(const String& hostString) {
  Endpoint endpoint = ParseHostString(hostString);
  const std::string caFile = endpoint.Tls ? CaFile() : std::string();
  const std::string key = (endpoint.Tls ? "s|" : "p|") + endpoint.Target + "|" + caFile;
  ChannelTable& table = Channels();
  std::lock_guard lock(table.mutex);
  auto it = table.connections.find(key);
  if (it != table.connections.end()) {
    if (auto existing = it->second.lock()) {
      const grpc_connectivity_state state = existing->m_Channel->GetState(false);
      if (state != GRPC_CHANNEL_TRANSIENT_FAILURE && state != GRPC_CHANNEL_SHUTDOWN) return existing;
    }
  }
  auto connection = std::make_shared<Connection>(endpoint, NewChannel(endpoint, caFile));
  table.connections[key] = connection;
  // Drop the entries of channels nobody uses any more.
  for (auto e = table.connections.begin(); e != table.connections.end();) {
    e = e->second.expired() ? table.connections.erase(e) : std::next(e);
  }
  return connection;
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

void Connection::Prepare(grpc::ClientContext& context, const CallSettings& settings) const {
  const int32_t timeout = settings.TimeoutMs > 0 ? settings.TimeoutMs : DefaultTimeoutMs();
  if (timeout > 0) context.set_deadline(std::chrono::system_clock::now() + std::chrono::milliseconds(timeout));
  if (!settings.Session.empty()) context.AddMetadata(kSessionHeader, settings.Session);
  if (!settings.UserGuid.empty()) context.AddMetadata("dadaz-user-guid-bin", EncodeText(settings.UserGuid));
  if (!settings.Client.empty()) context.AddMetadata("dadaz-client-bin", EncodeText(settings.Client));
}

ErrorInfo Connection::Failure(const grpc::Status& status, const String& what, const CallSettings& settings) const {
  const String host = m_Endpoint.Text;
  const String cause = Text(status.error_message());
  const String notRepeated = u"; it may have run on the server and is not repeated";
  switch (status.error_code()) {
    case grpc::StatusCode::DEADLINE_EXCEEDED: {
      const int32_t timeout = settings.TimeoutMs > 0 ? settings.TimeoutMs : DefaultTimeoutMs();
      return ErrorInfo(ErrRemoteDeadline, String(kSource),
                       what + u" on " + host + u" did not finish within its deadline of " + Decimal(timeout) +
                           u" ms" + notRepeated);
    }
    case grpc::StatusCode::UNAVAILABLE:
      if (NeverConnected(status)) {
        return ErrorInfo(ErrRemoteUnreachable, String(kSource),
                         u"host " + host + u": the server did not accept the connection, so " + what +
                             u" did not reach it (" + cause + u")");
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
