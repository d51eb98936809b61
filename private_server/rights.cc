// UserRight2: the rights set of one project key for the user of a logged-on session.
#include "dadaz/common/error_info.h"
#include "private_server/errors.h"
#include "private_server/private_server.h"
#include "private_server/request_params.h"
#include "private_server/rights_answer.h"

namespace dadaz::private_server {

void PrivateServer::AnswerRights(Pack& pack, Store& db) {
  const std::string key = TextParam(pack, u"ProjectName");
  const std::string userId = TextParam(pack, u"UserName");
  const std::string guid = GuidCode(pack);
  const PrivateServerSettings& settings = m_Context->Settings();

  // The rights of a user are told only to a session that logged on as that user, and only to the
  // verified identity the session was opened from; a session opened without one is answered only
  // at the address that opened it, so a GUID seen elsewhere is no bearer token.
  const std::optional<SessionRecord> session =
      guid.empty() ? std::nullopt : db.FindSession(guid, Now(settings), settings.SessionLifetime);
  const SessionPeer caller = SessionPeerOf(CurrentCall());
  const bool mine = session && session->UserKey == Store::Fold(userId) &&
                    session->OpenedBy.Identity == caller.Identity &&
                    (!caller.Identity.empty() || session->OpenedBy.Address == caller.Address);
  const std::optional<StoredUser> user = mine ? db.FindUser(userId) : std::nullopt;
  if (!user) {
    throw ErrorInfo(kErrNotLoggedOn, u"PrivateServer",
                    u"this session is not logged on as " + FromUtf8(userId) + u": log on first");
  }

  // A key the database does not know is refused, never answered with an empty set: the client
  // would grant every right that a set does not list.
  const std::optional<KeyRights> rights = db.RightsOf(key, userId);
  if (!rights) throw ErrorInfo(kErrUnknownKey, u"PrivateServer", u"the project key " + FromUtf8(key) + u" is not known");

  pack.SendOutParam(u"ResultArray", user->AllRights ? FullRightsAnswer() : RightsAnswer(*rights, FromUtf8(user->UserId)));
}

}  // namespace dadaz::private_server
