// The shared fixture of the private server tests (compiled into the test program only).
#include "private_server/testing/server_fixture.h"

#include "dadaz/services/class_registry.h"
#include "private_server/password.h"
#include "private_server/testing/logon_request.h"

namespace dadaz::private_server {

void ServerFixture::SetUp() {
  m_Scratch.emplace("dadaz-ps");
  m_Dir = m_Scratch->Path();
  m_Location = GetParam()->NewDatabase(m_Dir);
  if (IsSkipped() || m_Location.empty()) return;  // a back end this machine does not have
  m_Settings.Database = m_Location;
  m_Settings.Limits = PasswordLimits::Minimum();
  m_Settings.Clock = [this] { return m_Now; };
  m_Settings.Log = [](const std::string&) {};

  auto store = OpenStore(m_Location, StoreUse::Create);
  const PasswordLimits cheap = PasswordLimits::Minimum();
  store->AddUser("alice", "Alice Example", HashPassword("wonder", cheap), false);
  store->AddUser("bob", "Bob Example", HashPassword("builder", cheap), false);
  store->AddUser("root", "Administrator", HashPassword("toor", cheap), true);
  store->SetGrant("alice", "SALES", "VIEW", true, RightsForm::Text);
  store->SetGrant("alice", "SALES", "EDIT", false, std::nullopt);
  store->SetGrant("alice", "SALES", "DELETE", true, std::nullopt);
  store->SetGrant("bob", "SALES", "EDIT", true, std::nullopt);
  store->SetGrant("alice", "STOCK", "COUNT", true, RightsForm::Mask);
  store->SetGrant("alice", "STOCK", "MOVE", false, std::nullopt);
  store->SetGrant("alice", "STOCK", "WRITEOFF", true, std::nullopt);
  Register();
}

void ServerFixture::TearDown() {
  UnregisterClass(kProgId);
  GetParam()->DropDatabase(m_Location);
  m_Scratch.reset();
}

void ServerFixture::Register() { RegisterPrivateServer(m_Settings); }

std::unique_ptr<Store> ServerFixture::Db() const { return OpenStore(m_Location, StoreUse::Serve); }

Variant ServerFixture::Request(const String& guid, std::initializer_list<std::pair<const char16_t*, Variant>> params) {
  Pack pack;
  pack.ClearOutParam(Variant(guid));
  for (const auto& [name, value] : params) pack.SendOutParam(name, value);
  return pack.OutParam();
}

std::shared_ptr<Pack> ServerFixture::Call(const String& method, const Variant& request) {
  ObjectRef server = CreateObject(kProgId);
  auto reply = std::make_shared<Pack>();
  reply->InParam(CallByName(server, method, CallKind::Method, {request}));
  return reply;
}

std::shared_ptr<Pack> ServerFixture::LogOn(const String& guid, const String& user, const String& password) {
  return Call(u"ServerCheck", testing::LogOnRequest(guid, user, password,
                                                    {{u"ServerName", Variant(u"host01")},
                                                     {u"UserGuid", Variant(u"ERP1!" + guid)},
                                                     {u"MachineName", Variant(u"PC01")}}));
}

std::shared_ptr<Pack> ServerFixture::Rights(const String& guid, const String& key, const String& user) {
  return Call(u"UserRight2", Request(guid, {{u"ProjectName", Variant(key)}, {u"UserName", Variant(user)}}));
}

bool Verified(Pack& reply) {
  const Variant result = reply.GetInParam(u"result", u"Auto", Variant(false));
  return result.Type() == VarType::Boolean && result.AsBoolean();
}

}  // namespace dadaz::private_server
