/*
 * Checks both directions of the style translation on plain values, without opening a box. A table
 * of styles runs through LookOfStyle, and a separate test feeds looks and pressed buttons to
 * ResultOfButton.
 */
#include "dadaz/qt/message_style.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dadaz::qt {
namespace {

// Style is the input and the fields after it are what LookOfStyle must give. Name becomes the
// suffix of the test's name, so it must be unique and hold no spaces or punctuation.
struct StyleCase {
  const char* Name;
  int32_t Style;
  QMessageBox::Icon Icon;
  std::vector<int32_t> Results;  // the buttons' result numbers, in the order shown
  int DefaultButton;
};

class MessageStyleTest : public ::testing::TestWithParam<StyleCase> {};

TEST_P(MessageStyleTest, IconButtonsAndDefaultOfTheStyle) {
  const StyleCase& c = GetParam();
  const MessageLook look = LookOfStyle(c.Style);
  EXPECT_EQ(look.Icon, c.Icon);
  // Collected as plain numbers so that one comparison covers the count, the values and the order
  // of the buttons.
  std::vector<int32_t> results;
  for (const MessageLook::Button& b : look.Buttons) results.push_back(b.Result);
  EXPECT_EQ(results, c.Results);
  EXPECT_EQ(look.DefaultButton, c.DefaultButton);
}

// Styles are composed from their fields: 6 | 0x200 is button set 6 with default index 2, so the
// default is the button that answers 11.
INSTANTIATE_TEST_SUITE_P(
    Styles, MessageStyleTest,
    ::testing::Values(StyleCase{"Plain", 0, QMessageBox::NoIcon, {1}, 0},
                      StyleCase{"Warning", 48, QMessageBox::Warning, {1}, 0},
                      StyleCase{"CriticalOkCancel", 16 | 1, QMessageBox::Critical, {1, 2}, 0},
                      StyleCase{"AbortRetryIgnore", 2, QMessageBox::NoIcon, {3, 4, 5}, 0},
                      StyleCase{"QuestionYesNoCancel", 32 | 3, QMessageBox::Question, {6, 7, 2}, 0},
                      StyleCase{"YesNoSecondDefault", 4 | 0x100, QMessageBox::NoIcon, {6, 7}, 1},
                      StyleCase{"InformationRetryCancel", 64 | 5, QMessageBox::Information, {4, 2}, 0},
                      StyleCase{"CancelTryContinueThirdDefault", 6 | 0x200, QMessageBox::NoIcon, {2, 10, 11}, 2},
                      // A style the platform does not define still gives a box that can be closed.
                      StyleCase{"UnknownButtonsAndIcon", 0x0F | 0xF0, QMessageBox::NoIcon, {1}, 0},
                      StyleCase{"DefaultBeyondTheSet", 0x300, QMessageBox::NoIcon, {1}, 0}),
    [](const ::testing::TestParamInfo<StyleCase>& info) { return std::string(info.param.Name); });

// NoButton stands for a box closed without a choice: style 1 has a Cancel and gives 2, while
// styles 0 and 4 have none and give their last button, 1 and 7.
TEST(MessageResult, ClosedWithoutAButtonAnswersCancelOrTheLastButton) {
  EXPECT_EQ(ResultOfButton(LookOfStyle(1), QMessageBox::NoButton), kResultCancel);
  EXPECT_EQ(ResultOfButton(LookOfStyle(0), QMessageBox::NoButton), kResultOk);
  EXPECT_EQ(ResultOfButton(LookOfStyle(4), QMessageBox::NoButton), kResultNo);
  EXPECT_EQ(ResultOfButton(LookOfStyle(4), QMessageBox::Yes), kResultYes);
}

}  // namespace
}  // namespace dadaz::qt
