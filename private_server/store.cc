// What every Store shares: name rules, case folding, the conveniences and the choice of back end.
#include "private_server/store.h"

#include "dadaz/common/error_info.h"
#include "dadaz/common/line_text.h"
#include "dadaz/common/text_case.h"
#include "dadaz/common/ustring.h"
#include "private_server/errors.h"

namespace dadaz::private_server {

namespace {

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

std::string Store::Fold(const std::string& text) { return ToUtf8(FoldCase(FromUtf8(text))); }

void Store::SetAllRights(const std::string& userId, bool allRights) {
  RightsChange change;
  change.UserId = userId;
  change.AllRights = allRights;
  ChangeRights(change);
}

void Store::SetGrant(const std::string& userId, const std::string& key, const std::string& right, bool granted,
                     std::optional<RightsForm> form) {
  RightsChange change;
  change.UserId = userId;
  change.Rights.emplace_back(key, right);
  change.Granted = granted;
  change.Form = form;
  ChangeRights(change);
}

bool IsPostgresLocation(const std::string& location) {
  return StartsWith(location, "postgresql://") || StartsWith(location, "postgres://");
}

std::unique_ptr<Store> OpenStore(const std::string& location, StoreUse use) {
  if (IsPostgresLocation(location)) return OpenPostgresStore(location, use);
  return OpenSqliteStore(location, use);
}

std::string LocationForMessages(const std::string& location) {
  // A URI is shown by its scheme, user, hosts, ports and database only: no password, no query.
  return IsPostgresLocation(location) ? RedactedUri(location) : location;
}

std::string WithNames(std::string sql, std::initializer_list<std::pair<std::string_view, std::string_view>> names) {
  for (const auto& [mark, name] : names) {
    for (size_t at = sql.find(mark); at != std::string::npos; at = sql.find(mark, at + name.size())) {
      sql.replace(at, mark.size(), name);
    }
  }
  return sql;
}

void CheckName(const std::string& text, const char* what, bool allowDot) {
  const String name = FromUtf8(text);
  auto refuse = [&](const char* why) {
    throw ErrorInfo(kErrInvalidValue, u"PrivateServer.Store", FromUtf8(std::string(what) + " '" + text + "' " + why));
  };
  if (name.empty()) refuse("is empty");
  if (name.size() > 128) refuse("is longer than 128 characters");
  if (name.front() == u' ' || name.back() == u' ') refuse("begins or ends with a blank");
  for (const char16_t c : name) {
    if (c < 0x20 || c == 0x7F) refuse("holds a control character");
    if (c == u'.' && !allowDot) refuse("holds a full stop");
  }
}

ErrorInfo UserIdTaken(const std::string& userId, const std::string& existing) {
  std::string text = "the user id '" + userId + "' is taken";
  if (existing != userId) text += " (by '" + existing + "')";
  return ErrorInfo(kErrUserExists, u"PrivateServer.Store", FromUtf8(text));
}

void CheckUserId(const std::string& userId) {
  // The message never repeats an id that is long or that holds what it refuses.
  if (userId.size() > 128 * 3) {
    throw ErrorInfo(kErrInvalidValue, u"PrivateServer.Store", u"the user id is longer than 128 characters");
  }
  for (const char16_t c : FromUtf8(userId)) {
    if (IsControlCharacter(c)) {
      throw ErrorInfo(kErrInvalidValue, u"PrivateServer.Store", u"the user id holds a control character");
    }
    if (IsBidiControl(c)) {
      throw ErrorInfo(kErrInvalidValue, u"PrivateServer.Store", u"the user id holds a bidirectional control mark");
    }
  }
  CheckName(userId, "the user id", true);
}

}  // namespace dadaz::private_server
