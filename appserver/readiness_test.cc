// A host whose classes cannot do new work (their readiness check fails) tells the balancer so.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "appserver/testing/health_of.h"
#include "appserver/testing/in_process_host.h"
#include "dadaz/services/class_registry.h"
#include "dadaz/testing/eventually.h"

namespace dadaz::appserver {
namespace {

using namespace std::chrono_literals;
using dadaz::testing::Eventually;
using testing::HealthOf;
using testing::kNotServing;
using testing::kServing;

// Registers a check whose answer the test can change while a host is running. An empty text means
// ready; any other text is the reason it is not.
class ReadinessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The check copies the shared pointer instead of capturing this, so the state it reads lives
    // as long as the check does. The mutex is needed because the host may run the check while the
    // test changes the text.
    RegisterReadinessCheck(u"test.database", [reason = m_Reason] {
      std::lock_guard lock(reason->Mutex);
      return reason->Text;
    });
  }
  // Registering a null function under the same name removes the check; left in place, it would go
  // on counting in later tests.
  void TearDown() override { RegisterReadinessCheck(u"test.database", nullptr); }

  void Fail(const String& why) {
    std::lock_guard lock(m_Reason->Mutex);
    m_Reason->Text = why;
  }

  struct Reason {
    std::mutex Mutex;
    String Text;
  };
  std::shared_ptr<Reason> m_Reason = std::make_shared<Reason>();
};

// A short interval, so that a changed check shows in the host's health within a few tens of
// milliseconds.
ServerOptions Checked() {
  ServerOptions options;
  options.ReadinessInterval = 20ms;
  return options;
}

TEST_F(ReadinessTest, AFailingCheckTurnsTheHostNotServingUntilItPasses) {
  testing::InProcessHost host(Checked());
  const std::string address = host.Server().Address();
  EXPECT_EQ(HealthOf(address), kServing);
  Fail(u"the database does not answer");
  EXPECT_TRUE(Eventually([&] { return HealthOf(address) == kNotServing; }));
  Fail(String());
  EXPECT_TRUE(Eventually([&] { return HealthOf(address) == kServing; }));
  // Each change is logged once, with the reason.
  int down = 0, up = 0;
  // The check runs every 20 ms and fails or passes many times over, so a count of one shows that
  // only the change is logged, not each run.
  for (const std::string& line : host.Lines()) {
    if (line.find("not ready") != std::string::npos && line.find("does not answer") != std::string::npos) ++down;
    if (line.find("ready again") != std::string::npos) ++up;
  }
  EXPECT_EQ(down, 1);
  EXPECT_EQ(up, 1);
}

TEST_F(ReadinessTest, AHostShuttingDownStaysNotServingWhateverTheChecksSay) {
  testing::InProcessHost host(Checked());
  const std::string address = host.Server().Address();
  Fail(u"down");
  ASSERT_TRUE(Eventually([&] { return HealthOf(address) == kNotServing; }));
  // Shut down on another thread while the checks pass again: SERVING must not come back.
  std::thread stop([&] { host.Server().Shutdown(2s); });
  Fail(String());
  // Watches for at least 200 ms, about ten check intervals, unless the host stops answering first.
  for (int i = 0; i < 20; ++i) {
    const int health = HealthOf(address);
    EXPECT_NE(health, kServing);
    if (health == -1) break;  // stopped
    std::this_thread::sleep_for(10ms);
  }
  stop.join();
}

// The passing check b adds neither text nor a separator, and the exception from c is reported by
// its description, so the result is "a is down; c threw".
TEST(ReadinessChecks, ReportEveryFailingCheckAndSurviveOneThatThrows) {
  RegisterReadinessCheck(u"a", [] { return String(u"a is down"); });
  RegisterReadinessCheck(u"b", [] { return String(); });
  RegisterReadinessCheck(u"c", []() -> String { throw ErrorInfo(5, u"c", u"c threw"); });
  EXPECT_EQ(CheckReadiness(), u"a is down; c threw");
  for (const char16_t* name : {u"a", u"b", u"c"}) RegisterReadinessCheck(name, nullptr);
  EXPECT_EQ(CheckReadiness(), u"");
}

}  // namespace
}  // namespace dadaz::appserver
