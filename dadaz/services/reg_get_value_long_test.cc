#include "dadaz/services/reg_get_value_long.h"

#include <gtest/gtest.h>

#include <memory>

#include "dadaz/services/host.h"
#include "dadaz/testing/raised.h"
#include "dadaz/testing/recording_host.h"

namespace dadaz {
namespace {

// The constant has its top bit set, so it is negative as an int32_t; the function casts it back to
// uint32_t for the host.
const int32_t kCurrentUser = static_cast<int32_t>(kHkeyCurrentUser);

class RegGetValueLongTest : public ::testing::Test {
 protected:
  void SetUp() override { SetHost(m_Host); }
  void TearDown() override { SetHost(nullptr); }
  std::shared_ptr<testing::RecordingHost> m_Host = std::make_shared<testing::RecordingHost>();
};

TEST_F(RegGetValueLongTest, DataOfUpToFourBytesFillsTheLowBytes) {
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    int32_t expected;
  };
  // The default passed below is 7, so an expected 7 means the data was refused for its length.
  // Empty data is still a value that exists and gives 0, not the default. The bytes 0x34, 0x12
  // give 0x34 | 0x12 << 8 = 0x1234.
  const Case cases[] = {
      {"four bytes", {0x78, 0x56, 0x34, 0x12}, 0x12345678},
      {"negative", {0xFF, 0xFF, 0xFF, 0xFF}, -1},
      {"two bytes", {0x34, 0x12}, 0x1234},
      {"no bytes", {}, 0},
      {"text of one character", {0x32, 0x00, 0x00, 0x00}, 0x32},
      {"five bytes", {1, 0, 0, 0, 0}, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_Host->SetRegistryValue(kHkeyCurrentUser, u"Software\\Vantor", u"V", c.data);
    EXPECT_EQ(RegGetValueLong(kCurrentUser, u"Software\\Vantor", u"V", 7), c.expected);
  }
}

TEST_F(RegGetValueLongTest, AMissingKeyOrValueGivesTheDefault) {
  m_Host->SetRegistryValue(kHkeyCurrentUser, u"Software\\Vantor", u"V", {2, 0, 0, 0});
  EXPECT_EQ(RegGetValueLong(kCurrentUser, u"Software\\Other", u"V", 1), 1);
  EXPECT_EQ(RegGetValueLong(kCurrentUser, u"Software\\Vantor", u"W", 1), 1);
  EXPECT_EQ(RegGetValueLong(kCurrentUser, u"Software\\Vantor", u"W"), 0);
  EXPECT_EQ(RegGetValueLong(static_cast<int32_t>(kHkeyLocalMachine), u"Software\\Vantor", u"V", 1), 1);
}

TEST_F(RegGetValueLongTest, AnEmptySubKeyReadsUnderTheRootAndRootZeroHasNoValues) {
  m_Host->SetRegistryValue(kHkeyCurrentUser, u"", u"V", {3, 0, 0, 0});
  EXPECT_EQ(RegGetValueLong(kCurrentUser, u"", u"V", 9), 3);
  // Taken after the first read, so an unchanged count at the end shows that root 0 is answered
  // without asking the host.
  const int reads = m_Host->RegistryReads;
  EXPECT_EQ(RegGetValueLong(0, u"", u"V", 9), 0);
  EXPECT_EQ(RegGetValueLong(0, u"Software", u"V", 9), 9);
  EXPECT_EQ(m_Host->RegistryReads, reads);
}

TEST_F(RegGetValueLongTest, AHostFailureIsRaisedWithTheFunctionsSource) {
  m_Host->RegistryError = ErrorInfo(70, u"Settings", u"locked");
  const ErrorInfo e = testing::Raised([&] { RegGetValueLong(kCurrentUser, u"Software", u"V", 1); });
  EXPECT_EQ(e.Number(), 70);
  EXPECT_EQ(e.Source(), u"RegisterAPI.RegGetValueLong");
  EXPECT_EQ(e.Description(), u"locked(Settings)");
}

}  // namespace
}  // namespace dadaz
