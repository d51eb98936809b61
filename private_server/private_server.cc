// The private server object: its dispatch interface, its shared context and the handling of failed
// calls.
#include "private_server/private_server.h"

#include <cstdio>

#include "dadaz/common/convert.h"
#include "dadaz/common/error_info.h"
#include "dadaz/services/class_registry.h"
#include "dadaz/services/shared_services.h"
#include "private_server/errors.h"
#include "private_server/postgres/pg_connection.h"
#include "private_server/store.h"
#include "private_server/timed_store.h"

namespace dadaz::private_server {

namespace {

PrivateServer& Self(Object& o) { return static_cast<PrivateServer&>(o); }

const MemberTable kMembers{
    {.Name = u"ServerCheck",
     .DispId = 0x60030000,
     .Params = {{u"InParams", true, false}},
     .Call = [](Object& o, std::vector<Variant>& a) { return Self(o).ServerCheck(a[0]); }},
    {.Name = u"UserRight2",
     .DispId = 0x60030001,
     .Params = {{u"InParams", true, false}},
     .Call = [](Object& o, std::vector<Variant>& a) { return Self(o).UserRight2(a[0]); }},
};

// Connections kept open between calls: one per password check place and a few for rights
// questions covers the server's steady load; a burst beyond it opens and closes its own.
size_t IdleConnections(const PrivateServerSettings& settings) { return PasswordCheckPlaces(settings) + 8; }

}  // namespace

const MemberTable* PrivateServer::Members() const { return &kMembers; }

ServerContext::ServerContext(PrivateServerSettings settings)
    : m_Settings(std::move(settings)),
      m_Stores(m_Settings.Database, IdleConnections(m_Settings)),
      m_CheckPlaces(static_cast<std::ptrdiff_t>(PasswordCheckPlaces(m_Settings))) {
  if (m_Settings.Database.empty()) {
    throw ErrorInfo(kErrStorage, u"PrivateServer", u"no database is set (DADAZ_PRIVATE_DB)");
  }
  m_Stores.Borrow();  // opened (and migrated) once now, then kept for the first call
  // A password nobody knows: the hash is only ever checked, never matched.
  std::string random = RandomSecret(32);
  m_StandInHash = HashPassword(random, m_Settings.Limits);
  Wipe(random);
}

ServerContext::CheckPlace::CheckPlace(const ServerContext& context)
    : m_Context(context),
      m_Held(context.m_CheckPlaces.try_acquire_for(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double>(std::max(0.0, context.m_Settings.BusyWait))))) {}

ServerContext::CheckPlace::~CheckPlace() {
  if (m_Held) m_Context.m_CheckPlaces.release();
}

void ServerContext::Log(const std::string& line) const {
  if (m_Settings.Log) {
    m_Settings.Log(line);
    return;
  }
  WriteLogLine(LogLevel::Warning, LogProgram(), line);
}

void ServerContext::Audit(LogLevel level, std::string_view outcome, const std::string& line) const {
  if (m_Settings.Log) {
    m_Settings.Log(line);
    return;
  }
  WriteLogLine(level, LogProgram(), line, {{"audit", "logon"}, {"outcome", outcome}});
}

void PrivateServer::WithStore(const std::function<void(Store&)>& body) {
  StorePool::Lease store = m_Context->Stores().Borrow();
  try {
    const CallContext* call = CurrentCall();
    if (call != nullptr && call->Figures != nullptr) {
      // A host that keeps figures gets the time of every database operation.
      TimedStore timed(*store, IsPostgresLocation(m_Context->Stores().Location()) ? "postgresql" : "sqlite");
      body(timed);
    } else {
      body(*store);
    }
  } catch (const ErrorInfo& e) {
    if (e.Number() == kErrStorage) store.Discard();
    throw;
  }
}

Variant PrivateServer::ServerCheck(const Variant& request) {
  Pack pack;
  Trap(u"PrivateServer.ServerCheck", [&] { pack.InParam(request); });
  try {
    VerifyUser(pack);
  } catch (...) {
    Fail(pack, u"PrivateServer.ServerCheck");
  }
  return pack.OutParam();
}

