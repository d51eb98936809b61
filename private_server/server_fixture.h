#ifndef PRIVATE_SERVER_SERVER_FIXTURE_H_
#define PRIVATE_SERVER_SERVER_FIXTURE_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "dadaz/packet/pack.h"
#include "private_server/private_server.h"
#include "private_server/store.h"

namespace dadaz::private_server {

// A private server registered on a fresh database in a temporary folder, with cheap hashes and a
// clock the test moves. Users: alice (Alice Liddell, password "wonder"), bob ("builder"), root
// (all rights, "toor").
class ServerFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Registers the server again with the current settings.
  void Register();
  // A request packet with the GUID code and the parameters.
  static Variant Request(const String& guid, std::initializer_list<std::pair<const char16_t*, Variant>> params);
  // Calls method on a new server object and accepts the reply into a client-side Pack.
  std::shared_ptr<Pack> Call(const String& method, const Variant& request);
  std::shared_ptr<Pack> LogOn(const String& guid, const String& user, const String& password);
  std::shared_ptr<Pack> Rights(const String& guid, const String& key, const String& user);

  std::filesystem::path m_Dir;
  std::string m_DbPath;
  double m_Now = 1'000'000;
  PrivateServerSettings m_Settings;
};

}  // namespace dadaz::private_server

#endif  // PRIVATE_SERVER_SERVER_FIXTURE_H_
