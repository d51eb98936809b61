#ifndef PRIVATE_SERVER_TESTING_PG_SCRATCH_SERVER_H_
#define PRIVATE_SERVER_TESTING_PG_SCRATCH_SERVER_H_

#include <string>

namespace dadaz::private_server::testing {

// The scratch PostgreSQL server of a test program (scripts/pg-scratch.sh). Under CTest it is the
// one the "pg_scratch" fixture started for the whole run (its folder is named in the build folder's
// pg-scratch.dir, or in $DADAZ_TEST_PG_FILE);
// a program run by hand starts its own on first use and stops it at exit (and the script's watcher
// stops it should the program crash). $DADAZ_TEST_PG_URI points the tests at another server.
class ScratchPostgres {
 public:
  // The shared server, or nullptr with *why set when there is none; *missing tells whether that
  // is because PostgreSQL is not installed (the test is skipped) or because it failed (it fails).
  static ScratchPostgres* Shared(std::string* why, bool* missing);

  // A server of its own for a test that must restart it; "" with *why set when it cannot start.
  static std::string StartPrivate(std::string* dir, std::string* why);
  static void Restart(const std::string& dir);
  static void Stop(const std::string& dir);

  const std::string& Uri() const { return m_Uri; }
  // The URI with a search path of a new, empty schema: each test gets tables of its own on the
  // shared server.
  std::string FreshSchemaUri();

  ~ScratchPostgres();

 private:
  std::string m_Uri;
  std::string m_OwnFile;  // the folder file of a server this process started, "" otherwise
  int m_Schemas = 0;
};

// A URI with one more query parameter (value percent-encoded).
std::string WithParameter(const std::string& uri, const std::string& name, const std::string& value);

}  // namespace dadaz::private_server::testing

// Skips the current test when PostgreSQL is not installed, and fails it when the server failed.
#define DADAZ_REQUIRE_POSTGRES(server)                                                        \
  std::string dadaz_pg_why_;                                                                  \
  bool dadaz_pg_missing_ = false;                                                             \
  ::dadaz::private_server::testing::ScratchPostgres* server =                                 \
      ::dadaz::private_server::testing::ScratchPostgres::Shared(&dadaz_pg_why_, &dadaz_pg_missing_); \
  if (server == nullptr && dadaz_pg_missing_) GTEST_SKIP() << dadaz_pg_why_;                  \
  if (server == nullptr) FAIL() << dadaz_pg_why_

#endif  // PRIVATE_SERVER_TESTING_PG_SCRATCH_SERVER_H_
