#ifndef PRIVATE_SERVER_TESTING_STORE_BACKENDS_H_
#define PRIVATE_SERVER_TESTING_STORE_BACKENDS_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace dadaz::private_server {

// A database engine that the private server's tests run against (test code only).
class StoreBackend {
 public:
  virtual ~StoreBackend() = default;
  // Letters and digits only: the suffix of the test names.
  virtual std::string Name() const = 0;
  // The location (what --db takes) of a new, empty database that only this test uses; scratch is
  // a fresh folder that the test removes afterwards.
  virtual std::string NewDatabase(const std::filesystem::path& scratch) = 0;
  // Removes what NewDatabase made outside scratch.
  virtual void DropDatabase(const std::string& location) { (void)location; }
};

using BackendRef = std::shared_ptr<StoreBackend>;

// SQLite, and every further back end this build holds.
std::vector<BackendRef> StoreBackendsUnderTest();

// The parameter's name for test names.
std::string BackendName(const ::testing::TestParamInfo<BackendRef>& info);

// How a test's messages show the back end.
void PrintTo(const BackendRef& backend, std::ostream* os);

}  // namespace dadaz::private_server

#endif  // PRIVATE_SERVER_TESTING_STORE_BACKENDS_H_
