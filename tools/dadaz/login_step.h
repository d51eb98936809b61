#ifndef TOOLS_DADAZ_LOGIN_STEP_H_
#define TOOLS_DADAZ_LOGIN_STEP_H_

#include <string>

#include <nlohmann/json.hpp>

#include "dadaz/client/client.h"

namespace dadaz::cli {

// Reads the password of user (prompt or standard input) and logs the user on with the Client.
bool LogOn(Client& client, const std::string& serverName, const std::string& user);

// The session values of the Client's session, one "name  value" line each.
void PrintSessionValues(Client& client);
// The same values as one JSON object, name to value.
nlohmann::json SessionValuesJson(Client& client);

}  // namespace dadaz::cli

#endif  // TOOLS_DADAZ_LOGIN_STEP_H_
