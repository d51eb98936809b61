#ifndef PRIVATE_SERVER_STORE_H_
#define PRIVATE_SERVER_STORE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "private_server/sqlite_db.h"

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

// The database of the reference private server: users (user ids compared case-insensitively
// through their Unicode case folding), password hashes, the rights defined per project key and
// those granted per user, failed log-on counts and logged-on sessions.
//
// Every statement is prepared and takes outside values only as bound parameters. A Store is one
// connection: use it on one thread at a time.
class Store {
 public:
  // Opens an existing database made by Create; a missing file or a file of another program
  // raises kErrStorage.
  static Store Open(const std::string& path);
  // Opens the database, creating the file and its tables when it is missing.
  static Store Create(const std::string& path);

  // ---- Log-on ----
  std::optional<StoredUser> FindUser(const std::string& userId);
  void ReplaceHash(const std::string& userId, const std::string& hash);
  // Failed log-ons in a row of a user id (existing or not) and the time of the last one; a count
  // older than forgetAfter reads as 0.
  struct Failures {
    int64_t Count = 0;
    double Last = 0;
  };
  Failures FailuresOf(const std::string& userId, double now, double forgetAfter);
  void RecordFailure(const std::string& userId, double now, double forgetAfter);
  void ClearFailures(const std::string& userId);
  // The session of a GUID code is logged on as userId from now on / no longer.
  void OpenSession(const std::string& guid, const std::string& userId, double now, double lifetime);
  void CloseSession(const std::string& guid);
  // The folded user id a session is logged on as, when it started less than lifetime ago.
  std::optional<std::string> SessionUserKey(const std::string& guid, double now, double lifetime);

  // ---- Rights ----
  // The rights of a key with the grants of one user; nullopt for a key the database does not know.
  std::optional<KeyRights> RightsOf(const std::string& key, const std::string& userId);

  // ---- Administration ----
  void AddUser(const std::string& userId, const std::string& fullName, const std::string& hash, bool allRights);
  void SetPasswordHash(const std::string& userId, const std::string& hash);
  void SetAllRights(const std::string& userId, bool allRights);
  // Removes the user with its grants, failed log-on count and sessions; raises for an unknown user.
  void RemoveUser(const std::string& userId);
  // Defines the key (with the given form, or Text for a new key when none is given) and the right
  // when they are missing, then grants or revokes the right for the user. A revoke of a right that
  // was not defined defines it, so that it is refused to everyone who does not hold it.
  void SetGrant(const std::string& userId, const std::string& key, const std::string& right, bool granted,
                std::optional<RightsForm> form);
  std::vector<UserListing> ListUsers();
  // Every key with its defined rights (Granted false).
  std::vector<KeyRights> ListKeys();

  // The case-insensitive key of a user id, project key or right name.
  static std::string Fold(const std::string& text);

 private:
  Store(const std::string& path, Database::Mode mode);
  void CheckSchema(bool create, const std::string& path);
  std::string RequireUserKey(const std::string& userId);

  Database m_Db;
};

// Refuses (kErrInvalidValue) a user id, key or right name that is empty, longer than 128
// characters, has blanks at either end or control characters, or (for keys and rights, which the
// client splits at ".") holds a full stop. what names the value in the message.
void CheckName(const std::string& text, const char* what, bool allowDot);

}  // namespace dadaz::private_server

#endif  // PRIVATE_SERVER_STORE_H_
