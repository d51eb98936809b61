// The private server object: its dispatch interface, its database connection and the handling of
// failed calls.
#include "private_server/private_server.h"

#include "dadaz/common/convert.h"
#include "dadaz/common/error_info.h"
#include "dadaz/services/class_registry.h"
#include "dadaz/services/shared_services.h"
#include "private_server/errors.h"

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

}  // namespace

const MemberTable* PrivateServer::Members() const { return &kMembers; }

ServerContext::ServerContext(PrivateServerSettings settings) : m_Settings(std::move(settings)) {
  // A password nobody knows: the hash is only ever checked, never matched.
  std::string random = RandomSecret(32);
  m_StandInHash = HashPassword(random, m_Settings.Limits);
  Wipe(random);
}

Store PrivateServer::OpenStore() const {
  const std::string& path = m_Context->Settings().Database;
  if (path.empty()) throw ErrorInfo(kErrStorage, u"PrivateServer", u"no database is set (DADAZ_PRIVATE_DB)");
  return Store::Open(path);
}

Variant PrivateServer::ServerCheck(const Variant& request) {
  Pack pack;
  Trap(u"PrivateServer.ServerCheck", [&] { pack.InParam(request); });
  try {
    Store db = OpenStore();
    VerifyUser(pack, db);
  } catch (...) {
    Fail(pack, u"PrivateServer.ServerCheck");
  }
  return pack.OutParam();
}

Variant PrivateServer::UserRight2(const Variant& request) {
  Pack pack;
  Trap(u"PrivateServer.UserRight2", [&] { pack.InParam(request); });
  try {
    Store db = OpenStore();
    AnswerRights(pack, db);
  } catch (...) {
    Fail(pack, u"PrivateServer.UserRight2");
  }
  return pack.OutParam();
}

void PrivateServer::Fail(Pack& pack, const char16_t* member) {
  const ErrorInfo e = CurrentError();
  // A database failure is the operator's business: it goes to this process's error log as well.
  // Requests carry passwords, so nothing of the request is written there.
  if (e.Number() == kErrStorage) {
    try {
      SharedServices::Instance().LogError(CStr(pack.hCode()), e.Number(), String(member) + u"@" + e.Source(),
                                          e.Description(), Variant(Array()));
    } catch (...) {
      // The caller is told below; a log that cannot be written must not hide that.
    }
  }
  pack.SetErr(e.Number() != 0 ? e.Number() : kErrBadRequest, e.Description());
}

void RegisterPrivateServer(PrivateServerSettings settings) {
  auto context = std::make_shared<const ServerContext>(std::move(settings));
  RegisterClass(kProgId, [context] { return std::make_shared<PrivateServer>(context); });
}

}  // namespace dadaz::private_server

extern "C" int dadaz_private_server_register(const char* database) {
  try {
    auto settings = dadaz::private_server::SettingsFromEnvironment();
    if (database != nullptr) settings.Database = database;
    if (settings.Database.empty()) return 1;
    dadaz::private_server::RegisterPrivateServer(std::move(settings));
    return 0;
  } catch (...) {
    return 2;
  }
}
