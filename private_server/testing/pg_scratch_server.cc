// The scratch PostgreSQL server of the test program (compiled into the test program only).
#include "private_server/testing/pg_scratch_server.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "dadaz/testing/run_process.h"

#if !defined(DADAZ_PG_SCRATCH_SCRIPT) || !defined(DADAZ_PG_SCRATCH_FILE)
#error "DADAZ_PG_SCRATCH_SCRIPT names scripts/pg-scratch.sh, DADAZ_PG_SCRATCH_FILE the file of CTest's server"
#endif

namespace dadaz::private_server::testing {

namespace {

using dadaz::testing::ProcessResult;

// Runs the scratch-server script with its arguments as they stand (no shell); its standard output,
// trimmed, is the server's URI where it prints one.
ProcessResult RunScript(const std::vector<std::string>& args) {
  ProcessResult r = dadaz::testing::RunProcess(DADAZ_PG_SCRATCH_SCRIPT, args, "",
                                               std::filesystem::current_path().string(), {});
  while (!r.Out.empty() && (r.Out.back() == '\n' || r.Out.back() == ' ')) r.Out.pop_back();
  return r;
}

std::string ReadLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

std::string NewTempFile(const char* stem) {
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
  const int fd = mkstemp(pattern.data());
  if (fd >= 0) close(fd);
  return pattern;
}

bool RunSql(const std::string& uri, const std::string& sql, std::string* why) {
  PGconn* c = PQconnectdb(uri.c_str());
  bool ok = PQstatus(c) == CONNECTION_OK;
  if (ok) {
    PGresult* r = PQexec(c, sql.c_str());
    ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    PQclear(r);
  }
  if (!ok && why != nullptr) *why = PQerrorMessage(c);
  PQfinish(c);
  return ok;
}

}  // namespace

std::string WithParameter(const std::string& uri, const std::string& name, const std::string& value) {
  std::string encoded;
  for (const unsigned char c : value) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      encoded += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      encoded += hex;
    }
  }
  return uri + (uri.find('?') == std::string::npos ? "?" : "&") + name + "=" + encoded;
}

ScratchPostgres* ScratchPostgres::Shared(std::string* why, bool* missing) {
  static std::string failure;
  static bool notInstalled = false;
  static const std::unique_ptr<ScratchPostgres> server = []() -> std::unique_ptr<ScratchPostgres> {
    auto s = std::unique_ptr<ScratchPostgres>(new ScratchPostgres());
    if (const char* uri = std::getenv("DADAZ_TEST_PG_URI"); uri != nullptr && *uri != '\0') {
      s->m_Uri = uri;
      return s;
    }
    const char* file = std::getenv("DADAZ_TEST_PG_FILE");
    if (file == nullptr || *file == '\0') file = DADAZ_PG_SCRATCH_FILE;
    if (std::filesystem::exists(file)) {
      const std::string dir = ReadLine(file);
      if (dir == "none") {
        failure = "PostgreSQL is not installed (no initdb under /usr/lib/postgresql/*/bin): test skipped";
        notInstalled = true;
        return nullptr;
      }
      if (!dir.empty()) {
        s->m_Uri = ReadLine(dir + "/uri");
        if (!s->m_Uri.empty()) return s;
      }
      // The fixture did not run (a test run on its own): start a server of this process.
    }
    s->m_OwnFile = NewTempFile("dadaz-pg-dir");
    const ProcessResult r = RunScript({"start-tmp", s->m_OwnFile, "--watch", std::to_string(getpid())});
    if (r.Exit == 77) {
      failure = "PostgreSQL is not installed (no initdb under /usr/lib/postgresql/*/bin): test skipped";
      notInstalled = true;
      std::filesystem::remove(s->m_OwnFile);
      return nullptr;
    }
    if (r.Exit != 0 || r.Out.empty()) {
      failure = "the scratch PostgreSQL server did not start (scripts/pg-scratch.sh exit " + std::to_string(r.Exit) +
                "): " + r.Err;
      RunScript({"stop-tmp", s->m_OwnFile});
      return nullptr;
    }
    s->m_Uri = r.Out;
    return s;
  }();
  if (server == nullptr) {
    if (why != nullptr) *why = failure;
    if (missing != nullptr) *missing = notInstalled;
  }
  return server.get();
}

ScratchPostgres::~ScratchPostgres() {
  if (!m_OwnFile.empty()) RunScript({"stop-tmp", m_OwnFile});
}

std::string ScratchPostgres::FreshSchemaUri() {
  const std::string schema = "t_" + std::to_string(getpid()) + "_" + std::to_string(++m_Schemas);
  std::string why;
  if (!RunSql(m_Uri, "SET client_min_messages = warning; DROP SCHEMA IF EXISTS " + schema + " CASCADE; CREATE SCHEMA " + schema, &why)) {
    ADD_FAILURE() << "cannot make schema " << schema << ": " << why;
  }
  return WithParameter(m_Uri, "options", "-csearch_path=" + schema);
}

std::string ScratchPostgres::StartPrivate(std::string* dir, std::string* why) {
  std::string pattern = "/tmp/dadaz-pg-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    *why = "mkdtemp failed";
    return "";
  }
  *dir = pattern;
  const ProcessResult r = RunScript({"start", *dir, "--watch", std::to_string(getpid())});
  if (r.Exit != 0) {
    *why = r.Exit == 77 ? "PostgreSQL is not installed: test skipped" : "the scratch server did not start: " + r.Err;
    std::filesystem::remove_all(*dir);
    return "";
  }
  return r.Out;
}

void ScratchPostgres::Restart(const std::string& dir) { EXPECT_EQ(RunScript({"restart", dir}).Exit, 0); }

void ScratchPostgres::Stop(const std::string& dir) {
  RunScript({"stop", dir});
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

}  // namespace dadaz::private_server::testing
