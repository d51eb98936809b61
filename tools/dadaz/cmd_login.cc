// dadaz login: logs a user on and shows the outcome and the session values.
#include <cstdio>
#include <memory>
#include <string>

#include "dadaz/client/client.h"
#include "dadaz/common/convert.h"
#include "dadaz/services/shared_services.h"
#include "private_server/password.h"
#include "private_server/private_server.h"
#include "tools/dadaz/cli_error.h"
#include "tools/dadaz/commands.h"
#include "tools/dadaz/json_output.h"
#include "tools/dadaz/login_step.h"
#include "tools/dadaz/password_input.h"
#include "tools/dadaz/remote_link.h"
#include "tools/dadaz/target.h"
#include "tools/dadaz/value_text.h"

namespace dadaz::cli {

namespace {

struct LoginOptions {
  Target Where;
  std::string User;
  std::string Server;
  bool Json = false;
};

int Login(const LoginOptions& o) {
  o.Where.Prepare();
  // A host that cannot be reached fails here with the transport's error (exit status 3), so that
  // exit status 1 always means the server refused the log-on.
  if (!o.Where.Host.empty()) RequireClasses(o.Where.Host, {private_server::kProgId});
  auto client = std::make_shared<Client>();
  const bool ok = LogOn(*client, o.Server.empty() ? ServerNameOf(o.Where) : o.Server, o.User);
  if (o.Json) {
    PrintJson({{"user", o.User}, {"accepted", ok}, {"session", SessionValuesJson(*client)}});
  } else {
    std::printf("log-on of %s: %s\n", o.User.c_str(), ok ? "accepted" : "refused");
    PrintSessionValues(*client);
  }
  return ok ? kExitOk : kExitFailed;
}

}  // namespace

void AddLoginCommand(CLI::App& app, Action& action) {
  auto o = std::make_shared<LoginOptions>();
  CLI::App* login = app.add_subcommand("login", "log a user on (password from a prompt without echo or from standard "
                                                "input) and show the outcome and the session values");
  o->Where.AddOptions(*login);
  login->add_option("--user", o->User, "user id")->required();
  login->add_option("--server", o->Server, "ERP server name sent with the log-on (default: the host, or local)");
  login->add_flag("--json", o->Json, "print one JSON document: {\"user\", \"accepted\", \"session\": {name: value}}");
  login->callback([&action, o] { action = [o] { return Login(*o); }; });
}

}  // namespace dadaz::cli
