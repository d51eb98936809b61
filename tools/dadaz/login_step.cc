/*
 * Logs a user on with a password read at run time, and shows the resulting session as text or
 * JSON. Both views read the default session through SharedServices; the Client passed in supplies
 * StringCode alone.
 */
#include "tools/dadaz/login_step.h"

#include <cstdio>

#include "dadaz/services/shared_services.h"
#include "private_server/password.h"
#include "tools/dadaz/json_output.h"
#include "tools/dadaz/password_input.h"
#include "tools/dadaz/value_text.h"

namespace dadaz::cli {

bool LogOn(Client& client, const std::string& serverName, const std::string& user) {
  std::string password = ReadPassword("password for " + user, false);
  const String text = FromUtf8(password);
  // The conversion has to come before this, because ERPLogin needs the text.
  private_server::Wipe(password);
  return client.ERPLogin(FromUtf8(serverName), FromUtf8(user), text);
}

namespace {
// Shared by both views, so a name added here appears in each. The text view keeps this order,
// while nlohmann::json sorts its keys.
constexpr const char16_t* kSessionNames[] = {u"VerifyUserID", u"UserID",     u"FullUserName",
                                             u"ERPServerName", u"REGERPName", u"ComputerName",
                                             u"UserGuid",      u"HostString", u"RunMode"};
}  // namespace

nlohmann::json SessionValuesJson(Client& client) {
  SharedServices& services = SharedServices::Instance();
  nlohmann::json values = nlohmann::json::object();
  for (const char16_t* name : kSessionNames) {
    values[ToUtf8(String(name))] = JsonOf(services.GetSessionValue(DefaultSessionHandle, name));
  }
  values["StringCode"] = ToUtf8(client.StringCode());
  return values;
}

void PrintSessionValues(Client& client) {
  SharedServices& services = SharedServices::Instance();
  for (const char16_t* name : kSessionNames) {
    const Variant value = services.GetSessionValue(DefaultSessionHandle, name);
    // The width of 14 fits the longest name, ERPServerName with 13 characters; a longer one would
    // break the alignment.
    std::printf("  %-14s %s\n", ToUtf8(String(name)).c_str(), ValueText(value).c_str());
  }
  std::printf("  %-14s %s\n", "StringCode", ValueText(Variant(client.StringCode())).c_str());
}

}  // namespace dadaz::cli
