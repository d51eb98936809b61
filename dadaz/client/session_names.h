#ifndef DADAZ_CLIENT_SESSION_NAMES_H_
#define DADAZ_CLIENT_SESSION_NAMES_H_

#include "dadaz/common/ustring.h"

// The names of the session values that the Client reads and writes, and the ProgIDs it creates.
// Session values are shared with the host program and other components under these exact names.
namespace dadaz::session {

inline const String kUserGuid = u"UserGuid";
inline const String kUserId = u"UserID";
inline const String kFullUserName = u"FullUserName";
inline const String kProjectName = u"ProjectName";
inline const String kRegErpName = u"REGERPName";
inline const String kErpServerName = u"ERPServerName";
inline const String kComputerName = u"ComputerName";
inline const String kMachineId = u"MachineID";
inline const String kApplicationId = u"ApplicationID";
inline const String kHostString = u"HostString";
inline const String kEnableProxy = u"EnableProxy";
inline const String kComponentChecker = u"ComponenentChecker";
inline const String kRunMode = u"RunMode";
inline const String kVerifyUserId = u"VerifyUserID";
inline const String kMenuKey = u"pm.MenuKey";
// Prefix of the user values of SetUserValue / GetUserValue.
inline const String kUserValuePrefix = u"Pm.";

// Outcomes stored as kVerifyUserId.
inline const String kSuccess = u"SUCCESS";
inline const String kFailed = u"FAILED";

}  // namespace dadaz::session

namespace dadaz::progid {

inline const String kPrivateServer = u"OVRAServer.PrivateServer";
inline const String kGateway = u"RDS.DataSpace";
inline const String kObjectProxy = u"DADAZObject.DADAZProxy";
inline const String kClientProxy = u"VantorERP.ClientProxy";

}  // namespace dadaz::progid

#endif  // DADAZ_CLIENT_SESSION_NAMES_H_
