#ifndef PRIVATE_SERVER_STORE_H_
#define PRIVATE_SERVER_STORE_H_

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dadaz/common/error_info.h"
#include "private_server/backoff.h"

namespace dadaz::private_server {

// How a project key answers its rights: a rights text ("1" at the position of each granted right)
// or a Long bit mask (bit p for the right at position p, at most 30 rights).
enum class RightsForm { Text, Mask };

inline constexpr int32_t kMaxMaskRights = 30;

struct StoredUser {
  std::string UserId;  // as it was added
  std::string FullName;
  std::string PasswordHash;
  bool AllRights = false;
};

struct DefinedRight {
  std::string Name;  // as it was defined
  int32_t Position;  // 1-based, in the order of definition
  bool Granted;      // for the user asked about
};

struct KeyRights {
  std::string Key;  // as it was defined
  RightsForm Form = RightsForm::Text;
  std::vector<DefinedRight> Rights;  // by position
};

struct UserListing {
  StoredUser User;
  std::vector<std::string> Grants;  // "KEY.RIGHT", by key and position
};

// What the back-off lets a log-on attempt do.
struct AttemptRules {
  BackoffPolicy User;  // per user id (folded), existing or not
  BackoffPolicy Peer;  // per calling peer; not applied when the peer is ""
  // Counts kept per table at most (user ids, peers); beyond it the oldest are dropped, so that
  // made-up ids cannot grow the database without bound.
  int64_t MaxFailureRows = 100'000;
};

// The outcome of reserving an attempt: Check means the attempt is counted and its password may be
// checked; otherwise nothing was counted and Wait says how many seconds remain.
struct Reservation {
  enum class Verdict { Check, UserWaits, PeerWaits };
  Verdict Outcome = Verdict::Check;
  double Wait = 0;
};

// Who opens or ends a session: the caller's verified client identity ("" without one) and its
// transport address without the port ("" for an in-process call).
struct SessionPeer {
  std::string Identity;
  std::string Address;
  bool operator==(const SessionPeer&) const = default;
};

// A logged-on session.
struct SessionRecord {
  std::string UserKey;  // the folded user id
  SessionPeer OpenedBy;  // Identity is what the session is bound to
  double Started = 0;
};

// One administration change of rights, applied as a whole or not at all.
struct RightsChange {
  std::string UserId;
  std::optional<bool> AllRights;                           // set or clear the all-rights flag
  std::vector<std::pair<std::string, std::string>> Rights;  // (key, right) pairs to grant or revoke
  bool Granted = true;
  // The form of the keys named; a key defined by this change without a form answers a text.
  std::optional<RightsForm> Form;
};

// Everything the reference private server keeps: users (user ids compared case-insensitively
// through their Unicode case folding, see Fold), password hashes, the rights defined per project
// key and those granted per user, failed log-on counts per user id and per peer, and logged-on
// sessions. Implemented once per database engine; every implementation behaves alike.
//
// Guarantees of every implementation:
// - every statement is prepared and takes outside values only as bound parameters;
// - every member is one transaction: a member that raises has changed nothing;
// - a failure of the database raises ErrorInfo kErrStorage; the bad input of administration raises
//   kErrInvalidValue, kErrNoSuchUser or kErrUserExists;
// - the counts and sessions are shared by every host on the same database: ReserveAttempt and
//   OpenSession decide in one atomic step, never by a read in the host followed by a write.
//
// A Store is one connection: use it on one thread at a time (StorePool shares them between threads).
class Store {
 public:
  virtual ~Store() = default;

  // ---- Log-on ----
  virtual std::optional<StoredUser> FindUser(const std::string& userId) = 0;
  // Replaces the hash of userId with newHash only while it is still oldHash, so that re-hashing
  // after a log-on never undoes a password change made meanwhile.
  virtual void ReplaceHash(const std::string& userId, const std::string& oldHash, const std::string& newHash) = 0;

  // Reserves the place of one log-on attempt before its password is checked. When the back-off of
  // the user id (and of the peer, when peer is not "") lets an attempt through at now, the attempt
  // is counted as a failure of both at once and Check is answered; a refused attempt changes
  // nothing. Parallel attempts on any number of hosts therefore check at most as many passwords as
  // the rules allow. AttemptSucceeded undoes the count of an attempt whose password matched.
  virtual Reservation ReserveAttempt(const std::string& userId, const std::string& peer, double now,
                                     const AttemptRules& rules) = 0;
  // The password of a reserved attempt matched: clears the user id's count and gives the peer back
  // the failure its reservation counted.
  virtual void AttemptSucceeded(const std::string& userId, const std::string& peer) = 0;

  // Failed log-ons in a row of a user id or a peer and the time of the last one; a count older than
  // forgetAfter reads as 0.
  struct Failures {
    int64_t Count = 0;
    double Last = 0;
  };
  virtual Failures FailuresOf(const std::string& userId, double now, double forgetAfter) = 0;
  virtual Failures PeerFailuresOf(const std::string& peer, double now, double forgetAfter) = 0;
  virtual void ClearFailures(const std::string& userId) = 0;