Variant PrivateServer::UserRight2(const Variant& request) {
  Pack pack;
  Trap(u"PrivateServer.UserRight2", [&] { pack.InParam(request); });
  try {
    WithStore([&](Store& db) { AnswerRights(pack, db); });
  } catch (...) {
    Fail(pack, u"PrivateServer.UserRight2");
  }
  return pack.OutParam();
}

void PrivateServer::Fail(Pack& pack, const char16_t* member) {
  const ErrorInfo e = CurrentError();
  // A database failure is the operator's business: it goes to this process's error log, with the
  // database named there only; a remote caller is told no more than that storage failed. Requests
  // carry passwords, so nothing of the request is written to the log.
  if (e.Number() == kErrStorage) {
    try {
      SharedServices::Instance().LogError(CStr(pack.hCode()), e.Number(), String(member) + u"@" + e.Source(),
                                          e.Description(), Variant(Array()));
    } catch (...) {
      // The caller is told below; a log that cannot be written must not hide that.
    }
    if (CurrentCall() != nullptr) {
      pack.SetErr(e.Number(), u"storage error");
      return;
    }
  }
  pack.SetErr(e.Number() != 0 ? e.Number() : kErrBadRequest, e.Description());
}

namespace {

// How long the readiness check waits for the database before it counts as unreachable.
constexpr int kReadinessTimeoutSeconds = 2;

}  // namespace

void RegisterPrivateServer(PrivateServerSettings settings) {
  const std::string database = settings.Database;
  auto context = std::make_shared<const ServerContext>(std::move(settings));
  RegisterClass(kProgId, [context] { return std::make_shared<PrivateServer>(context); });
  // A log-on needs the database: a host that cannot reach it takes no new sessions. A file on
  // this machine cannot be cut off, so only a database server is checked.
  if (IsPostgresLocation(database)) {
    RegisterReadinessCheck(String(kProgId),
                           [database] { return FromUtf8(ProbeDatabase(database, kReadinessTimeoutSeconds)); });
  }
}

namespace {

// "ipv4:127.0.0.1:50312" and "ipv6:[::1]:50312" without the port: every connection of a client has
// its own.
std::string AddressOf(const std::string& peer) {
  if (peer.rfind("ipv4:", 0) == 0 || peer.rfind("ipv6:", 0) == 0) {
    const size_t colon = peer.rfind(':');
    const size_t bracket = peer.rfind(']');
    if (colon > 4 && (bracket == std::string::npos || colon > bracket)) return peer.substr(0, colon);
  }
  return peer;
}

}  // namespace

std::string PeerKey(const CallContext* call) {
  if (call == nullptr) return {};
  if (!call->PeerIdentity.empty()) return "id:" + call->PeerIdentity;
  if (call->Peer.empty()) return {};
  return "addr:" + AddressOf(call->Peer);
}

SessionPeer SessionPeerOf(const CallContext* call) {
  if (call == nullptr) return {};
  return {call->PeerIdentity, AddressOf(call->Peer)};
}

}  // namespace dadaz::private_server

extern "C" int dadaz_private_server_register(const char* database) {
  try {
    auto settings = dadaz::private_server::SettingsFromEnvironment();
    if (database != nullptr) settings.Database = database;
    if (settings.Database.empty()) {
      std::fprintf(stderr, "private server: no database is set: set %s to a database file or URI\n",
                   dadaz::private_server::kDatabaseVariable);
      return 1;
    }
    const std::string shown = dadaz::private_server::LocationForMessages(settings.Database);
    try {
      dadaz::private_server::RegisterPrivateServer(std::move(settings));
    } catch (const dadaz::ErrorInfo& e) {
      std::fprintf(stderr, "private server: cannot open the database of %s (%s): %s\n",
                   dadaz::private_server::kDatabaseVariable, shown.c_str(), dadaz::ToUtf8(e.Description()).c_str());
      return 2;
    }
    return 0;
  } catch (...) {
    return 2;
  }
}
