// Rights data in SQLite: project keys, the rights defined for each, and the grants of each user.
#include "dadaz/common/error_info.h"
#include "dadaz/common/ustring.h"
#include "private_server/errors.h"
#include "private_server/sqlite/sqlite_store.h"

namespace dadaz::private_server {

namespace {
// Reads and changes what users may do under each project key. Keys, rights and users are matched
// by their folded names, and the spelling first stored is what readers get back. ChangeRights
// defines a key or right it does not know before it grants or revokes it, so no separate step
// creates them. The whole change is one transaction: an error at any pair undoes the pairs before
// it.
const char* FormText(RightsForm form) { return form == RightsForm::Mask ? "mask" : "text"; }
}  // namespace

std::optional<KeyRights> SqliteStore::RightsOf(const std::string& key, const std::string& userId) {
  const std::string keyFold = Fold(key);
  Statement k = m_Db.Cached("SELECT key_text, form FROM project_keys WHERE key_fold = ?1");
  k.Bind(1, keyFold);
  // No value means an unknown key, unlike a known key of which the user holds nothing.
  if (!k.Step()) return std::nullopt;
  KeyRights result{k.Text(0), k.Text(1) == "mask" ? RightsForm::Mask : RightsForm::Text, {}};

  // The user is matched in the join condition, not in WHERE, so rights without a grant stay in the
  // result as not granted. An unknown user thus gets the full list with nothing granted.
  Statement r = m_Db.Cached(
      "SELECT r.right_name, r.position, g.user_key IS NOT NULL FROM rights r "
      "LEFT JOIN grants g ON g.key_fold = r.key_fold AND g.right_fold = r.right_fold AND g.user_key = ?2 "
      "WHERE r.key_fold = ?1 ORDER BY r.position");
  r.Bind(1, keyFold).Bind(2, Fold(userId));
  while (r.Step()) result.Rights.push_back({r.Text(0), static_cast<int32_t>(r.Int(1)), r.Int(2) != 0});
  return result;
}

// Called inside Write, so the user cannot vanish between this check and the statements that
// follow. userKey must already be folded; userId serves only the error text.
std::string SqliteStore::RequireUserKey(const std::string& userKey, const std::string& userId) {
  Statement s = m_Db.Cached("SELECT 1 FROM users WHERE user_key = ?1");
  s.Bind(1, userKey);
  if (!s.Step()) throw ErrorInfo(kErrNoSuchUser, u"PrivateServer.Store", FromUtf8("no user '" + userId + "'"));
  return userKey;
}

void SqliteStore::ChangeRights(const RightsChange& change) {
  for (const auto& [key, right] : change.Rights) {
    CheckName(key, "the project key", false);
    CheckName(right, "the right name", false);
  }
  Write([&] {
    const std::string userKey = RequireUserKey(Fold(change.UserId), change.UserId);
    // An absent value leaves the flag as it is; only a given true or false is written.
    if (change.AllRights) {
      m_Db.Cached("UPDATE users SET all_rights = ?2 WHERE user_key = ?1")
          .Bind(1, userKey)
          .Bind(2, int64_t{*change.AllRights ? 1 : 0})
          .Run();
    }
    for (const auto& [key, right] : change.Rights) {
      const std::string keyFold = Fold(key);
      const std::string rightFold = Fold(right);
      m_Db.Cached("INSERT INTO project_keys(key_fold, key_text, form) VALUES(?1, ?2, ?3) ON CONFLICT DO NOTHING")
          .Bind(1, keyFold)
          .Bind(2, key)
          .Bind(3, FormText(change.Form.value_or(RightsForm::Text)))
          .Run();
      // The insert above leaves an existing key alone, so a requested form needs its own update.
      // Without one, a new key is text and an old key keeps its form.
      if (change.Form) {
        m_Db.Cached("UPDATE project_keys SET form = ?2 WHERE key_fold = ?1")
            .Bind(1, keyFold)
            .Bind(2, FormText(*change.Form))
            .Run();
      }
      // A new right goes after the highest position: with 1, 2 and 3 taken it gets 4. The
      // aggregate yields a row even for a key without rights, where coalesce makes the position 1.
      // A right already defined keeps its position and spelling.
      m_Db.Cached(
              "INSERT INTO rights(key_fold, right_fold, right_name, position) "
              "SELECT ?1, ?2, ?3, coalesce(max(position), 0) + 1 FROM rights WHERE key_fold = ?1 "
              "ON CONFLICT DO NOTHING")
          .Bind(1, keyFold)
          .Bind(2, rightFold)
          .Bind(3, right)
          .Run();

      // A mask answers bits 1 to 30 only: a key in that form may not define more rights.
      Statement check = m_Db.Cached(
          "SELECT k.form, (SELECT count(*) FROM rights r WHERE r.key_fold = k.key_fold) FROM project_keys k "
          "WHERE k.key_fold = ?1");
      check.Bind(1, keyFold);
      // Checked after the insert so that the new right is counted, and also when an existing text
      // key is turned into a mask. The exception rolls back the right just added.
      if (check.Step() && check.Text(0) == "mask" && check.Int(1) > kMaxMaskRights) {
        throw ErrorInfo(kErrInvalidValue, u"PrivateServer.Store",
                        FromUtf8("the key '" + key + "' answers a bit mask, which holds at most 30 rights"));
      }

      // Granting twice or revoking what was not granted changes nothing. The grant comes after the
      // right's own row, which it refers to.
      m_Db.Cached(change.Granted
                      ? "INSERT INTO grants(user_key, key_fold, right_fold) VALUES(?1, ?2, ?3) ON CONFLICT DO NOTHING"
                      : "DELETE FROM grants WHERE user_key = ?1 AND key_fold = ?2 AND right_fold = ?3")
          .Bind(1, userKey)
          .Bind(2, keyFold)
          .Bind(3, rightFold)
          .Run();
    }
  });
}

}  // namespace dadaz::private_server