  // Logs the session guid on as userId, bound to peer.Identity ("" for none), in one atomic step,
  // and answers whether it did. Opened are: a new GUID, an expired session, and a live session with
  // the same identity when it is the same user (renewed) or when it moves to another user from the
  // peer that opened it (the same non-empty identity, or else the same address: a client changing
  // its user). Any other live session is left as it is: it is never moved to another user from
  // elsewhere, nor taken by another identity. Sessions older than lifetime are dropped on the way.
  virtual bool OpenSession(const std::string& guid, const std::string& userId, const SessionPeer& peer, double now,
                           double lifetime) = 0;
  // Ends the session guid only when it is logged on as userId and was opened by peer.
  virtual void CloseSession(const std::string& guid, const std::string& userId, const SessionPeer& peer) = 0;
  // The session of guid when it started less than lifetime ago (and not after now).
  virtual std::optional<SessionRecord> FindSession(const std::string& guid, double now, double lifetime) = 0;

  // ---- Rights ----
  // The rights of a key with the grants of one user; nullopt for a key the database does not know.
  virtual std::optional<KeyRights> RightsOf(const std::string& key, const std::string& userId) = 0;

  // ---- Administration ----
  // Refuses a user id that CheckUserId refuses and a full name with control characters.
  virtual void AddUser(const std::string& userId, const std::string& fullName, const std::string& hash,
                       bool allRights) = 0;
  // Removes the user with the user's grants, sessions and failure count.
  virtual void RemoveUser(const std::string& userId) = 0;
  // A new password starts a new failure count and ends the sessions of the old one.
  virtual void SetPasswordHash(const std::string& userId, const std::string& hash) = 0;
  // Sets the all-rights flag and defines the keys (with change.Form, or Text for a new key when none
  // is given) and rights that are missing, then grants or revokes each right for the user. A revoke
  // of a right that was not defined defines it, so that it is refused to everyone who does not hold
  // it. A key in mask form holds at most kMaxMaskRights rights. All or nothing.
  virtual void ChangeRights(const RightsChange& change) = 0;
  virtual std::vector<UserListing> ListUsers() = 0;
  // Every key with its defined rights (Granted false).
  virtual std::vector<KeyRights> ListKeys() = 0;

  // The version of the schema the database holds (kSchemaVersion once opened).
  virtual int64_t SchemaVersion() = 0;

  // Conveniences over ChangeRights.
  void SetAllRights(const std::string& userId, bool allRights);
  void SetGrant(const std::string& userId, const std::string& key, const std::string& right, bool granted,
                std::optional<RightsForm> form);

  // The case-insensitive key of a user id, project key or right name.
  static std::string Fold(const std::string& text);
};

// The schema version this build writes; an older database is migrated when it is opened.
inline constexpr int64_t kSchemaVersion = 2;

// What a Store is opened for.
enum class StoreUse {
  Serve,       // the server: the database must exist and hold this server's schema
  Administer,  // administration of an existing database: also checks the file's integrity first
  Create,      // `user init` / `user add`: creates the database and its schema when missing
};

// Opens the database named by location, as $DADAZ_PRIVATE_DB and --db give it: a
// "postgresql://" or "postgres://" URI is a PostgreSQL database, anything else a SQLite file path.
// Raises kErrStorage when it cannot be opened (a missing file for Serve and Administer, a file of
// another program, a damaged file, an unreachable server).
std::unique_ptr<Store> OpenStore(const std::string& location, StoreUse use);

// Whether location names a PostgreSQL database.
bool IsPostgresLocation(const std::string& location);

// The back ends behind OpenStore.
std::unique_ptr<Store> OpenSqliteStore(const std::string& path, StoreUse use);
// Supplied by the PostgreSQL back end; without it, raises kErrStorage "PostgreSQL support is not
// built in".
std::unique_ptr<Store> OpenPostgresStore(const std::string& uri, StoreUse use);

// The URI as messages and logs may show it: scheme, user, hosts, ports and database name only. The
// password, the query parameters and anything libpq could not parse never appear. Supplied by the
// PostgreSQL back end.
std::string RedactedUri(const std::string& uri);

// Location text fit for messages and logs: a URI without its password.
std::string LocationForMessages(const std::string& location);

// sql with every mark (such as "$T") replaced by its name: for statements that the back ends
// write once for several tables of their own schema. Names are fixed identifiers of the server,
// never outside text.
std::string WithNames(std::string sql, std::initializer_list<std::pair<std::string_view, std::string_view>> names);

// Refuses (kErrInvalidValue) a user id, key or right name that is empty, longer than 128
// characters, has blanks at either end or control characters, or (for keys and rights, which the
// client splits at ".") holds a full stop. what names the value in the message.
void CheckName(const std::string& text, const char* what, bool allowDot);

// CheckName for a user id, which also refuses the invisible bidirectional marks and overrides
// (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069) and C1 control characters, so that
// no id can pose as another in a listing or a log. Log-on refuses such ids unchecked as well.
void CheckUserId(const std::string& userId);

// The refusal of AddUser for a user id whose folded form is taken; existing is the stored
// spelling, named only when it differs from the one asked for.
ErrorInfo UserIdTaken(const std::string& userId, const std::string& existing);

}  // namespace dadaz::private_server

#endif  // PRIVATE_SERVER_STORE_H_
