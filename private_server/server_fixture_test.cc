// The shared fixture of the private server tests (compiled into the test program only).
#include "private_server/server_fixture.h"

#include <unistd.h>

#include "dadaz/services/class_registry.h"
#include "private_server/password.h"

namespace dadaz::private_server {

void ServerFixture::SetUp() {
  std::string pattern = (std::filesystem::temp_directory_path() / "dadaz-ps-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  m_Dir = pattern;
  m_DbPath = (m_Dir / "private.db").string();
  m_Settings.Database = m_DbPath;
  m_Settings.Limits = PasswordLimits::Minimum();
  m_Settings.Clock = [this] { return m_Now; };

  Store store = Store::Create(m_DbPath);
  const PasswordLimits cheap = PasswordLimits::Minimum();
  store.AddUser("alice", "Alice Liddell", HashPassword("wonder", cheap), false);
  store.AddUser("bob", "Bob Builder", HashPassword("builder", cheap), false);
  store.AddUser("root", "Administrator", HashPassword("toor", cheap), true);
  store.SetGrant("alice", "SALES", "VIEW", true, RightsForm::Text);
  store.SetGrant("alice", "SALES", "EDIT", false, std::nullopt);
  store.SetGrant("alice", "SALES", "DELETE", true, std::nullopt);
  store.SetGrant("bob", "SALES", "EDIT", true, std::nullopt);
  store.SetGrant("alice", "STOCK", "COUNT", true, RightsForm::Mask);
  store.SetGrant("alice", "STOCK", "MOVE", false, std::nullopt);
  store.SetGrant("alice", "STOCK", "WRITEOFF", true, std::nullopt);
  Register();
}

void ServerFixture::TearDown() {
  UnregisterClass(kProgId);
  std::error_code ignored;
  std::filesystem::remove_all(m_Dir, ignored);
}

// Passes a copy, so a later change to m_Settings takes effect only after another Register.
void ServerFixture::Register() { RegisterPrivateServer(m_Settings); }

Variant ServerFixture::Request(const String& guid, std::initializer_list<std::pair<const char16_t*, Variant>> params) {
  Pack pack;
  // The server reads this value back as the packet's hCode; what the client sends out is what the
  // server's Pack takes in.
  pack.ClearOutParam(Variant(guid));
  for (const auto& [name, value] : params) pack.SendOutParam(name, value);
  return pack.OutParam();
}

std::shared_ptr<Pack> ServerFixture::Call(const String& method, const Variant& request) {
  // Goes through the class registry and the member table as a client's call does. A fresh object
  // each time means that whatever lasts between calls must live in the shared context or the
  // database.
  ObjectRef server = CreateObject(kProgId);
  auto reply = std::make_shared<Pack>();
  reply->InParam(CallByName(server, method, CallKind::Method, {request}));
  return reply;
}

std::shared_ptr<Pack> ServerFixture::LogOn(const String& guid, const String& user, const String& password) {
  return Call(u"ServerCheck", Request(guid, {{u"Command", Variant(u"VerifyUserID")},
                                             {u"USERID", Variant(user)},
                                             {u"ServerName", Variant(u"host01")},
                                             {u"Password", Variant(password)},
                                             {u"UserGuid", Variant(u"ERP1!" + guid)},
                                             {u"MachineName", Variant(u"PC01")}}));
}

std::shared_ptr<Pack> ServerFixture::Rights(const String& guid, const String& key, const String& user) {
  return Call(u"UserRight2", Request(guid, {{u"ProjectName", Variant(key)}, {u"UserName", Variant(user)}}));
}

}  // namespace dadaz::private_server
