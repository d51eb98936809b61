#ifndef DADAZ_CLIENT_CLIENT_H_
#define DADAZ_CLIENT_CLIENT_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>

#include "dadaz/common/array.h"
#include "dadaz/common/enums.h"
#include "dadaz/common/error_info.h"
#include "dadaz/common/ustring.h"
#include "dadaz/common/variant.h"
#include "dadaz/export.h"
#include "dadaz/packet/pack.h"
#include "dadaz/services/object.h"

namespace dadaz {

// Number of the error-log record written for an error that a server reported in its reply.
inline constexpr int32_t ErrFromServer = static_cast<int32_t>(0x80044001u);

// The application object of the library: the session context of the running program, server
// object creation, log-on, user rights, the parameter channel of server calls and the error
// reporting. Creatable as "DADAz.Client"; Global() is the predeclared instance of this thread.
//
// Every session value lives in SharedServices under this Client's session handle; the Client
// keeps only its Pack, the handle and the rights cache. Members run on the caller's thread.
class DADAZ_EXPORT Client : public Object {
 public:
  // Sets the session handle to DefaultSessionHandle, gives the session a GUID (and the default
  // user id "NEBRIX") when it has none, and creates the Client's own Pack.
  Client();

  // The predeclared instance of this thread, created on first use and owned by a shared_ptr, so
  // shared_from_this() works on it.
  static Client& Global();

  // "Client".
  String ClassName() const override { return u"Client"; }
  // The dispatch interface: names, dispatch ids and flags of the late-bound members.
  const MemberTable* Members() const override;

  // ---- Session context (client_session.cc) ----
  // A new GUID text, "" when the generator fails.
  String CreateGUID();
  // "REGERPName!" + the session's GUID text, or the GUID text alone without a registered name.
  String StringCode();
  // A session value by its user-value name ("@GUID", "SYS.UserName", "[PM|PARAM|PARAMETER.]NAME").
  Variant GetUserValue(const String& Name);
  // Stores a session value under its user-value name (as GetUserValue reads it); an empty or
  // unknown name stores nothing. A failure is logged and shown, never raised.
  void SetUserValue(const String& Name, const Variant& NewValue);
  // The session's project name, "" when none is set.
  String ProjectName();
  // Stores the project name; "@EnableSession" switches this Client to a private session instead.
  void ProjectName(const String& value);
  // True only after a verified log-on of the session (ERPLogin succeeded, no ERPLogout since).
  bool IsLogin();
  // The ERP server name that the last ERPLogin recorded, "" when there is none.
  String ERPServerName();
  // The session's user id (the last ERPLogin's, else "NEBRIX"), "" when it is not a String.
  String UserName();
  // Always true: Linux programs have no form controls to close.
  bool CloseFormControl(const ObjectRef& FormControl);

  // ---- Server objects (client_server_object.cc) ----
  // The server object of ProgID, created directly, through the data-space gateway or through a
  // proxy; Nothing after a failure, which is logged and shown but never raised.
  ObjectRef CreateServerObject(const String& ProgID);
  // The server object of ProgID, created as CreateServerObject creates it; a failure is logged the
  // same way but raised (source "Client.CreateServerObject", the caught description followed by
  // "(" + caught source + ")") instead of shown. For callers that cannot test every result.
  ObjectRef CreateServerObjectOrRaise(const String& ProgID);

  // ---- Log-on (client_login.cc) ----
  // Logs UserName on with the private server's ServerCheck and records the outcome in the
  // session; true only when the server confirmed the user. With bit 0 of Flag, ServerName is the
  // composite form (length-prefixed registered name, then the server name). A failure of the call
  // is logged and shown, and gives false.
  bool ERPLogin(const String& ServerName, const String& UserName, const String& Password, int32_t Flag = 0);
  // Marks the session as logged off (IsLogin becomes false); always returns false.
  bool ERPLogout();

  // ---- User rights (client_rights.cc) ----
  // Whether the current user holds the right "KEY.RIGHT" or "RIGHT"; a qualified name is
  // replaced by its right part.
  bool GetUserRight(String& RightName);

  // ---- Parameter channel (client_params.cc) ----
  // One server call at a time goes through these members, in this order: ClientInitilize,
  // SendParam for each parameter, SendParams (the request packet, handed to the server object),
  // GetParams (the reply), IsSuccess, GetParam for each answer. They all work on this Client's one
  // Pack, so a Client is not safe for concurrent use: a thread that makes calls of its own uses
  // its own Client (Global() is per thread). Each member runs under the Client's error trap: a
  // failure is logged and raised again with the member's source.

