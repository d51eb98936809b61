/*
 * Checks how RegistryFile parses text, answers lookups and loads from disk, and which path
 * RegistryFilePath picks. The main test re-encodes one text, kFile, with WithLineEnds and
 * Utf16LeFile, parses each form and runs the whole kLookups table against it, so a row added to
 * the table is checked in every encoding. Damaged input, loading and the environment rules have
 * tests of their own, which use small inputs written in place.
 */
#include "dadaz/services/registry_file.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "dadaz/services/host.h"
#include "dadaz/testing/scoped_env.h"
#include "dadaz/testing/temp_dir.h"

namespace dadaz {
namespace {

using Bytes = std::vector<uint8_t>;

using testing::ScopedEnv;
using testing::TempDir;

// Builds the data a REG_SZ value must hold: each code unit low byte first, then a zero code unit.
// The euro sign U+20AC gives AC 20, and the empty text gives just the two zero bytes, which is how
// an empty string differs from an empty hex list.
Bytes Utf16Bytes(std::u16string_view text) {
  Bytes out;
  for (char16_t c : text) {
    out.push_back(static_cast<uint8_t>(c & 0xFF));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
  out.push_back(0);
  out.push_back(0);
  return out;
}

// One file exercising every value form, with malformed lines among the good ones.
constexpr std::string_view kFile = R"(Windows Registry Editor Version 5.00

; a comment
[HKEY_CURRENT_USER\Software\Vantor\VantorERP]
"EnableClientProxy"=dword:00000002
"Name"="some text"
"Escaped"="C:\\dir\\\"q\" \n"
"Raw"=hex:01,02,ff
"Big"=hex(b):08,07,06,05,04,03,02,01
"Multi"=hex(7):41,00,00,00,00,00
"Wrapped"=hex:01,02,\
  03,04
@="default"
"@"=dword:00000007
"Empty"=""
"NoBytes"=hex:
"Short"=dword:1
"Unicode"="ü€"
"Gone"=dword:00000001
"Gone"=-
"Later"=dword:00000001
"later"=dword:00000002
  "Blanks" = dword:00000003
garbage line
"Bad1"=dword:123456789
"Bad2"=dword:xyz
"Bad3"="unterminated
"Bad4"=hex:01,,02
"Bad5"=hex(zz):01
"Bad6"=qword:1
"Bad7"="a" trailing
"Bad8"=hex:123
"Bad9"
Bad10=dword:00000001
"After"=dword:0000000a

[HKLM\SOFTWARE\Other]
"Machine"=dword:00000001
[-HKEY_CURRENT_USER\Software\Deleted]
"Hidden"=dword:00000001
[HKEY_NOWHERE\Software\Vantor\VantorERP]
"Unknown"=dword:00000001
[HKCU\Software\Vantor\VantorERP\Sub]
"Deep"=dword:ffffffff
[HKEY_CURRENT_USER\Software\Vantor\VantorERP]
"Merged"=dword:00000005
[HKEY_CURRENT_USER]
"AtRoot"=dword:00000006
)";

// One question to a parsed kFile and its answer. An expected value of nullopt means that the
// lookup must find nothing, while an empty Bytes means that the value exists with no data; the two
// do not compare equal.
struct Lookup {
  const char* label;
  uint32_t root;
  std::u16string_view subKey;
  std::u16string_view valueName;
  std::optional<Bytes> expected;
};

const Lookup kLookups[] = {
    {"dword", kHkeyCurrentUser, u"Software\\Vantor\\VantorERP", u"EnableClientProxy", Bytes{2, 0, 0, 0}},
    {"names fold case", kHkeyCurrentUser, u"SOFTWARE\\vantor\\vantorERP", u"enableCLIENTproxy", Bytes{2, 0, 0, 0}},
    {"outer backslashes", kHkeyCurrentUser, u"\\Software\\Vantor\\VantorERP\\", u"EnableClientProxy", Bytes{2, 0, 0, 0}},
    {"string", kHkeyCurrentUser, u"Software\\Vantor\\VantorERP", u"Name", Utf16Bytes(u"some text")},
    {"escapes", kHkeyCurrentUser, u"Software\\Vantor\\VantorERP", u"Escaped", Utf16Bytes(u"C:\\dir\\\"q\" \\n")},
    {"hex", kHkeyCurrentUser, u"Software\\Vantor\\VantorERP", u"Raw", Bytes{1, 2, 0xFF}},
    {"qword", kHkeyCurrentUser, u"Software\\Vantor\\VantorERP", u"Big", Bytes{8, 7, 6, 5, 4, 3, 2, 1}},
    {"typed hex", kHkeyCurrentUser, u"Software\\Vantor\\VantorERP", u"Multi", Bytes{0x41, 0, 0, 0, 0, 0}},
    {"continued hex", kHkeyCurrentUser, u"Software\\Vantor\\VantorERP", u"Wrapped", Bytes{1, 2, 3, 4}},
    {"default value", kHkeyCurrentUser, u"Software\\Vantor\\VantorERP", u"", Utf16Bytes(u"default")},
    {"a value named @", kHkeyCurrentUser, u"Software\\Vantor\\VantorERP", u"@", Bytes{7, 0, 0, 0}},
    {"empty string", kHkeyCurrentUser, u"Software\\Vantor\\VantorERP", u"Empty", Bytes{0, 0}},
    {"empty hex", kHkeyCurrentUser, u"Software\\Vantor\\VantorERP", u"NoBytes", Bytes{}},
    {"short dword", kHkeyCurrentUser, u"Software\\Vantor\\VantorERP", u"Short", Bytes{1, 0, 0, 0}},
    {"non-ASCII string", kHkeyCurrentUser, u"Software\\Vantor\\VantorERP", u"Unicode", Bytes{0xFC, 0, 0xAC, 0x20, 0, 0}},
    {"deleted value", kHkeyCurrentUser, u"Software\\Vantor\\VantorERP", u"Gone", std::nullopt},
    {"later value wins", kHkeyCurrentUser, u"Software\\Vantor\\VantorERP", u"Later", Bytes{2, 0, 0, 0}},
    {"blanks around =", kHkeyCurrentUser, u"Software\\Vantor\\VantorERP", u"Blanks", Bytes{3, 0, 0, 0}},
    {"dword of 9 digits", kHkeyCurrentUser, u"Software\\Vantor\\VantorERP", u"Bad1", std::nullopt},
    {"dword not hex", kHkeyCurrentUser, u"Software\\Vantor\\VantorERP", u"Bad2", std::nullopt},
    {"open quote", kHkeyCurrentUser, u"Software\\Vantor\\VantorERP", u"Bad3", std::nullopt},
    {"empty hex item", kHkeyCurrentUser, u"Software\\Vantor\\VantorERP", u"Bad4", std::nullopt},
    {"bad hex type", kHkeyCurrentUser, u"Software\\Vantor\\VantorERP", u"Bad5", std::nullopt},
    {"unknown form", kHkeyCurrentUser, u"Software\\Vantor\\VantorERP", u"Bad6", std::nullopt},
    {"text after string", kHkeyCurrentUser, u"Software\\Vantor\\VantorERP", u"Bad7", std::nullopt},
    {"hex byte of 3 digits", kHkeyCurrentUser, u"Software\\Vantor\\VantorERP", u"Bad8", std::nullopt},
    {"name without data", kHkeyCurrentUser, u"Software\\Vantor\\VantorERP", u"Bad9", std::nullopt},
    {"unquoted name", kHkeyCurrentUser, u"Software\\Vantor\\VantorERP", u"Bad10", std::nullopt},
    {"value after bad lines", kHkeyCurrentUser, u"Software\\Vantor\\VantorERP", u"After", Bytes{10, 0, 0, 0}},
    {"merged section", kHkeyCurrentUser, u"Software\\Vantor\\VantorERP", u"Merged", Bytes{5, 0, 0, 0}},
    {"short root name", kHkeyLocalMachine, u"Software\\Other", u"Machine", Bytes{1, 0, 0, 0}},
    {"roots are distinct", kHkeyCurrentUser, u"Software\\Other", u"Machine", std::nullopt},
    {"sub-key is its own key", kHkeyCurrentUser, u"Software\\Vantor\\VantorERP\\Sub", u"Deep", Bytes{0xFF, 0xFF, 0xFF, 0xFF}},
    {"values do not inherit", kHkeyCurrentUser, u"Software\\Vantor\\VantorERP\\Sub", u"Name", std::nullopt},
    {"parent has no sub-key value", kHkeyCurrentUser, u"Software\\Vantor\\VantorERP", u"Deep", std::nullopt},
    {"deletion section", kHkeyCurrentUser, u"Software\\Deleted", u"Hidden", std::nullopt},
    {"key at the root", kHkeyCurrentUser, u"", u"AtRoot", Bytes{6, 0, 0, 0}},
    {"missing key", kHkeyCurrentUser, u"Software\\Nothing", u"Name", std::nullopt},
    {"missing value", kHkeyCurrentUser, u"Software\\Vantor\\VantorERP", u"Nothing", std::nullopt},
    {"root 0", 0, u"", u"", std::nullopt},
    {"root 0 with a key", 0, u"Software\\Vantor\\VantorERP", u"EnableClientProxy", std::nullopt},
    {"no value of an unknown root", kHkeyClassesRoot, u"Software\\Vantor\\VantorERP", u"Unknown", std::nullopt},
};

// Replaces each LF by the given line end and copies all other characters. The break after the
// backslash in "Wrapped" changes too, so line continuation is tested with every line end.
std::string WithLineEnds(std::string_view text, std::string_view end) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += end;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Turns UTF-8 text into the bytes of a UTF-16LE file: the byte-order mark FF FE first, then each
// code unit low byte first, so "A" becomes 41 00.
std::string Utf16LeFile(std::string_view utf8) {
  std::string out = "\xFF\xFE";
  for (char16_t c : FromUtf8(utf8)) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

// The same content must read the same in every encoding and line-end form the editor writes.
const std::pair<const char*, std::function<std::string()>> kEncodings[] = {
    {"UTF-8, LF", [] { return std::string(kFile); }},
    {"UTF-8 with BOM, CR LF", [] { return "\xEF\xBB\xBF" + WithLineEnds(kFile, "\r\n"); }},
    {"UTF-8, CR", [] { return WithLineEnds(kFile, "\r"); }},
    {"UTF-16LE with BOM, CR LF", [] { return Utf16LeFile(WithLineEnds(kFile, "\r\n")); }},
};

// Runs every lookup against every encoding. EXPECT rather than ASSERT lets the remaining rows run
// after a failure, and the message names the encoding and the row.
TEST(RegistryFileTest, ReadsEveryValueFormInEveryEncoding) {
  for (const auto& [encoding, make] : kEncodings) {
    // The string from make() is gone at the end of this statement. The lookups below still work
    // because RegistryFile keeps its own keys and data and no views into the parsed bytes.
    RegistryFile file = RegistryFile::Parse(make());
    for (const Lookup& l : kLookups) {
      EXPECT_EQ(file.Value(l.root, l.subKey, l.valueName), l.expected) << encoding << ": " << l.label;
    }
  }
}

TEST(RegistryFileTest, DamagedTextIsNeverFatal) {
  const std::string_view damaged[] = {
      "", "[", "]", "[]", "[HKCU", "\"", "@", "@=", "\"a\"=\"\\", "\xFF\xFE\x41", "\xFF\xFE[\x00",
      "[HKCU\\K]\n\"x\"=hex:01,\\", "[HKCU\\K]\n\"x\"=hex(", "\x80\x81[HKCU\\K]\xC0",
  };
  for (std::string_view text : damaged) {
    RegistryFile file = RegistryFile::Parse(text);
    EXPECT_EQ(file.Value(kHkeyCurrentUser, u"K", u"x"), std::nullopt) << text;
  }
  // A UTF-16LE file cut inside a code unit keeps what came before the cut.
  std::string cut = Utf16LeFile("[HKCU\\K]\n\"x\"=dword:00000001\n") + "\x41";
  // The odd last byte has no partner to form a code unit, yet the complete line before it must
  // still count. The parentheses around Bytes{...} keep the macro from splitting its arguments at
  // the commas inside the braces.
  EXPECT_EQ(RegistryFile::Parse(cut).Value(kHkeyCurrentUser, u"K", u"x"), (Bytes{1, 0, 0, 0}));
}

// Gives each test its own TempDir object, since the framework builds a new fixture for every test.
class RegistryFileLoadTest : public ::testing::Test {
 protected:
  TempDir m_Temp{"dadaz-registry"};
  // Must stay below m_Temp: members are initialised in the order of their declaration, and this
  // one calls m_Temp.Path().
  const std::string m_Dir = m_Temp.Path();
};

TEST_F(RegistryFileLoadTest, LoadsAFileAndTreatsOtherPathsAsEmpty) {
  std::string path = m_Dir + "/registry.reg";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // Load opens the file. The text holds zero bytes, which are written too because a std::string is
  // streamed by its length.
  std::ofstream(path, std::ios::binary) << Utf16LeFile("[HKCU\\K]\r\n\"x\"=dword:00000009\r\n");
  EXPECT_EQ(RegistryFile::Load(path).Value(kHkeyCurrentUser, u"K", u"x"), (Bytes{9, 0, 0, 0}));
  EXPECT_EQ(RegistryFile::Load(m_Dir + "/missing.reg").Value(kHkeyCurrentUser, u"K", u"x"), std::nullopt);
  // The directory exists but is not a regular file, so it must read as an empty registry just like
  // the missing path above.
  EXPECT_EQ(RegistryFile::Load(m_Dir).Value(kHkeyCurrentUser, u"K", u"x"), std::nullopt);
}

// Checks the order in which the variables are consulted. An empty DADAZ_REGISTRY counts as unset,
// an empty or relative XDG_CONFIG_HOME is passed over in favour of .config below the home
// directory, and an unset or empty HOME leads to the password database.
TEST(RegistryFilePathTest, EnvironmentPrecedence) {
  passwd* pw = ::getpwuid(::getuid());
  ASSERT_NE(pw, nullptr);
  // Copied at once because getpwuid may return static storage that a later password lookup
  // overwrites, and RegistryFilePath consults that database as well.
  const std::string passwdHome = pw->pw_dir;
  using Env = std::optional<std::string>;
  // In the three input columns nullopt stands for an unset variable, which is a different case
  // from an empty one.
  const struct {
    Env registry, xdg, home;
    std::optional<std::string> expected;
  } cases[] = {
      {"/r/file.reg", "/xdg", "/home/u", "/r/file.reg"},
      {"", "/xdg", "/home/u", "/xdg/vantor/registry.reg"},
      {std::nullopt, "/xdg", "/home/u", "/xdg/vantor/registry.reg"},
      {std::nullopt, "relative", "/home/u", "/home/u/.config/vantor/registry.reg"},
      {std::nullopt, "", "/home/u", "/home/u/.config/vantor/registry.reg"},
      {std::nullopt, std::nullopt, "/home/u", "/home/u/.config/vantor/registry.reg"},
      {std::nullopt, std::nullopt, std::nullopt, passwdHome + "/.config/vantor/registry.reg"},
      {std::nullopt, std::nullopt, "", passwdHome + "/.config/vantor/registry.reg"},
  };
  for (const auto& c : cases) {
    // Made anew for each row, and all three variables are set every time, so no row depends on the
    // row before it or on the environment of the test run.
    ScopedEnv env;
    env.Set("DADAZ_REGISTRY", c.registry);
    env.Set("XDG_CONFIG_HOME", c.xdg);
    env.Set("HOME", c.home);
    EXPECT_EQ(RegistryFilePath(), c.expected)
        << c.registry.value_or("(unset)") << " " << c.xdg.value_or("(unset)") << " "
        << c.home.value_or("(unset)");
  }
}

}  // namespace
}  // namespace dadaz
