#ifndef PRIVATE_SERVER_TESTING_SERVER_FIXTURE_H_
#define PRIVATE_SERVER_TESTING_SERVER_FIXTURE_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "dadaz/packet/pack.h"
#include "dadaz/testing/temp_dir.h"
#include "private_server/private_server.h"
#include "private_server/store.h"
#include "private_server/testing/store_backends.h"

namespace dadaz::private_server {

// A private server registered on a fresh database of the back end under test, with cheap hashes
// and a clock the test moves. Users: alice (Alice Example, password "wonder"), bob ("builder"),
// root (all rights, "toor"). Each test file instantiates its suites over StoreBackendsUnderTest().
class ServerFixture : public ::testing::TestWithParam<BackendRef> {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Registers the server again with the current settings.
  void Register();
  // A connection of the test's own to the database.
  std::unique_ptr<Store> Db() const;
  // A request packet with the GUID code and the parameters.
  static Variant Request(const String& guid, std::initializer_list<std::pair<const char16_t*, Variant>> params);
  // Calls method on a new server object and accepts the reply into a client-side Pack.
  std::shared_ptr<Pack> Call(const String& method, const Variant& request);
  std::shared_ptr<Pack> LogOn(const String& guid, const String& user, const String& password);
  std::shared_ptr<Pack> Rights(const String& guid, const String& key, const String& user);
  bool IsSqlite() const { return GetParam()->Name() == "SQLite"; }

  std::optional<testing::TempDir> m_Scratch;
  std::filesystem::path m_Dir;
  std::string m_Location;
  double m_Now = 1'000'000;
  PrivateServerSettings m_Settings;
};

// Whether a ServerCheck reply says the log-on succeeded.
bool Verified(Pack& reply);

}  // namespace dadaz::private_server

#endif  // PRIVATE_SERVER_TESTING_SERVER_FIXTURE_H_
