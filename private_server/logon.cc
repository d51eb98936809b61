// ServerCheck: verifies a user id and password, with the back-off of repeated failures.
#include <cmath>

#include "dadaz/common/error_info.h"
#include "dadaz/common/text_case.h"
#include "private_server/errors.h"
#include "private_server/password.h"
#include "private_server/private_server.h"
#include "private_server/request_params.h"

namespace dadaz::private_server {

void PrivateServer::VerifyUser(Pack& pack, Store& db) {
  const std::string command = TextParam(pack, u"Command");
  if (!TextEquals(FromUtf8(command), u"VerifyUserID")) {
    throw ErrorInfo(kErrBadRequest, u"PrivateServer", u"unknown command " + FromUtf8(command));
  }
  const std::string userId = TextParam(pack, u"USERID");
  std::string password = TextParam(pack, u"Password");
  const std::string guid = GuidCode(pack);
  const PrivateServerSettings& settings = m_Context->Settings();
  const double now = Now(settings);

  // The answer of every refusal: the same for an unknown id and a wrong password.
  pack.SendOutParam(u"FullUserName", Variant(String()));
  pack.SendOutParam(u"result", Variant(false));

  const Store::Failures failures = db.FailuresOf(userId, now, settings.Backoff.ForgetAfter);
  const double wait = settings.Backoff.DelayAfter(failures.Count) - (now - failures.Last);
  if (wait > 0) {
    Wipe(password);
    const auto seconds = static_cast<int64_t>(std::ceil(wait));
    pack.SetErr(kErrTooManyLogons, u"Too many failed log-ons for this user id: try again in " +
                                       FromUtf8(std::to_string(seconds)) + u" s");
    return;
  }

  const std::optional<StoredUser> user = db.FindUser(userId);
  // An unknown id is checked against a stand-in hash of the same cost, so that it takes as long.
  const bool verified = user ? VerifyPassword(password, user->PasswordHash)
                             : (VerifyPassword(password, m_Context->StandInHash()), false);
  if (!verified) {
    Wipe(password);
    db.RecordFailure(userId, now, settings.Backoff.ForgetAfter);
    if (!guid.empty()) db.CloseSession(guid);
    return;
  }

  db.ClearFailures(userId);
  if (NeedsRehash(user->PasswordHash, settings.Limits)) db.ReplaceHash(userId, HashPassword(password, settings.Limits));
  Wipe(password);
  if (!guid.empty()) db.OpenSession(guid, userId, now, settings.SessionLifetime);
  pack.SendOutParam(u"FullUserName", Variant(FromUtf8(user->FullName)));
  pack.SendOutParam(u"result", Variant(true));
}

}  // namespace dadaz::private_server
