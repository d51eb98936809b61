/*
 * Tests session values, handles, field splitting, HasItems and rights texts through the real
 * instance of the test's thread. That instance outlives each test, so the fixture resets it before
 * and after every one.
 */
#include "dadaz/services/shared_services.h"

#include <gtest/gtest.h>

#include <thread>

#include "dadaz/common/array.h"

namespace dadaz {
namespace {

class SharedServicesTest : public testing::Test {
 protected:
  void SetUp() override { services.Reset(); }
  void TearDown() override { services.Reset(); }
  // Bound to the instance of the thread that builds the fixture; another thread has to call
  // Instance() itself.
  SharedServices& services = SharedServices::Instance();
};

TEST_F(SharedServicesTest, SessionValuesAreKeptPerHandleWithCaseInsensitiveNames) {
  EXPECT_TRUE(services.GetSessionValue(DefaultSessionHandle, u"UserID").IsEmpty());
  services.SetSessionValue(DefaultSessionHandle, u"Pm.DISCOUNT", Variant(5));
  EXPECT_EQ(services.GetSessionValue(DefaultSessionHandle, u"pm.discount").AsLong(), 5);
  // A stored Null must come back as Null, since Empty is the answer for a name that was never set.
  services.SetSessionValue(DefaultSessionHandle, u"X", Variant::Null());
  EXPECT_TRUE(services.GetSessionValue(DefaultSessionHandle, u"x").IsNull());

  const int32_t mine = services.OpenSession(u"{G}");
  EXPECT_NE(mine, DefaultSessionHandle);
  // A private session does not fall back to the values of the shared one.
  EXPECT_TRUE(services.GetSessionValue(mine, u"Pm.DISCOUNT").IsEmpty());
  EXPECT_NE(services.OpenSession(u"{G2}"), mine);
}

TEST_F(SharedServicesTest, HandlesNeverCollideWithTheSharedSession) {
  for (int i = 0; i < 1000; ++i) ASSERT_NE(services.OpenSession(u""), DefaultSessionHandle);
}

TEST_F(SharedServicesTest, EachThreadHasItsOwnInstance) {
  services.SetSessionValue(DefaultSessionHandle, u"A", Variant(1));
  // Starts as a number, so Empty below can only come from the other thread's lookup. The join ends
  // that thread before seen is read.
  Variant seen = Variant(0);
  std::thread([&] { seen = SharedServices::Instance().GetSessionValue(DefaultSessionHandle, u"A"); }).join();
  EXPECT_TRUE(seen.IsEmpty());
}

TEST_F(SharedServicesTest, FieldsSplitOnEveryDelimiter) {
  struct Case {
    const char16_t* text;
    int32_t count;
    int32_t position;
    const char16_t* field;
  };
  // Each row gives a text, its field count, a position and the field there. Positions 3, 0 and -1
  // of "a,b" lie outside its two fields and give "".
  const Case cases[] = {
      {u"", 1, 1, u""},          {u"a", 1, 1, u"a"},        {u"a,b", 2, 2, u"b"},
      {u"a,,b", 3, 2, u""},      {u",a", 2, 1, u""},        {u"a,", 2, 2, u""},
      {u"a,b", 2, 3, u""},       {u"a,b", 2, 0, u""},       {u"a,b", 2, -1, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "position " << c.position);
    EXPECT_EQ(services.CountFields(c.text, 44), c.count);
    EXPECT_EQ(services.GetField(c.text, c.position, 44), c.field);
  }
  // Only the delimiter passed in splits: with 46 the blank stays in the field, with 32 the period
  // does.
  EXPECT_EQ(services.GetField(u"x.y z", 2, 46), u"y z");
  EXPECT_EQ(services.GetField(u"x.y z", 2, 32), u"z");
}

// For arrays only the element count matters, so one Empty element or one zero byte is enough. Text
// is never an item, not even "5".
TEST_F(SharedServicesTest, HasItems) {
  EXPECT_TRUE(services.HasItems(Variant(Array{Variant()})));
  EXPECT_TRUE(services.HasItems(Variant::Bytes({0})));
  EXPECT_TRUE(services.HasItems(Variant(3)));
  EXPECT_TRUE(services.HasItems(Variant(-0.5)));
  EXPECT_FALSE(services.HasItems(Variant(Array())));
  EXPECT_FALSE(services.HasItems(Variant::Bytes({})));
  EXPECT_FALSE(services.HasItems(Variant()));
  EXPECT_FALSE(services.HasItems(Variant(0)));
  EXPECT_FALSE(services.HasItems(Variant(u"5")));
  EXPECT_FALSE(services.HasItems(Variant::Null()));
}

TEST_F(SharedServicesTest, RightsTextGrantsPositionsHoldingOne) {
  EXPECT_TRUE(services.TestRightBit(u"101", 1));
  EXPECT_FALSE(services.TestRightBit(u"101", 2));
  EXPECT_TRUE(services.TestRightBit(u"101", 3));
  EXPECT_FALSE(services.TestRightBit(u"101", 4));
  EXPECT_FALSE(services.TestRightBit(u"101", 0));
  // A character other than "1" grants nothing.
  EXPECT_FALSE(services.TestRightBit(u"1Y", 2));
}

}  // namespace
}  // namespace dadaz
