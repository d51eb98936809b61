#ifndef PRIVATE_SERVER_PRIVATE_SERVER_H_
#define PRIVATE_SERVER_PRIVATE_SERVER_H_

#include <memory>
#include <optional>
#include <string>

#include "dadaz/common/ustring.h"
#include "dadaz/common/variant.h"
#include "dadaz/packet/pack.h"
#include "dadaz/services/object.h"
#include "private_server/settings.h"
#include "private_server/store.h"

namespace dadaz::private_server {

inline constexpr char16_t kProgId[] = u"OVRAServer.PrivateServer";

// What all objects of one registration share: the settings and the stand-in hash that an unknown
// user id is checked against, so that its answer takes as long as a wrong password's. The hash is
// made with the registration, so that not even the first unknown id is answered at another speed.
class ServerContext {
 public:
  explicit ServerContext(PrivateServerSettings settings);
  const PrivateServerSettings& Settings() const { return m_Settings; }
  const std::string& StandInHash() const { return m_StandInHash; }

 private:
  PrivateServerSettings m_Settings;
  std::string m_StandInHash;
};

// The reference private server object: log-on (ServerCheck) and user rights (UserRight2) from the
// SQLite database of the settings. Each method takes a request packet and returns the reply packet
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
  // the same answer, and both count towards the back-off of that id. On success the request's GUID
  // code becomes a session logged on as that user.
  Variant ServerCheck(const Variant& request);
  // ProjectName (the key) and UserName: answers "ResultArray", the rights set of the key for the
  // user, or the full-rights answer for a user who holds all rights. The request's GUID code must
  // belong to a session logged on as UserName; a key the database does not know is refused.
  Variant UserRight2(const Variant& request);

 private:
  // A connection for one call: an object that a client keeps (or an application server holds until
  // its lease ends) keeps no database file open between calls.
  Store OpenStore() const;
  void VerifyUser(Pack& pack, Store& db);
  void AnswerRights(Pack& pack, Store& db);
  void Fail(Pack& pack, const char16_t* member);

  std::shared_ptr<const ServerContext> m_Context;
};

// Registers "OVRAServer.PrivateServer" in this process's class registry; a later registration
// replaces an earlier one.
void RegisterPrivateServer(PrivateServerSettings settings);

}  // namespace dadaz::private_server

// For a host that loads the server as a plugin: registers the class with the database file
// `database`, or $DADAZ_PRIVATE_DB when it is null. Returns 0 on success, 1 when no database is
// named; never throws.
extern "C" int dadaz_private_server_register(const char* database);

#endif  // PRIVATE_SERVER_PRIVATE_SERVER_H_
