// Administration of users in SQLite: adding, removing, passwords and the listing.
#include "dadaz/common/error_info.h"
#include "dadaz/common/ustring.h"
#include "private_server/errors.h"
#include "private_server/sqlite/sqlite_store.h"

namespace dadaz::private_server {

// Adds, removes and lists users, and changes their passwords. Each change runs its body through
// Write as one transaction that may start again from the top, so a body keeps nothing outside the
// database that a second run would spoil. Rows are found by the folded id, while the spelling
// given when the user was added is kept for display. The two listings are plain reads outside
// Write that run an inner query for each outer row.
void SqliteStore::AddUser(const std::string& userId, const std::string& fullName, const std::string& hash,
                          bool allRights) {
  CheckUserId(userId);
  for (const char c : fullName) {
    // The cast matters where char is signed: the UTF-8 byte 0xC3 would be -61 there and be refused
    // as a control character, but as unsigned it is 195 and passes.
    if (static_cast<unsigned char>(c) < 0x20) {
      throw ErrorInfo(kErrInvalidValue, u"PrivateServer.Store", u"the full name holds a control character");
    }
  }
  Write([&] {
    Statement exists = m_Db.Cached("SELECT user_id FROM users WHERE user_key = ?1");
    exists.Bind(1, Fold(userId));
    // Looked up in the same transaction as the insert, so no other connection can take the id in
    // between. The error carries the stored spelling, which may differ from the one asked for.
    if (exists.Step()) {
      throw UserIdTaken(userId, exists.Text(0));
    }
    m_Db.Cached("INSERT INTO users(user_key, user_id, full_name, password_hash, all_rights) VALUES(?1, ?2, ?3, ?4, ?5)")
        .Bind(1, Fold(userId))
        .Bind(2, userId)
        .Bind(3, fullName)
        .Bind(4, hash)
        .Bind(5, int64_t{allRights ? 1 : 0})
        .Run();
  });
}

void SqliteStore::RemoveUser(const std::string& userId) {
  Write([&] {
    const std::string userKey = RequireUserKey(Fold(userId), userId);
    // The grants go with the user (ON DELETE CASCADE).
    m_Db.Cached("DELETE FROM users WHERE user_key = ?1").Bind(1, userKey).Run();
    // Counts and sessions are removed too, or a user added later under the same id would inherit
    // them.
    m_Db.Cached("DELETE FROM failed_logons WHERE user_key = ?1").Bind(1, userKey).Run();
    m_Db.Cached("DELETE FROM sessions WHERE user_key = ?1").Bind(1, userKey).Run();
  });
}

void SqliteStore::SetPasswordHash(const std::string& userId, const std::string& hash) {
  Write([&] {
    // Raises an error for an unknown user; the UPDATE alone would change no row and still succeed.
    const std::string userKey = RequireUserKey(Fold(userId), userId);
    m_Db.Cached("UPDATE users SET password_hash = ?2 WHERE user_key = ?1").Bind(1, userKey).Bind(2, hash).Run();
    m_Db.Cached("DELETE FROM failed_logons WHERE user_key = ?1").Bind(1, userKey).Run();
    // Sessions opened with the former password end with it, in the same transaction.
    m_Db.Cached("DELETE FROM sessions WHERE user_key = ?1").Bind(1, userKey).Run();
  });
}

std::vector<UserListing> SqliteStore::ListUsers() {
  std::vector<UserListing> users;
  Statement u = m_Db.Cached("SELECT user_key, user_id, full_name, all_rights FROM users ORDER BY user_key");
  while (u.Step()) {
    // The hash field stays empty, so a listing never carries password hashes.
    UserListing listing{{u.Text(1), u.Text(2), std::string(), u.Int(3) != 0}, {}};
    Statement grants = m_Db.Cached(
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

std::vector<KeyRights> SqliteStore::ListKeys() {
  std::vector<KeyRights> keys;
  Statement k = m_Db.Cached("SELECT key_fold, key_text, form FROM project_keys ORDER BY key_fold");
  while (k.Step()) {
    // A stored form other than "mask" reads as Text.
    KeyRights key{k.Text(1), k.Text(2) == "mask" ? RightsForm::Mask : RightsForm::Text, {}};
    Statement r = m_Db.Cached("SELECT right_name, position FROM rights WHERE key_fold = ?1 ORDER BY position");
    r.Bind(1, k.Text(0));
    while (r.Step()) key.Rights.push_back({r.Text(0), static_cast<int32_t>(r.Int(1)), false});
    keys.push_back(std::move(key));
  }
  return keys;
}

}  // namespace dadaz::private_server
