// dadaz user init|add|passwd|grant|revoke|list|remove: administration of the private server's database.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "private_server/password.h"
#include "private_server/store.h"
#include "tools/dadaz/admin_audit.h"
#include "tools/dadaz/cli_error.h"
#include "tools/dadaz/commands.h"
#include "tools/dadaz/json_output.h"
#include "tools/dadaz/password_input.h"

namespace dadaz::cli {

namespace {

using private_server::OpenStore;
using private_server::RightsForm;
using private_server::StoreUse;

// Turns each "dadaz user" subcommand into an operation on the private server's database.
// AddUserCommand registers the subcommands over one shared UserOptions; parsing only stores an
// action, which later runs Init, Add, Passwd, Grant, Remove or List. The commands that change
// users or rights follow one order: check the input, change the store, write the audit record,
// then print the result. An exception from the store therefore leaves neither an audit record nor
// a success message.
struct UserOptions {
  std::string Db;
  std::string User;
  std::string FullName;
  bool AllRights = false;
  bool Json = false;
  std::vector<std::string> Rights;
  // Empty when --form was not given; FormOf keeps that case apart from an explicit "text".
  std::string Form;
};

// "KEY.RIGHT" split at its first full stop; anything else is a usage error of the command.
std::pair<std::string, std::string> SplitRight(const std::string& text) {
  // Later full stops belong to the right: "SALES.VIEW.ALL" gives key "SALES" and right "VIEW.ALL".
  // An empty side, as in ".VIEW" or "SALES.", is turned down.
  const size_t dot = text.find('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == text.size()) {
    Fail("a right is written KEY.RIGHT: '" + text + "'");
  }
  return {text.substr(0, dot), text.substr(dot + 1)};
}

std::optional<RightsForm> FormOf(const std::string& form) {
  if (form.empty()) return std::nullopt;
  // The parser admits only "text" and "mask" for --form, so whatever is not "mask" here is "text".
  return form == "mask" ? RightsForm::Mask : RightsForm::Text;
}

int Init(const UserOptions& o) {
  // Opening with Create is the whole work of this command, so the returned store is dropped at
  // once.
  OpenStore(o.Db, StoreUse::Create);
  std::printf("database ready: %s\n", private_server::LocationForMessages(o.Db).c_str());
  return kExitOk;
}

int Add(const UserOptions& o) {
  // The id and the database are checked before the password is asked for.
  private_server::CheckUserId(o.User);
  // Create lets the first "user add" start without a prior "init". The other commands below open
  // with Administer, under which a missing database is an error and is not created.
  auto store = OpenStore(o.Db, StoreUse::Create);
  std::string password = ReadPassword("password for " + o.User, true);
  const std::string hash = private_server::HashPassword(password, private_server::PasswordLimits::Interactive());
  // The plain text is overwritten as soon as the hash exists, before the store and the audit are
  // reached. That is why password is not const.
  private_server::Wipe(password);
  store->AddUser(o.User, o.FullName, hash, o.AllRights);
  AuditChange(o.AllRights ? "user added with all rights" : "user added", o.User, o.Db);
  std::printf("added %s%s\n", o.User.c_str(), o.AllRights ? " (all rights)" : "");
  return kExitOk;
}

int Passwd(const UserOptions& o) {
  auto store = OpenStore(o.Db, StoreUse::Administer);
  // Looked up before the prompt, so that nobody types a password twice for a user who does not
  // exist.
  if (!store->FindUser(o.User)) Fail("no user '" + o.User + "'");
  std::string password = ReadPassword("new password for " + o.User, true);
  const std::string hash = private_server::HashPassword(password, private_server::PasswordLimits::Interactive());
  private_server::Wipe(password);
  store->SetPasswordHash(o.User, hash);
  AuditChange("password changed", o.User, o.Db);
  std::printf("password of %s changed\n", o.User.c_str());
  return kExitOk;
}

// Serves both grant and revoke; granted is fixed when the subcommand is registered. Arguments are
// checked and split in full before the database is opened, so one badly written right stops the
// command with nothing changed.
int Grant(const UserOptions& o, bool granted) {
  if (o.Rights.empty() && !o.AllRights) Fail(std::string("name the rights to ") + (granted ? "grant" : "revoke") + " or --all");
  // One change: every right named lands, or none does.
  private_server::RightsChange change;
  change.UserId = o.User;
  // Touched only with --all, so that naming single rights carries no request about the all-rights
  // flag.
  if (o.AllRights) change.AllRights = granted;
  for (const std::string& text : o.Rights) change.Rights.push_back(SplitRight(text));
  change.Granted = granted;
  change.Form = FormOf(o.Form);
  OpenStore(o.Db, StoreUse::Administer)->ChangeRights(change);
  // Builds the text of the audit record: granting SALES.VIEW gives "rights granted SALES.VIEW",
  // and with --all the words "all rights" come before any named ones.
  std::string what = granted ? "granted" : "revoked";
  if (o.AllRights) what += " all rights";
  for (const std::string& text : o.Rights) what += " " + text;
  AuditChange("rights " + what, o.User, o.Db);
  if (o.AllRights) std::printf("%s %s all rights\n", o.User.c_str(), granted ? "holds" : "no longer holds");
  for (const std::string& text : o.Rights) {
    std::printf("%s %s %s\n", o.User.c_str(), granted ? "holds" : "does not hold", text.c_str());
  }
  return kExitOk;
}

int Remove(const UserOptions& o) {
  OpenStore(o.Db, StoreUse::Administer)->RemoveUser(o.User);
  AuditChange("user removed", o.User, o.Db);
  std::printf("removed %s\n", o.User.c_str());
  return kExitOk;
}

const char* FormName(RightsForm form) { return form == RightsForm::Mask ? "mask" : "text"; }

int ListJson(private_server::Store& store) {
  nlohmann::json users = nlohmann::json::array();
  for (const auto& u : store.ListUsers()) {
    // A braced list whose elements are all pairs starting with a string becomes a JSON object, so
    // each user is an object here and not an array of arrays.
    users.push_back({{"userId", u.User.UserId}, {"fullName", u.User.FullName}, {"allRights", u.User.AllRights},
                     {"grants", u.Grants}});
  }
  nlohmann::json keys = nlohmann::json::array();
  for (const auto& k : store.ListKeys()) {
    nlohmann::json rights = nlohmann::json::array();
    for (const auto& r : k.Rights) rights.push_back({{"position", r.Position}, {"name", r.Name}});
    keys.push_back({{"key", k.Key}, {"form", FormName(k.Form)}, {"rights", std::move(rights)}});
  }
  PrintJson({{"users", std::move(users)}, {"keys", std::move(keys)}});
  return kExitOk;
}

int List(const UserOptions& o) {
  auto store = OpenStore(o.Db, StoreUse::Administer);
  if (o.Json) return ListJson(*store);
  std::printf("USER\tFULL NAME\tALL RIGHTS\tGRANTS\n");
  for (const auto& u : store->ListUsers()) {
    std::printf("%s\t%s\t%s", u.User.UserId.c_str(), u.User.FullName.c_str(), u.User.AllRights ? "all rights" : "");
    // The tab before the fourth column is written with the first grant, and the others follow
    // after a space. A user without grants ends after the third column.
    for (size_t i = 0; i < u.Grants.size(); ++i) std::printf("%s%s", i == 0 ? "\t" : " ", u.Grants[i].c_str());
    std::printf("\n");
  }
  for (const auto& k : store->ListKeys()) {
    std::printf("key %s (%s):", k.Key.c_str(), FormName(k.Form));
    // Prints each right as position=name, for example "1=VIEW 2=EDIT".
    for (const auto& r : k.Rights) std::printf(" %d=%s", r.Position, r.Name.c_str());
    std::printf("\n");
  }
  return kExitOk;
}

// Registers a subcommand with the --db option they all share. The environment variable can satisfy
// the requirement, so --db may be left off the command line when it is set.
CLI::App* Sub(CLI::App& user, const char* name, const char* help, const std::shared_ptr<UserOptions>& o) {
  CLI::App* sub = user.add_subcommand(name, help);
  sub->add_option("--db", o->Db, "the database: a file, or a postgresql:// URI (default $DADAZ_PRIVATE_DB)")->envname("DADAZ_PRIVATE_DB")->required();
  return sub;
}

}  // namespace

void AddUserCommand(CLI::App& app, Action& action) {
  auto o = std::make_shared<UserOptions>();
  CLI::App* user = app.add_subcommand("user", "administer the users and rights of the private server's database");
  // Exactly one subcommand runs per command line, which is why they can all write into the same
  // UserOptions without mixing their values.
  user->require_subcommand(1);

  CLI::App* init = Sub(*user, "init", "create the database and its schema (an existing one is kept and brought up to date)", o);
  init->callback([&action, o] { action = [o] { return Init(*o); }; });

  CLI::App* add = Sub(*user, "add", "add a user (the database is created when missing); the password is read from "
                                    "a prompt without echo or from standard input", o);
  add->add_option("USER", o->User, "user id (compared case-insensitively)")->required();
  add->add_option("--name", o->FullName, "full name");
  add->add_flag("--all-rights", o->AllRights, "the user holds every right of every key");
  add->callback([&action, o] { action = [o] { return Add(*o); }; });

  CLI::App* passwd = Sub(*user, "passwd", "set a new password (from a prompt or standard input)", o);
  passwd->add_option("USER", o->User, "user id")->required();
  passwd->callback([&action, o] { action = [o] { return Passwd(*o); }; });

  // Registers grant and revoke with the same options. The callbacks copy granted, because the loop
  // variable is gone by the time they run.
  for (const bool granted : {true, false}) {
    CLI::App* sub = Sub(*user, granted ? "grant" : "revoke",
                        granted ? "grant rights KEY.RIGHT (a key or right that is missing is defined)"
                                : "revoke rights KEY.RIGHT (a missing right is defined, so that it is refused)",
                        o);
    sub->add_option("USER", o->User, "user id")->required();
    // Not marked as required, because --all may stand alone; Grant itself turns down a command
    // with neither.
    sub->add_option("RIGHTS", o->Rights, "rights as KEY.RIGHT");
    sub->add_flag("--all", o->AllRights, granted ? "grant all rights of every key" : "take the all-rights flag back");
    sub->add_option("--form", o->Form, "how the key answers: a rights text or a Long bit mask (at most 30 rights)")
        ->check(CLI::IsMember({"text", "mask"}));
    sub->callback([&action, o, granted] { action = [o, granted] { return Grant(*o, granted); }; });
  }

  CLI::App* list = Sub(*user, "list", "list the users with their rights, and the keys with their rights", o);
  list->add_flag("--json", o->Json, "print one JSON document: {\"users\": [...], \"keys\": [...]}");
  list->callback([&action, o] { action = [o] { return List(*o); }; });

  CLI::App* remove = Sub(*user, "remove", "remove a user with the user's rights and sessions", o);
  remove->add_option("USER", o->User, "user id")->required();
  remove->callback([&action, o] { action = [o] { return Remove(*o); }; });
}

}  // namespace dadaz::cli
