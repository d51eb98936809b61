/*
 * Finds the first wrong word of a command line and prints usage errors in one form.
 * CheckCommandLine walks the words with the CLI11 command tree, descending a level at each
 * subcommand, so options are looked up in the command they follow. It needs the tree fully defined
 * but not yet parsed, whereas InnermostCommand reads the result of a parse. Both kinds of error
 * carry the full command path from CommandPath.
 */
#include "appserver/usage.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace dadaz::appserver {

namespace {

// "-5" and "-.5" count as numbers, so they are not looked up as options; a lone "-" is neither.
bool IsNegativeNumber(const std::string& word) {
  return word.size() > 1 && word[0] == '-' &&
         (std::isdigit(static_cast<unsigned char>(word[1])) != 0 || word[1] == '.');
}

// The subcommand of level that word names, or nullptr.
const CLI::App* SubcommandNamed(const CLI::App& level, const std::string& word) {
  // With a filter CLI11 lists the defined subcommands; without one it lists those the parse
  // reached, which is what InnermostCommand uses.
  const auto subs = level.get_subcommands([](const CLI::App*) { return true; });
  const auto it = std::find_if(subs.begin(), subs.end(), [&](const CLI::App* sub) { return sub->check_name(word); });
  return it == subs.end() ? nullptr : *it;
}

bool HasSubcommands(const CLI::App& level) {
  return !level.get_subcommands([](const CLI::App*) { return true; }).empty();
}

}  // namespace

std::string CommandPath(const CLI::App* app) {
  std::string path = app->get_name();
  for (const CLI::App* parent = app->get_parent(); parent != nullptr; parent = parent->get_parent()) {
    path = parent->get_name() + " " + path;
  }
  return path;
}

const CLI::App* InnermostCommand(const CLI::App& app) {
  const CLI::App* where = &app;
  for (;;) {
    const auto parsed = where->get_subcommands();
    if (parsed.empty()) return where;
    where = parsed.back();
  }
}

int UsageError(const CLI::App* where, const std::string& what) {
  const CLI::App* root = where;
  while (root->get_parent() != nullptr) root = root->get_parent();
  const std::string path = CommandPath(where);
  std::fprintf(stderr, "%s: %s\n%s", root->get_name().c_str(), what.c_str(),
               CLI::Formatter().make_usage(where, path).c_str());
  std::fprintf(stderr, "Run '%s --help' for more information.\n", path.c_str());
  return kExitUsage;
}

int CheckCommandLine(const CLI::App& app, int argc, const char* const* argv) {
  const CLI::App* level = &app;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--") break;
    if (word.size() > 1 && word[0] == '-' && !IsNegativeNumber(word)) {
      // "--name=value", "--name" or "-x" (a short option is one letter; "-xVALUE" carries its value).
      const bool isLong = word[1] == '-';
      const size_t eq = word.find('=');
      // "--db=x" gives "--db", and "-p80" gives "-p" with "80" as its inline value.
      const std::string name = isLong ? word.substr(0, eq) : word.substr(0, 2);
      const CLI::Option* option = level->get_option_no_throw(name);
      if (option == nullptr) return UsageError(level, "unknown option " + name);
      const bool inlineValue = isLong ? eq != std::string::npos : word.size() > 2;
      // A type size of 0 marks a flag. For other options the next word is skipped unseen, so a
      // value that looks like an option or a command is not reported.
      if (option->get_type_size() != 0 && !inlineValue) ++i;  // the next word is its value
      continue;
    }
    if (!HasSubcommands(*level)) continue;  // a positional argument
    const CLI::App* sub = SubcommandNamed(*level, word);
    if (sub == nullptr) {
      // The program's name and the space after it are cut from the path: for "dadaz user lst" the
      // message names 'user lst'.
      const std::string prefix = level == &app ? "" : CommandPath(level).substr(app.get_name().size() + 1) + " ";
      return UsageError(level, "unknown command '" + prefix + word + "'");
    }
    level = sub;
  }
  return -1;
}

const CLI::Validator& IsNumber() {
  static const CLI::Validator validator(
      [](std::string& value) {
        char* end = nullptr;
        std::strtod(value.c_str(), &end);
        // strtod skips leading white space and stops at the first character it can't use, so both
        // ends are checked: " 5" and "5x" are refused, "1e3" passes.
        const bool number = !value.empty() && end == value.c_str() + value.size() &&
                            std::isspace(static_cast<unsigned char>(value[0])) == 0;
        return number ? std::string() : "'" + value + "' is not a number";
      },
      "");
  return validator;
}

}  // namespace dadaz::appserver
