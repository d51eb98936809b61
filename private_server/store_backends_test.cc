// The back ends the private server's tests run against (compiled into the test program only).
#include "private_server/store_backends.h"

namespace dadaz::private_server {

namespace {

class SqliteBackend : public StoreBackend {
 public:
  std::string Name() const override { return "SQLite"; }
  std::string NewDatabase(const std::filesystem::path& scratch) override { return (scratch / "private.db").string(); }
};

}  // namespace

std::vector<BackendRef> StoreBackendsUnderTest() {
  std::vector<BackendRef> backends{std::make_shared<SqliteBackend>()};
  return backends;
}

std::string BackendName(const ::testing::TestParamInfo<BackendRef>& info) { return info.param->Name(); }

void PrintTo(const BackendRef& backend, std::ostream* os) { *os << backend->Name(); }

}  // namespace dadaz::private_server
