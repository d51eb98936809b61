// Creation of a Client, its predeclared instance and its access to the session values.
#include "dadaz/client/client.h"

#include "dadaz/client/session_names.h"
#include "dadaz/common/convert.h"
#include "dadaz/services/shared_services.h"

namespace dadaz {

Client::Client() : m_SessionHandle(DefaultSessionHandle) {
  // A session without a GUID (Empty, "" or 0; Null is a GUID that was set) gets a new one, and
  // only then the default user id when it has none either.
  if (VariantEquals(Session(session::kUserGuid), Variant())) {
    SetSession(session::kUserGuid, CreateGUID());
    if (VariantEquals(Session(session::kUserId), Variant())) {
      SetSession(session::kUserId, String(u"NEBRIX"));
    }
  }
  m_Pack = std::make_shared<Pack>();
  m_AllRights = false;
}

Client& Client::Global() {
  thread_local const std::shared_ptr<Client> instance = std::make_shared<Client>();
  return *instance;
}

Variant Client::Session(const String& name) const {
  return SharedServices::Instance().GetSessionValue(m_SessionHandle, name);
}

void Client::SetSession(const String& name, const Variant& value) const {
  SharedServices::Instance().SetSessionValue(m_SessionHandle, name, value);
}

}  // namespace dadaz
