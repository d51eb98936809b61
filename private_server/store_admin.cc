// Administration of users: adding, passwords, the all-rights flag and the listing.
#include "private_server/store.h"

#include "dadaz/common/error_info.h"
#include "dadaz/common/ustring.h"
#include "private_server/errors.h"

namespace dadaz::private_server {

// Adds, changes, removes and lists users, and lists the project keys with their rights. Each
// change opens a Transaction before it looks for the user, so that the check and the writes belong
// together, and it takes effect with the Commit at the end. Rows are found by the folded user id,
// while the id as typed is kept for display. The listings run one inner query per user or key and
// sort by folded key.
void Store::AddUser(const std::string& userId, const std::string& fullName, const std::string& hash,
                    bool allRights) {
  // User ids may hold a full stop, unlike keys and rights.
  CheckName(userId, "the user id", true);
  for (const char c : fullName) {
    // Without the cast, a signed char would make the bytes of non-ASCII letters negative: 0xC3
    // would be -61 and count as a control character.
    if (static_cast<unsigned char>(c) < 0x20) {
      throw ErrorInfo(kErrInvalidValue, u"PrivateServer.Store", u"the full name holds a control character");
    }
  }
  Transaction t(m_Db);
  Statement exists = m_Db.Prepare("SELECT user_id FROM users WHERE user_key = ?1");
  exists.Bind(1, Fold(userId));
  if (exists.Step()) {
    // The stored spelling is named when it differs: adding "alice" when "Alice" exists says that
    // it is taken by 'Alice'.
    throw ErrorInfo(kErrUserExists, u"PrivateServer.Store",
                    FromUtf8(exists.Text(0) == userId ? "the user id '" + userId + "' is taken"
                                                      : "the user id '" + userId + "' is taken (by '" + exists.Text(0) + "')"));
  }
  m_Db.Prepare("INSERT INTO users(user_key, user_id, full_name, password_hash, all_rights) VALUES(?1, ?2, ?3, ?4, ?5)")
      .Bind(1, Fold(userId))
      .Bind(2, userId)
      .Bind(3, fullName)
      .Bind(4, hash)
      .Bind(5, int64_t{allRights ? 1 : 0})
      .Run();
  t.Commit();
}

// Unlike ReplaceHash, this raises for an unknown user and also resets the failure count and the
// sessions.
void Store::SetPasswordHash(const std::string& userId, const std::string& hash) {
  Transaction t(m_Db);
  const std::string userKey = RequireUserKey(userId);
  m_Db.Prepare("UPDATE users SET password_hash = ?2 WHERE user_key = ?1").Bind(1, userKey).Bind(2, hash).Run();
  // A new password starts a new count and ends the sessions of the old one.
  m_Db.Prepare("DELETE FROM failed_logons WHERE user_key = ?1").Bind(1, userKey).Run();
  m_Db.Prepare("DELETE FROM sessions WHERE user_key = ?1").Bind(1, userKey).Run();
  t.Commit();
}

void Store::RemoveUser(const std::string& userId) {
  Transaction t(m_Db);
  const std::string userKey = RequireUserKey(userId);
  // Sessions and counts are deleted by name. If they stayed, a user added later under the same id
  // would inherit them.
  m_Db.Prepare("DELETE FROM sessions WHERE user_key = ?1").Bind(1, userKey).Run();
  m_Db.Prepare("DELETE FROM failed_logons WHERE user_key = ?1").Bind(1, userKey).Run();
  m_Db.Prepare("DELETE FROM users WHERE user_key = ?1").Bind(1, userKey).Run();  // grants cascade
  t.Commit();
}

// Grants are left alone, so switching the flag off leaves the user with the rights granted singly.
void Store::SetAllRights(const std::string& userId, bool allRights) {
  Transaction t(m_Db);
  const std::string userKey = RequireUserKey(userId);
  m_Db.Prepare("UPDATE users SET all_rights = ?2 WHERE user_key = ?1")
      .Bind(1, userKey)
      .Bind(2, int64_t{allRights ? 1 : 0})
      .Run();
  t.Commit();
}

std::vector<UserListing> Store::ListUsers() {
  std::vector<UserListing> users;
  Statement u = m_Db.Prepare("SELECT user_key, user_id, full_name, all_rights FROM users ORDER BY user_key");
  while (u.Step()) {
    // The password hash is not selected, and its field stays empty in a listing.
    UserListing listing{{u.Text(1), u.Text(2), std::string(), u.Int(3) != 0}, {}};
    // The joins bring back the spelling as defined, such as "SALES.VIEW", from folded grant rows.
    // A user without grants gets an empty list.
    Statement grants = m_Db.Prepare(
        "SELECT k.key_text || '.' || r.right_name FROM grants g "
        "JOIN project_keys k ON k.key_fold = g.key_fold "
        "JOIN rights r ON r.key_fold = g.key_fold AND r.right_fold = g.right_fold "
        "WHERE g.user_key = ?1 ORDER BY g.key_fold, r.position");
    grants.Bind(1, u.Text(0));
    while (grants.Step()) listing.Grants.push_back(grants.Text(0));
    users.push_back(std::move(listing));
  }
  return users;
}

std::vector<KeyRights> Store::ListKeys() {
  std::vector<KeyRights> keys;
  Statement k = m_Db.Prepare("SELECT key_fold, key_text, form FROM project_keys ORDER BY key_fold");
  while (k.Step()) {
    // A key without rights is listed too, with an empty list.
    KeyRights key{k.Text(1), k.Text(2) == "mask" ? RightsForm::Mask : RightsForm::Text, {}};
    // The order matters: callers get the rights by position, and Granted is false because no user
    // is asked about.
    Statement r = m_Db.Prepare("SELECT right_name, position FROM rights WHERE key_fold = ?1 ORDER BY position");
    r.Bind(1, k.Text(0));
    while (r.Step()) key.Rights.push_back({r.Text(0), static_cast<int32_t>(r.Int(1)), false});
    keys.push_back(std::move(key));
  }
  return keys;
}

}  // namespace dadaz::private_server
