/*
 * Hands out shared gRPC connections per host and stamps each outgoing call with its deadline and
 * metadata. Open() and Renew() both work on the process-wide channel table under its mutex, Open()
 * also sweeping out idle entries on the way. Prepare() and Open() record the time of use that this
 * sweep compares with IdleMs().
 */
#include "dadaz/remote/connection.h"

#include <chrono>
#include <string>

#include "dadaz/common/heap_thresholds.h"
#include "dadaz/remote/channel_table.h"
#include "dadaz/remote/credentials.h"
#include "dadaz/remote/wire_codec.h"

namespace dadaz::remote {

// Touch() matters here because m_LastUse starts at 0, which the idle sweep could take for a
// connection unused for a long time.
Connection::Connection(Endpoint endpoint, std::shared_ptr<grpc::Channel> channel)
    : m_Endpoint(std::move(endpoint)), m_Channel(std::move(channel)), m_Stub(wire::ObjectHost::NewStub(m_Channel)) {
  Touch();
}

namespace {

std::string TableKey(const Endpoint& endpoint, const TlsFiles& files) {
  return (endpoint.Tls ? "s|" : "p|") + endpoint.Target + "|" + files.TableKey();
}

}  // namespace

std::shared_ptr<Connection> Connection::Renew() const {
  const TlsFiles files = m_Endpoint.Tls ? TlsFilesFromEnvironment() : TlsFiles{};
  auto fresh = std::make_shared<Connection>(m_Endpoint, NewChannel(m_Endpoint, files));
  ChannelTable& table = Channels();
  std::lock_guard lock(table.mutex);
  // Overwrites the entry under the key that Open() computes, so later look-ups find the new
  // channel. The replaced connection lives on for as long as an object holds it.
  table.connections[TableKey(m_Endpoint, files)] = ChannelTable::Entry{fresh, IdleMs() > 0 ? fresh : nullptr};
  return fresh;
}

std::shared_ptr<Connection> Connection::Open(const String& hostString) {
  // A client that pages blocks from a host allocates and frees a block's worth of memory per call:
  // with fixed thresholds its heap stays mapped between blocks instead of being trimmed and
  // faulted in again each time.
  dadaz::detail::FixHeapThresholds();
  Endpoint endpoint = ParseHostString(hostString);
  const TlsFiles files = endpoint.Tls ? TlsFilesFromEnvironment() : TlsFiles{};
  const std::string key = TableKey(endpoint, files);
  ChannelTable& table = Channels();
  std::lock_guard lock(table.mutex);
  const auto now = std::chrono::steady_clock::now();
  // Drop the entries that no object uses and that have been idle for the idle while.
  for (auto e = table.connections.begin(); e != table.connections.end();) {
    ChannelTable::Entry& entry = e->second;
    // A count of 1 means that the table's own reference is the last one, so no object can be in
    // the middle of using the connection.
    if (entry.kept && entry.kept.use_count() == 1 &&
        now - entry.kept->LastUse() >= std::chrono::milliseconds(IdleMs())) {
      entry.kept.reset();
    }
    // Also removes entries that never had a kept reference, once their last object is gone.
    // erase() returns the next entry, which keeps the loop valid.
    e = entry.use.expired() ? table.connections.erase(e) : std::next(e);
  }
  auto it = table.connections.find(key);
  if (it != table.connections.end()) {
    if (std::shared_ptr<Connection> existing = it->second.use.lock()) {
      // false asks for the state without starting a connection attempt.
      const grpc_connectivity_state state = existing->m_Channel->GetState(false);
      if (state != GRPC_CHANNEL_TRANSIENT_FAILURE && state != GRPC_CHANNEL_SHUTDOWN) {
        // Counts the look-up as a use, so that another Open() does not sweep the connection as
        // idle before its first call.
        existing->Touch();
        return existing;
      }
    }
  }
  auto connection = std::make_shared<Connection>(endpoint, NewChannel(endpoint, files));
  // With an idle while of 0 the entry holds only the weak reference, and the connection ends with
  // its last object.
  table.connections[key] = ChannelTable::Entry{connection, IdleMs() > 0 ? connection : nullptr};
  return connection;
}

void Connection::Touch() {
  // Relaxed order is enough, since the time stands alone and no other data is published through
  // it.
  m_LastUse.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed);
}

std::chrono::steady_clock::time_point Connection::LastUse() const {
  return std::chrono::steady_clock::time_point(
      std::chrono::steady_clock::duration(m_LastUse.load(std::memory_order_relaxed)));
}

void Connection::Prepare(grpc::ClientContext& context, const CallSettings& settings) {
  Touch();
  // Passing the present time as the limit collects answers that are already there without holding
  // up this call.
  if (m_Queued.load(std::memory_order_relaxed) > 0) CollectReleases(std::chrono::system_clock::now());
  const int32_t timeout = settings.TimeoutMs > 0 ? settings.TimeoutMs : DefaultTimeoutMs();
  // The deadline is a point in time counted from here, so a context is prepared just before its
  // call. When both settings are 0 the call has no deadline.
  if (timeout > 0) context.set_deadline(std::chrono::system_clock::now() + std::chrono::milliseconds(timeout));
  if (!settings.Session.empty()) context.AddMetadata(kSessionHeader, settings.Session);
  // The "-bin" suffix makes gRPC carry the value as binary, which text outside printable ASCII
  // needs.
  if (!settings.UserGuid.empty()) context.AddMetadata("dadaz-user-guid-bin", EncodeText(settings.UserGuid));
  if (!settings.Client.empty()) context.AddMetadata("dadaz-client-bin", EncodeText(settings.Client));
}

}  // namespace dadaz::remote
