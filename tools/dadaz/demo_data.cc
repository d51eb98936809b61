#include "tools/dadaz/demo_data.h"

#include "private_server/password.h"
#include "private_server/store.h"

namespace dadaz::cli {

namespace {

using private_server::RightsForm;
using private_server::Store;
using private_server::StoreUse;

// Adds the user or renews an existing one. In the second case name is ignored: just the hash and
// the all-rights flag are written, so a repeated run also puts a changed flag back to its demo
// value.
void PutUser(Store& store, const std::string& id, const std::string& name, const std::string& password, bool all) {
  // The demo logs on a few times only: libsodium's interactive cost, as for real users.
  const std::string hash = private_server::HashPassword(password, private_server::PasswordLimits::Interactive());
  if (store.FindUser(id)) {
    store.SetPasswordHash(id, hash);
    store.SetAllRights(id, all);
  } else {
    store.AddUser(id, name, hash, all);
  }
}

}  // namespace

DemoAccounts SeedDemoDatabase(const std::string& path) {
  DemoAccounts accounts;
  accounts.AlicePassword = private_server::RandomSecret(12);
  accounts.RootPassword = private_server::RandomSecret(12);
  auto opened = private_server::OpenStore(path, StoreUse::Create);
  Store& store = *opened;
  PutUser(store, accounts.AliceId, "Alice Example (demo)", accounts.AlicePassword, false);
  PutUser(store, accounts.RootId, "Demo Administrator", accounts.RootPassword, true);
  store.SetGrant(accounts.AliceId, "SALES", "VIEW", true, RightsForm::Text);
  store.SetGrant(accounts.AliceId, "SALES", "EDIT", true, RightsForm::Text);
  store.SetGrant(accounts.AliceId, "SALES", "DELETE", false, RightsForm::Text);
  store.SetGrant(accounts.AliceId, "ORDERS", "BROWSE", true, RightsForm::Mask);
  store.SetGrant(accounts.AliceId, "ORDERS", "EXPORT", false, RightsForm::Mask);
  return accounts;
}

}  // namespace dadaz::cli
