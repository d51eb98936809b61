// Administration of users in PostgreSQL: adding, removing, passwords and the listings.
#include <map>

#include "dadaz/common/error_info.h"
#include "dadaz/common/ustring.h"
#include "private_server/errors.h"
#include "private_server/postgres/pg_store.h"

namespace dadaz::private_server {

namespace {

constexpr PgStatement kUserIdOf{"user_id_of", "SELECT user_id FROM users WHERE user_key = $1::text", true};
constexpr PgStatement kAddUser{
    "add_user",
    "INSERT INTO users(user_key, user_id, full_name, password_hash, all_rights) "
    "VALUES($1::text, $2::text, $3::text, $4::text, $5::boolean)",
    false};
constexpr PgStatement kRemoveUser{"remove_user", "DELETE FROM users WHERE user_key = $1::text", false};
constexpr PgStatement kSetHash{"set_hash", "UPDATE users SET password_hash = $2::text WHERE user_key = $1::text", false};
constexpr PgStatement kForgetUserFailures{
    "forget_user_failures", "DELETE FROM failed_logons WHERE user_key = $1::text", false};
constexpr PgStatement kEndUserSessions{"end_user_sessions", "DELETE FROM sessions WHERE user_key = $1::text", false};
constexpr PgStatement kListUsers{
    "list_users", "SELECT user_key, user_id, full_name, all_rights FROM users ORDER BY user_key", true};
constexpr PgStatement kListGrants{"list_grants", R"sql(
SELECT g.user_key, k.key_text || '.' || r.right_name FROM grants g
JOIN project_keys k ON k.key_fold = g.key_fold
JOIN rights r ON r.key_fold = g.key_fold AND r.right_fold = g.right_fold
ORDER BY g.user_key, g.key_fold, r.position
)sql", true};
constexpr PgStatement kListKeys{"list_keys", R"sql(
SELECT k.key_fold, k.key_text, k.form, r.right_name, r.position FROM project_keys k
LEFT JOIN rights r ON r.key_fold = k.key_fold
ORDER BY k.key_fold, r.position
)sql", true};

}  // namespace

void PgStore::AddUser(const std::string& userId, const std::string& fullName, const std::string& hash,
                      bool allRights) {
  CheckUserId(userId);
  for (const char c : fullName) {
    if (static_cast<unsigned char>(c) < 0x20) {
      throw ErrorInfo(kErrInvalidValue, u"PrivateServer.Store", u"the full name holds a control character");
    }
  }
  m_Db.InTransaction([&] {
    PgResult exists = m_Db.Run(kUserIdOf, {Fold(userId)});
    if (exists.Rows() != 0) {
      throw UserIdTaken(userId, exists.Text(0, 0));
    }
    m_Db.Run(kAddUser, {Fold(userId), userId, fullName, hash, allRights});
  });
}

void PgStore::RemoveUser(const std::string& userId) {
  m_Db.InTransaction([&] {
    const std::string userKey = RequireUserKey(userId);
    // The grants go with the user (ON DELETE CASCADE).
    m_Db.Run(kRemoveUser, {userKey});
    m_Db.Run(kForgetUserFailures, {userKey});
    m_Db.Run(kEndUserSessions, {userKey});
  });
}

void PgStore::SetPasswordHash(const std::string& userId, const std::string& hash) {
  m_Db.InTransaction([&] {
    const std::string userKey = RequireUserKey(userId);
    m_Db.Run(kSetHash, {userKey, hash});
    m_Db.Run(kForgetUserFailures, {userKey});
    m_Db.Run(kEndUserSessions, {userKey});
  });
}

std::vector<UserListing> PgStore::ListUsers() {
  std::vector<UserListing> users;
  // Both reads in one transaction: the grants belong to the users listed.
  m_Db.InTransaction([&] {
    users.clear();
    PgResult u = m_Db.Run(kListUsers);
    std::map<std::string, size_t> byKey;
    for (int row = 0; row < u.Rows(); ++row) {
      byKey.emplace(u.Text(row, 0), users.size());
      users.push_back({{u.Text(row, 1), u.Text(row, 2), std::string(), u.Int(row, 3) != 0}, {}});
    }
    PgResult g = m_Db.Run(kListGrants);
    for (int row = 0; row < g.Rows(); ++row) {
      const auto it = byKey.find(g.Text(row, 0));
      if (it != byKey.end()) users[it->second].Grants.push_back(g.Text(row, 1));
    }
  });
  return users;
}

std::vector<KeyRights> PgStore::ListKeys() {
  std::vector<KeyRights> keys;
  PgResult r = m_Db.Run(kListKeys);
  std::string current;
  for (int row = 0; row < r.Rows(); ++row) {
    if (keys.empty() || r.Text(row, 0) != current) {
      current = r.Text(row, 0);
      keys.push_back({r.Text(row, 1), r.Text(row, 2) == "mask" ? RightsForm::Mask : RightsForm::Text, {}});
    }
    if (!r.IsNull(row, 3)) keys.back().Rights.push_back({r.Text(row, 3), static_cast<int32_t>(r.Int(row, 4)), false});
  }
  return keys;
}

}  // namespace dadaz::private_server
