#include "private_server/store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "dadaz/common/error_info.h"
#include "private_server/errors.h"
#include "private_server/password.h"

namespace dadaz::private_server {
namespace {

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "dadaz-store-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_Dir = pattern;
    m_Path = (m_Dir / "p.db").string();
  }
  void TearDown() override { std::filesystem::remove_all(m_Dir); }

  template <class F>
  static int32_t ErrorOf(F&& f) {
    try {
      f();
    } catch (const ErrorInfo& e) {
      return e.Number();
    }
    return 0;
  }

  std::filesystem::path m_Dir;
  std::string m_Path;
};

TEST_F(StoreTest, UserIdsAreUniqueWithoutRegardToCase) {
  Store store = Store::Create(m_Path);
  store.AddUser("Straße", "", "h", false);
  EXPECT_EQ(ErrorOf([&] { store.AddUser("STRASSE", "", "h", false); }), kErrUserExists);
  ASSERT_TRUE(store.FindUser("strasse"));
  EXPECT_EQ(store.FindUser("strasse")->UserId, "Straße");
}

TEST_F(StoreTest, OutsideTextIsStoredAsItIsAndNeverRunAsSql) {
  Store store = Store::Create(m_Path);
  const std::string hostile = "x'); DROP TABLE users; --";
  store.AddUser(hostile, "Robert'); DROP TABLE users;--", "h", false);
  store.SetGrant(hostile, "K'--", "R\"; DELETE FROM grants", true, std::nullopt);
  ASSERT_TRUE(store.FindUser(hostile));
  const auto users = store.ListUsers();
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0].User.FullName, "Robert'); DROP TABLE users;--");
  EXPECT_EQ(users[0].Grants, std::vector<std::string>{"K'--.R\"; DELETE FROM grants"});
}

TEST_F(StoreTest, RefusesNamesTheClientCannotAskFor) {
  Store store = Store::Create(m_Path);
  store.AddUser("alice", "", "h", false);
  const std::string keys[] = {"", "SALES.EU", " SALES", "SA\tLES", std::string(129, 'K')};
  for (const std::string& key : keys) {
    EXPECT_EQ(ErrorOf([&] { store.SetGrant("alice", key, "VIEW", true, std::nullopt); }), kErrInvalidValue) << key;
  }
  EXPECT_EQ(ErrorOf([&] { store.SetGrant("alice", "SALES", "A.B", true, std::nullopt); }), kErrInvalidValue);
  EXPECT_EQ(ErrorOf([&] { store.SetGrant("nobody", "SALES", "VIEW", true, std::nullopt); }), kErrNoSuchUser);
  EXPECT_FALSE(store.RightsOf("SALES", "alice")) << "a refused grant defined nothing";
}

TEST_F(StoreTest, AMaskKeyHoldsAtMostThirtyRights) {
  Store store = Store::Create(m_Path);
  store.AddUser("alice", "", "h", false);
  for (int i = 1; i <= kMaxMaskRights; ++i) store.SetGrant("alice", "K", "R" + std::to_string(i), true, RightsForm::Mask);
  EXPECT_EQ(ErrorOf([&] { store.SetGrant("alice", "K", "R31", true, std::nullopt); }), kErrInvalidValue);
  EXPECT_EQ(store.RightsOf("K", "alice")->Rights.size(), 30u) << "the refused right was rolled back";
}

TEST_F(StoreTest, OpenRefusesMissingAndForeignFiles) {
  EXPECT_EQ(ErrorOf([&] { Store::Open(m_Path); }), kErrStorage);
  EXPECT_FALSE(std::filesystem::exists(m_Path));
  std::ofstream(m_Path) << "not a database at all, just some text that is long enough to be read as a header";
  EXPECT_EQ(ErrorOf([&] { Store::Open(m_Path); }), kErrStorage);
  EXPECT_EQ(ErrorOf([&] { Store::Create(m_Path); }), kErrStorage);
}

TEST_F(StoreTest, CreateKeepsAnExistingDatabase) {
  Store::Create(m_Path).AddUser("alice", "Alice", "h", false);
  EXPECT_TRUE(Store::Create(m_Path).FindUser("ALICE"));
  EXPECT_TRUE(Store::Open(m_Path).FindUser("alice"));
}

}  // namespace
}  // namespace dadaz::private_server
