// What the server reports to a host that keeps figures: each log-on's outcome, the password checks
// running, and the time and failures of its database operations by back end.
#include "private_server/figures.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>

#include "dadaz/services/call_context.h"
#include "private_server/testing/server_fixture.h"

namespace dadaz::private_server {
namespace {

// Keeps what is reported, by "name{label}".
class RecordingSink : public FigureSink {
 public:
  void Add(const Figure& figure, std::string_view label, double delta) override {
    std::lock_guard lock(m_Mutex);
    double& value = m_Values[Key(figure, label)];
    value += delta;
    if (figure.Type == Figure::Kind::Gauge)
      m_Highest[Key(figure, label)] = std::max(m_Highest[Key(figure, label)], value);
  }
  void Observe(const Figure& figure, std::string_view label, double seconds) override {
    std::lock_guard lock(m_Mutex);
    m_Values[Key(figure, label) + "_count"] += 1;
    EXPECT_GE(seconds, 0);
  }
  double Value(const std::string& key) {
    std::lock_guard lock(m_Mutex);
    return m_Values.count(key) ? m_Values[key] : 0;
  }
  double Highest(const std::string& key) {
    std::lock_guard lock(m_Mutex);
    return m_Highest[key];
  }

 private:
  static std::string Key(const Figure& f, std::string_view label) {
    return std::string(f.Name) + (f.Label.empty() ? "" : "{" + std::string(label) + "}");
  }
  std::mutex m_Mutex;
  std::map<std::string, double> m_Values;
  std::map<std::string, double> m_Highest;
};

using FiguresTest = ServerFixture;

TEST_P(FiguresTest, LogOnsAreCountedByOutcomeWithTheirDatabaseOperations) {
  m_Settings.Backoff.FreeAttempts = 1;
  m_Settings.Backoff.FirstDelay = 60;
  Register();
  RecordingSink sink;
  CallContext call;
  call.Peer = "ipv4:127.0.0.1:5000";
  call.Figures = &sink;
  {
    CallScope scope(call);
    EXPECT_TRUE(Verified(*LogOn(u"{G1}", u"alice", u"wonder")));
    EXPECT_FALSE(Verified(*LogOn(u"{G2}", u"bob", u"wrong")));
    EXPECT_FALSE(Verified(*LogOn(u"{G3}", u"bob", u"wrong")));     // the second failure in a row waits
    EXPECT_FALSE(Verified(*LogOn(u"{G4}", u"no one\x01", u"x")));  // no user can have this id
  }
  const std::string logons = "dadaz_private_server_logons_total";
  EXPECT_EQ(sink.Value(logons + "{succeeded}"), 1);
  EXPECT_EQ(sink.Value(logons + "{refused}"), 2);
  EXPECT_EQ(sink.Value(logons + "{backed_off}"), 1);
  EXPECT_EQ(sink.Value("dadaz_private_server_password_checks_running"), 0);
  EXPECT_EQ(sink.Highest("dadaz_private_server_password_checks_running"), 1);
  const std::string backend = IsSqlite() ? "sqlite" : "postgresql";
  EXPECT_GE(sink.Value("dadaz_private_server_db_operation_duration_seconds{" + backend + "}_count"), 6);
  EXPECT_EQ(sink.Value("dadaz_private_server_db_errors_total{" + backend + "}"), 0);
}

TEST_P(FiguresTest, NothingIsReportedOutsideAHostCall) {
  RecordingSink sink;
  EXPECT_TRUE(Verified(*LogOn(u"{G1}", u"alice", u"wonder")));  // no call context: in process
  CallContext call;
  call.Peer = "ipv4:127.0.0.1:5000";
  {
    CallScope scope(call);  // a host that keeps no figures
    EXPECT_TRUE(Verified(*LogOn(u"{G2}", u"alice", u"wonder")));
  }
  EXPECT_EQ(sink.Value("dadaz_private_server_logons_total{succeeded}"), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, FiguresTest, ::testing::ValuesIn(StoreBackendsUnderTest()), BackendName);

}  // namespace
}  // namespace dadaz::private_server
