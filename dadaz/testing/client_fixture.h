#ifndef DADAZ_TESTING_CLIENT_FIXTURE_H_
#define DADAZ_TESTING_CLIENT_FIXTURE_H_

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "dadaz/client/client.h"
#include "dadaz/common/ustring.h"
#include "dadaz/common/variant.h"
#include "dadaz/services/object.h"
#include "dadaz/testing/fake_server.h"
#include "dadaz/testing/recording_host.h"

namespace dadaz::testing {

// A test of code that drives a Client as a program does: a recording host, an empty session store
// on this thread, and a scriptable private server registered as "OVRAServer.PrivateServer".
// Everything is undone at tear-down.
class ClientFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Session values of the shared session (DefaultSessionHandle).
  Variant Session(const String& name) const;
  void SetSession(const String& name, const Variant& value) const;
  // Registers object under progId until tear-down; every creation returns this same object.
  void Register(const String& progId, ObjectRef object);

  std::shared_ptr<RecordingHost> m_Host;
  std::shared_ptr<PrivateServer> m_Server;

 private:
  std::vector<String> m_Registered;
};

// A ClientFixture whose shared session has the GUID "{G}" (so its string code is "{G}" too), and
// m_Client, a Client made on that session after the GUID was set.
class ClientTest : public ClientFixture {
 protected:
  void SetUp() override;

  std::shared_ptr<Client> m_Client;
};

}  // namespace dadaz::testing

#endif  // DADAZ_TESTING_CLIENT_FIXTURE_H_
