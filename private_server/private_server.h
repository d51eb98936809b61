#ifndef PRIVATE_SERVER_PRIVATE_SERVER_H_
#define PRIVATE_SERVER_PRIVATE_SERVER_H_

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <semaphore>
#include <string>

#include "dadaz/common/ustring.h"
#include "dadaz/common/variant.h"
#include "dadaz/packet/pack.h"
#include "dadaz/services/call_context.h"
#include "dadaz/services/log_output.h"
#include "dadaz/services/object.h"
#include "private_server/settings.h"
#include "private_server/store.h"
#include "private_server/store_pool.h"

namespace dadaz::private_server {

inline constexpr char16_t kProgId[] = u"OVRAServer.PrivateServer";

// What all objects of one registration share: the settings, the database connections, the places
// for password checks, and the stand-in hash that an unknown user id is checked against, so that
// its answer takes as long as a wrong password's. The hash is made with the registration, so that
// not even the first unknown id is answered at another speed. Thread-safe.
class ServerContext {
 public:
  // Opens the database once, so that a database that cannot be opened refuses the registration
  // (kErrStorage) instead of failing every call.
  explicit ServerContext(PrivateServerSettings settings);
  const PrivateServerSettings& Settings() const { return m_Settings; }
  const std::string& StandInHash() const { return m_StandInHash; }
  StorePool& Stores() const { return m_Stores; }

  // A place for one password check, held for the object's lifetime; false when none came free
  // within the settings' BusyWait.
  class CheckPlace {
   public:
    explicit CheckPlace(const ServerContext& context);
    ~CheckPlace();
    CheckPlace(const CheckPlace&) = delete;
    CheckPlace& operator=(const CheckPlace&) = delete;
    explicit operator bool() const { return m_Held; }

   private:
    const ServerContext& m_Context;
    bool m_Held;
  };

  // One line to the server's log.
  void Log(const std::string& line) const;
  // One audit line about a log-on (outcome "succeeded", "refused", "backed_off" or "busy"): to the
  // settings' Log when set, else to the process's log at level, marked audit="logon".
  void Audit(LogLevel level, std::string_view outcome, const std::string& line) const;

 private:
  PrivateServerSettings m_Settings;
  std::string m_StandInHash;
  mutable StorePool m_Stores;
  mutable std::counting_semaphore<> m_CheckPlaces;
};

// The reference private server object: log-on (ServerCheck) and user rights (UserRight2) from the
// database of the settings. Each method takes a request packet and returns the reply packet
// of a server-side Pack. A failure of the call (a missing parameter, an unknown key, a session that
// is not logged on, a database error) is answered with SetErr, so the client reports and denies; only
// a value that is not a request packet at all is raised.
class PrivateServer : public Object {
 public:
  explicit PrivateServer(std::shared_ptr<const ServerContext> context) : m_Context(std::move(context)) {}

  String ClassName() const override { return u"PrivateServer"; }
  const MemberTable* Members() const override;

  // Command "VerifyUserID" with USERID and Password: answers "FullUserName" (the stored full name
  // on success, "" otherwise) and "result" (Boolean). An unknown user id and a wrong password get
  // the same answer, and both count towards the back-off of that id and of the calling peer; each
  // failure is logged as one line (user id and peer). On success the request's GUID code becomes a
  // session logged on as that user, bound to the caller's verified identity when it has one; a GUID
  // that is a live session of another user or identity is refused (kErrSessionInUse).
  Variant ServerCheck(const Variant& request);
  // ProjectName (the key) and UserName: answers "ResultArray", the rights set of the key for the
  // user, or the full-rights answer for a user who holds all rights. The request's GUID code must
  // belong to a session logged on as UserName from the same verified identity; a key the database
  // does not know is refused.
  Variant UserRight2(const Variant& request);

 private:
  // Runs body with a pooled connection; a connection that failed is not given back.
  void WithStore(const std::function<void(Store&)>& body);
  void VerifyUser(Pack& pack);
  // The part of VerifyUser that holds a check place and a connection.
  void Check(Pack& pack, Store& db, const std::string& userId, std::string& password, const std::string& guid,
             const CallContext* call);
  // The audit line of a log-on of a host's caller; none for an in-process call.
  void LogLogon(LogLevel level, std::string_view outcome, const char* what, const std::string& userId,
                const CallContext* call) const;
  void AnswerRights(Pack& pack, Store& db);
  void Fail(Pack& pack, const char16_t* member);

  std::shared_ptr<const ServerContext> m_Context;
};

// Registers "OVRAServer.PrivateServer" in this process's class registry; a later registration
// replaces an earlier one. Raises kErrStorage (and registers nothing) when the database cannot be
// opened.
void RegisterPrivateServer(PrivateServerSettings settings);

// The key the per-peer back-off counts a caller under: "id:" and the verified client identity when
// the call has one, else "addr:" and the transport address without its port; "" for an in-process
// call, which has no peer.
std::string PeerKey(const CallContext* call);

// The caller as a session sees it: its verified identity and its address without the port; both ""
// for an in-process call.
SessionPeer SessionPeerOf(const CallContext* call);

}  // namespace dadaz::private_server

// For a host that loads the server as a plugin: registers the class with the database `database`,
// or $DADAZ_PRIVATE_DB when it is null. Returns 0 on success, 1 when no database is named, 2 when
// the database cannot be opened (both explained on standard error, naming DADAZ_PRIVATE_DB); never
// throws.
extern "C" int dadaz_private_server_register(const char* database);

#endif  // PRIVATE_SERVER_PRIVATE_SERVER_H_
