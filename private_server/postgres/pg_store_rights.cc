// Rights data in PostgreSQL: project keys, the rights defined for each, and the grants of each user.
#include "dadaz/common/error_info.h"
#include "dadaz/common/ustring.h"
#include "private_server/errors.h"
#include "private_server/postgres/pg_store.h"

namespace dadaz::private_server {

namespace {

const char* FormText(RightsForm form) { return form == RightsForm::Mask ? "mask" : "text"; }

// The key and its rights with one user's grants, in one round trip: a key without rights gives one
// row whose right columns are NULL. Each grant is one look-up of the grants' primary key, so the
// time grows with the key's rights alone, whatever the planner knows of the tables yet.
constexpr PgStatement kRightsOf{"rights_of", R"sql(
SELECT k.key_text, k.form, r.right_name, r.position,
       EXISTS(SELECT 1 FROM grants g
              WHERE g.user_key = $2::text AND g.key_fold = r.key_fold AND g.right_fold = r.right_fold)
FROM project_keys k
LEFT JOIN rights r ON r.key_fold = k.key_fold
WHERE k.key_fold = $1::text
ORDER BY r.position
)sql", true};

constexpr PgStatement kUserExists{"user_exists", "SELECT 1 FROM users WHERE user_key = $1::text", true};
constexpr PgStatement kSetAllRights{
    "set_all_rights", "UPDATE users SET all_rights = $2::boolean WHERE user_key = $1::text", false};
constexpr PgStatement kDefineKey{
    "define_key",
    "INSERT INTO project_keys(key_fold, key_text, form) VALUES($1::text, $2::text, $3::text) ON CONFLICT DO NOTHING",
    false};
constexpr PgStatement kSetForm{"set_form", "UPDATE project_keys SET form = $2::text WHERE key_fold = $1::text", false};
constexpr PgStatement kDefineRight{"define_right", R"sql(
INSERT INTO rights(key_fold, right_fold, right_name, position)
SELECT $1::text, $2::text, $3::text, coalesce(max(position), 0) + 1 FROM rights WHERE key_fold = $1::text
ON CONFLICT DO NOTHING
)sql", false};
constexpr PgStatement kKeyShape{
    "key_shape",
    "SELECT k.form, (SELECT count(*) FROM rights r WHERE r.key_fold = k.key_fold) FROM project_keys k "
    "WHERE k.key_fold = $1::text",
    true};
constexpr PgStatement kGrant{
    "grant_right",
    "INSERT INTO grants(user_key, key_fold, right_fold) VALUES($1::text, $2::text, $3::text) ON CONFLICT DO NOTHING",
    false};
constexpr PgStatement kRevoke{
    "revoke_right", "DELETE FROM grants WHERE user_key = $1::text AND key_fold = $2::text AND right_fold = $3::text",
    false};

}  // namespace

std::optional<KeyRights> PgStore::RightsOf(const std::string& key, const std::string& userId) {
  PgResult r = m_Db.Run(kRightsOf, {Fold(key), Fold(userId)});
  if (r.Rows() == 0) return std::nullopt;
  KeyRights result{r.Text(0, 0), r.Text(0, 1) == "mask" ? RightsForm::Mask : RightsForm::Text, {}};
  for (int row = 0; row < r.Rows(); ++row) {
    if (r.IsNull(row, 2)) continue;
    result.Rights.push_back({r.Text(row, 2), static_cast<int32_t>(r.Int(row, 3)), r.Int(row, 4) != 0});
  }
  return result;
}

std::string PgStore::RequireUserKey(const std::string& userId) {
  const std::string userKey = Fold(userId);
  if (m_Db.Run(kUserExists, {userKey}).Rows() == 0) {
    throw ErrorInfo(kErrNoSuchUser, u"PrivateServer.Store", FromUtf8("no user '" + userId + "'"));
  }
  return userKey;
}

void PgStore::ChangeRights(const RightsChange& change) {
  for (const auto& [key, right] : change.Rights) {
    CheckName(key, "the project key", false);
    CheckName(right, "the right name", false);
  }
  m_Db.InTransaction([&] {
    const std::string userKey = RequireUserKey(change.UserId);
    if (change.AllRights) m_Db.Run(kSetAllRights, {userKey, *change.AllRights});
    for (const auto& [key, right] : change.Rights) {
      const std::string keyFold = Fold(key);
      const std::string rightFold = Fold(right);
      m_Db.Run(kDefineKey, {keyFold, key, FormText(change.Form.value_or(RightsForm::Text))});
      if (change.Form) m_Db.Run(kSetForm, {keyFold, FormText(*change.Form)});
      m_Db.Run(kDefineRight, {keyFold, rightFold, right});
      // A mask answers bits 1 to 30 only: a key in that form may not define more rights.
      PgResult shape = m_Db.Run(kKeyShape, {keyFold});
      if (shape.Rows() == 1 && shape.Text(0, 0) == "mask" && shape.Int(0, 1) > kMaxMaskRights) {
        throw ErrorInfo(kErrInvalidValue, u"PrivateServer.Store",
                        FromUtf8("the key '" + key + "' answers a bit mask, which holds at most 30 rights"));
      }
      m_Db.Run(change.Granted ? kGrant : kRevoke, {userKey, keyFold, rightFold});
    }
  });
}

}  // namespace dadaz::private_server
