// --decode-ratio of a host: its default, its range, and that it reaches the server's settings.
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "appserver/options.h"

namespace dadaz::appserver {
namespace {

// The options that args give, or nullopt when CLI11 refuses them.
std::optional<ServerOptions> Parse(std::vector<std::string> args) {
  CLI::App app;
  ProgramOptions options;
  AddHostOptions(app, options);
  args.insert(args.begin(), "dadaz-appserver");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::ParseError&) {
    return std::nullopt;
  }
  return ServerOptionsOf(options);
}

TEST(DecodeRatioOption, DefaultsToThirtyTwoAndTakesOneTo4096) {
  ASSERT_TRUE(Parse({}));
  EXPECT_EQ(Parse({})->DecodeRatio, 32u);
  for (const char* good : {"1", "8", "4096"}) {
    const auto parsed = Parse({"--decode-ratio", good});
    ASSERT_TRUE(parsed) << good;
    EXPECT_EQ(parsed->DecodeRatio, static_cast<uint32_t>(std::stoul(good)));
  }
  for (const char* bad : {"0", "4097", "-1", "many"}) EXPECT_FALSE(Parse({"--decode-ratio", bad})) << bad;
}

}  // namespace
}  // namespace dadaz::appserver
