// ServerCheck: verifies a user id and password, with the back-off of repeated failures.
#include <cmath>

#include "dadaz/common/error_info.h"
#include "dadaz/common/text_case.h"
#include "private_server/errors.h"
#include "private_server/figures.h"
#include "private_server/log_text.h"
#include "private_server/password.h"
#include "private_server/private_server.h"
#include "private_server/request_params.h"

namespace dadaz::private_server {

namespace {

String Seconds(double wait) { return FromUtf8(std::to_string(static_cast<int64_t>(std::ceil(wait)))); }

// The password's bytes are overwritten however the call ends.
class WipeOnExit {
 public:
  explicit WipeOnExit(std::string& secret) : m_Secret(secret) {}
  ~WipeOnExit() { Wipe(m_Secret); }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  std::string& m_Secret;
};

}  // namespace

void PrivateServer::VerifyUser(Pack& pack) {
  const std::string command = TextParam(pack, u"Command");
  if (!TextEquals(FromUtf8(command), u"VerifyUserID")) {
    throw ErrorInfo(kErrBadRequest, u"PrivateServer", u"unknown command " + FromUtf8(command));
  }
  const std::string userId = TextParam(pack, u"USERID");
  std::string password = TextParam(pack, u"Password");
  const WipeOnExit wiper(password);
  const std::string guid = GuidCode(pack);
  const ServerContext& context = *m_Context;
  const CallContext* call = CurrentCall();

  // The answer of every refusal: the same for an unknown id and a wrong password.
  pack.SendOutParam(u"FullUserName", Variant(String()));
  pack.SendOutParam(u"result", Variant(false));
  auto logFailure = [&](const char* what) { LogLogon(LogLevel::Warning, "refused", what, userId, call); };

  // An id no user can have is refused before it costs a password check or a row in the database.
  try {
    CheckUserId(userId);
  } catch (const ErrorInfo& e) {
    Wipe(password);
    logFailure("refused log-on");
    CountLogon(LogonOutcome::Refused);
    pack.SetErr(kErrBadRequest, e.Description());
    return;
  }

  // The place is taken before the attempt is counted: a log-on refused as busy has checked nothing
  // and is not counted, so that load alone never locks a user out. It is taken before a database
  // connection too, so that waiting log-ons hold none.
  const ServerContext::CheckPlace place(context);
  if (!place) {
    Wipe(password);
    CountLogon(LogonOutcome::Busy);
    LogLogon(LogLevel::Warning, "busy", "log-on refused as the server is busy", userId, call);
    pack.SetErr(kErrServerBusy, u"server busy: too many log-ons at once, try again shortly");
    return;
  }
  const RunningPasswordCheck running;
  WithStore([&](Store& db) { Check(pack, db, userId, password, guid, call); });
}

void PrivateServer::Check(Pack& pack, Store& db, const std::string& userId, std::string& password,
                          const std::string& guid, const CallContext* call) {
  const ServerContext& context = *m_Context;
  const PrivateServerSettings& settings = context.Settings();
  const std::string peer = PeerKey(call);
  const SessionPeer caller = SessionPeerOf(call);
  auto logFailure = [&](const char* what) { LogLogon(LogLevel::Warning, "refused", what, userId, call); };

  const double now = Now(settings);
  const AttemptRules rules{settings.Backoff, settings.PeerBackoff, settings.MaxFailureRows};
  const Reservation reservation = db.ReserveAttempt(userId, peer, now, rules);
  if (reservation.Outcome != Reservation::Verdict::Check) {
    Wipe(password);
    CountLogon(LogonOutcome::BackedOff);
    LogLogon(LogLevel::Warning, "backed_off", "log-on backed off after repeated failures", userId, call);
    pack.SetErr(kErrTooManyLogons, reservation.Outcome == Reservation::Verdict::UserWaits
                                       ? u"Too many failed log-ons for this user id: try again in " +
                                             Seconds(reservation.Wait) + u" s"
                                       : u"Too many failed log-ons from this client: try again in " +
                                             Seconds(reservation.Wait) + u" s");
    return;
  }

  // The attempt counts as a failure from here on, until its password is found to match.
  const std::optional<StoredUser> user = db.FindUser(userId);
  // Every check goes through here, so that the hook sees the hash of each check that runs.
  auto checkAgainst = [&](const std::string& hash) {
    if (settings.OnPasswordCheck) settings.OnPasswordCheck(hash);
    return VerifyPassword(password, hash);
  };
  // An unknown id is checked against a stand-in hash of the same cost, so that it takes as long.
  const bool verified = user ? checkAgainst(user->PasswordHash) : (checkAgainst(context.StandInHash()), false);
  if (!verified) {
    Wipe(password);
    logFailure("failed log-on");
    CountLogon(LogonOutcome::Refused);
    // Ends the GUID's session only when it is this user's, opened from here: a stranger's guess
    // cannot end another's.
    if (!guid.empty()) db.CloseSession(guid, userId, caller);
    return;
  }

  db.AttemptSucceeded(userId, peer);
  if (NeedsRehash(user->PasswordHash, settings.Limits)) {
    db.ReplaceHash(userId, user->PasswordHash, HashPassword(password, settings.Limits));
  }
  Wipe(password);
  if (!guid.empty() && !db.OpenSession(guid, userId, caller, now, settings.SessionLifetime)) {
    logFailure("log-on into a session in use");
    CountLogon(LogonOutcome::Refused);
    pack.SetErr(kErrSessionInUse, u"this session GUID is in use by another log-on: log on with a new session");
    return;
  }
  CountLogon(LogonOutcome::Succeeded);
  LogLogon(LogLevel::Notice, "succeeded", "log-on succeeded", userId, call);
  pack.SendOutParam(u"FullUserName", Variant(FromUtf8(user->FullName)));
  pack.SendOutParam(u"result", Variant(true));
}

void PrivateServer::LogLogon(LogLevel level, std::string_view outcome, const char* what, const std::string& userId,
                             const CallContext* call) const {
  // A host logs every log-on of its callers; an in-process caller is told by its own answer.
  if (call == nullptr) return;
  m_Context->Audit(level, outcome,
                   "private server: " + std::string(what) + " for user id " + LogText(userId) + " from " +
                       LogText(call->Peer) + (call->PeerIdentity.empty() ? "" : " as " + LogText(call->PeerIdentity)));
}

}  // namespace dadaz::private_server