  // Starts a new request: clears the outgoing packet and stamps it with the session's GUID.
  // Returns 0.
  int16_t ClientInitilize();
  // The answer ParamName of the last reply, or DefaultValue (Missing unless given) when the reply
  // has none. Restores the default mouse pointer.
  Variant GetParam(const Variant& ParamName, const Variant& DefaultValue = Variant::Missing());
  // Adds (or replaces, names compared case-insensitively) the parameter ParamName of the request.
  // A name beginning with "__" is reserved for the system parameters: it is refused with a
  // message and the packet stays unchanged.
  void SendParam(const Variant& ParamName, const Variant& value);
  // Accepts the server's reply packet. A reply with a result code other than 0 is written to the
  // error log (not raised: IsSuccess reports it). Raises when the value is not a valid packet.
  // Restores the default mouse pointer.
  void GetParams(const Variant& reply);
  // Adds the system parameters (project, user id, ERP name, computer, application id, caller) and
  // returns the request packet. Shows the hourglass pointer until GetParams or IsSuccess.
  Variant SendParams();
  // Whether the last reply's result code is 0. With Option1 = 0 a failure is also shown to the
  // user (a warning for code -1, an error message otherwise); any other Option1 stays quiet.
  bool IsSuccess(int16_t Option1 = 0);

  // ---- Error reporting (client_errors.cc) ----
  // The result code of the last reply (0 success, -1 a warning); raises with source
  // "Client.ErrorCode" when the packet cannot be read.
  int32_t ErrorCode();
  // "" for result code 0, else "Code:" + the code + CR LF + the reply's message; raises with
  // source "Client.ErrorMsg" when the packet cannot be read.
  String ErrorMsg();
  // Logs and shows a caught error of the program; never raises, also for a null xErr.
  String ErrorHandle(const Variant& Source, const ErrorInfo* xErr);

  // ---- Cursor transport values (client_cursor_property.cc) ----
  // Sets a block-state property (CP_FirstBlock, CP_LastBlock, CP_LoadMethod) of a cursor transport
  // value in place; a value of another shape or another property is left unchanged. Never raises.
  void SetCursorProperty(Variant& ICursor, TParametersID ParametersID, const Variant& NewValue);
  // A block-state property of a cursor transport value, Empty when the value has none; the
  // properties it does not support show a "No Support" message and give Empty. Never raises.
  Variant GetCursorProperty(const Variant& ICursor, TParametersID ParametersID);

 private:
  friend struct ClientThunks;

  Variant Session(const String& name) const;
  void SetSession(const String& name, const Variant& value) const;

  String BuildStringCode();
  // How a failed creation is reported: shown and answered with Nothing, or raised.
  enum class CreateFailure { kShow, kRaise };
  ObjectRef CreateReporting(const String& ProgID, CreateFailure failure);
  ObjectRef CreateServerObject2(const String& ProgID, CreateFailure failure);
  ObjectRef CreateClientProxy(const String& ProgID, CreateFailure failure);

  // ErrorHandle with the caught error produced by readError, which may itself fail (a null or
  // unreadable error object); that failure goes to ErrorHandle's own trap.
  String HandleError(const Variant& Source, const std::function<ErrorInfo()>& readError);
  // ErrorHandle of a late-bound call: xErr is an object with the properties Number, Source,
  // Description and, optionally, Line.
  String ErrorHandleObject(const Variant& Source, const Variant& xErr);

  // The cached rights set of key, or nullptr.
  const Array* FindRightsSet(const String& key);
  // Brings m_RightsIndex up to the cached sets, starting it afresh after a restart of the cache.
  void SyncRightsIndex();
  // Asks the private server for the rights set of key and caches it; nullptr when the answer
  // granted all rights or the call failed (the result is then in *answer).
  const Array* FetchRightsSet(const String& key, bool& answer);
  // Stores a set in the spare slot (restarting a full cache) and returns the stored set.
  const Array& CacheRightsSet(Variant set);

  std::shared_ptr<Pack> m_Pack;
  int32_t m_SessionHandle;
  String m_RightsUser;
  // Slots 0 to UBound - 1 hold cached rights sets, the last slot is an empty spare; no slots at
  // all while the cache is not allocated.
  Array m_Rights;
  bool m_AllRights = false;
  // The look-up of cached sets by folded key (client_rights.cc): FoldCase(key text) -> first
  // slot, for the first m_RightsIndexed slots. The cache only grows at its end or restarts with
  // fewer sets, so a count above the cached sets means a restart and the index is rebuilt.
  std::unordered_map<String, int32_t> m_RightsIndex;
  int32_t m_RightsIndexed = 0;
  bool m_RightsScanOnly = false;  // a cached key's text follows settings: sets are scanned
  // The session generation and handle under which m_RightsUser was last checked against the user id.
  uint64_t m_RightsGeneration = 0;
  int32_t m_RightsHandle = 0;
  String m_RightsKey;  // storage of the current question's key and folded key
  String m_RightsFolded;
  // FoldCase("KEY.RIGHT") -> the answer its first matching set gave, for the sets indexed now.
  std::unordered_map<String, bool> m_RightsAnswers;
  String m_RightsQuestion;  // storage of the current question's folded text
};

}  // namespace dadaz

#endif  // DADAZ_CLIENT_CLIENT_H_
