#include "dadaz/testing/client_fixture.h"

#include "dadaz/services/class_registry.h"
#include "dadaz/services/host.h"
#include "dadaz/services/shared_services.h"

namespace dadaz::testing {

void ClientFixture::SetUp() {
  m_Host = std::make_shared<RecordingHost>();
  SetHost(m_Host);
  SharedServices::Instance().Reset();
  m_Server = std::make_shared<PrivateServer>();
  Register(u"OVRAServer.PrivateServer", m_Server);
}

void ClientFixture::TearDown() {
  for (const String& progId : m_Registered) UnregisterClass(progId);
  m_Registered.clear();
  SharedServices::Instance().Reset();
  SetHost(nullptr);
}

Variant ClientFixture::Session(const String& name) const {
  return SharedServices::Instance().GetSessionValue(DefaultSessionHandle, name);
}

void ClientFixture::SetSession(const String& name, const Variant& value) const {
  SharedServices::Instance().SetSessionValue(DefaultSessionHandle, name, value);
}

void ClientFixture::Register(const String& progId, ObjectRef object) {
  // The lambda holds its own reference, so the object lives at least as long as its registration.
  RegisterClass(progId, [object] { return object; });
  m_Registered.push_back(progId);
}

void ClientTest::SetUp() {
  ClientFixture::SetUp();
  SetSession(u"UserGuid", u"{G}");
  m_Client = std::make_shared<Client>();
}

}  // namespace dadaz::testing
