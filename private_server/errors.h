#ifndef PRIVATE_SERVER_ERRORS_H_
#define PRIVATE_SERVER_ERRORS_H_

#include <cstdint>

namespace dadaz::private_server {

// Error numbers of the reference private server and of its administration. A server call reports
// them through the reply's result (SetErr); administration raises them as ErrorInfo.
inline constexpr int32_t kErrBadRequest = static_cast<int32_t>(0x80044D01u);     // a parameter is missing or malformed
inline constexpr int32_t kErrUnknownKey = static_cast<int32_t>(0x80044D02u);     // a project key the database does not know
inline constexpr int32_t kErrNotLoggedOn = static_cast<int32_t>(0x80044D03u);    // the caller's session is not logged on as that user
inline constexpr int32_t kErrStorage = static_cast<int32_t>(0x80044D04u);        // the database failed or is missing
inline constexpr int32_t kErrTooManyLogons = static_cast<int32_t>(0x80044D05u);  // log-ons of this user id or client are being slowed down
inline constexpr int32_t kErrInvalidValue = static_cast<int32_t>(0x80044D06u);   // administration: a refused name or value
inline constexpr int32_t kErrNoSuchUser = static_cast<int32_t>(0x80044D07u);     // administration: the user id is not in the database
inline constexpr int32_t kErrUserExists = static_cast<int32_t>(0x80044D08u);     // administration: the user id is taken
inline constexpr int32_t kErrServerBusy = static_cast<int32_t>(0x80044D09u);     // every password check place stayed taken
inline constexpr int32_t kErrSessionInUse = static_cast<int32_t>(0x80044D0Au);   // the GUID is a live session of another log-on

}  // namespace dadaz::private_server

#endif  // PRIVATE_SERVER_ERRORS_H_
