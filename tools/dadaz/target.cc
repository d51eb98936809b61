/*
 * Maps two command-line options to the place where a command finds its server objects. Prepare
 * reads the fields that CLI11 fills through references held since AddOptions, so the options must
 * be parsed first and the Target must stay in place until then. A host takes precedence: the
 * database is then ignored and nothing is registered locally.
 */
#include "tools/dadaz/target.h"

#include "dadaz/common/ustring.h"
#include "dadaz/services/shared_services.h"
#include "private_server/private_server.h"
#include "tools/dadaz/cli_error.h"
#include "tools/dadaz/demo_order_server.h"
#include "tools/dadaz/remote_link.h"

namespace dadaz::cli {

void Target::AddOptions(CLI::App& command) {
  command.add_option("--host", Host, "URL of a running application server (dadaz appserver), e.g. "
                                     "grpc://127.0.0.1:48100; without it the servers run in this process");
  command.add_option("--db", Db, "database of the private server run in this process (default $DADAZ_PRIVATE_DB)")
      ->envname("DADAZ_PRIVATE_DB");
}

void Target::Prepare() const {
  if (!Host.empty()) {
    ConnectRemote(Host);
    return;
  }
  if (!Db.empty()) {
    // Db replaces only the database; the other settings keep their environment values.
    private_server::PrivateServerSettings settings = private_server::SettingsFromEnvironment();
    settings.Database = Db;
    private_server::RegisterPrivateServer(std::move(settings));
  }
  RegisterDemoOrderServer();
}

std::string ServerNameOf(const Target& target) { return target.Host.empty() ? "local" : target.Host; }

}  // namespace dadaz::cli
