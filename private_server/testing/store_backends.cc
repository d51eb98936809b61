// The back ends the private server's tests run against (compiled into the test program only).
#include "private_server/testing/store_backends.h"


#include "private_server/testing/pg_scratch_server.h"

namespace dadaz::private_server {

namespace {

class SqliteBackend : public StoreBackend {
 public:
  std::string Name() const override { return "SQLite"; }
  std::string NewDatabase(const std::filesystem::path& scratch) override { return (scratch / "private.db").string(); }
};

// Each test gets a schema of its own on the test run's scratch PostgreSQL server.
class PostgresBackend : public StoreBackend {
 public:
  std::string Name() const override { return "PostgreSQL"; }
  std::string NewDatabase(const std::filesystem::path&) override {
    std::string why;
    bool missing = false;
    testing::ScratchPostgres* server = testing::ScratchPostgres::Shared(&why, &missing);
    if (server == nullptr) {
      // The fixture's SetUp sees the skip and stops there.
      if (missing) [&] { GTEST_SKIP() << why; }();
      else ADD_FAILURE() << why;
      return "";
    }
    return server->FreshSchemaUri();
  }
};

}  // namespace

std::vector<BackendRef> StoreBackendsUnderTest() {
  std::vector<BackendRef> backends{std::make_shared<SqliteBackend>(), std::make_shared<PostgresBackend>()};
  return backends;
}

std::string BackendName(const ::testing::TestParamInfo<BackendRef>& info) { return info.param->Name(); }

void PrintTo(const BackendRef& backend, std::ostream* os) { *os << backend->Name(); }

}  // namespace dadaz::private_server
