/*
 * Turns a registry export text into a map from root and folded key path to named values, and
 * answers lookups from it. Load reads the bytes, and Parse decodes them, joins continued lines and
 * walks them with a current section that decides where values go. Malformed lines are skipped and
 * an unreadable file gives an empty result, so bad input looks like absent values. Parse and Value
 * must normalise paths and names alike, or stored values would not be found.
 */
#include "dadaz/services/registry_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "dadaz/common/text_case.h"
#include "dadaz/services/host.h"

namespace dadaz {

namespace {

constexpr uint32_t kHkeyUsers = 0x80000003u;
constexpr uint32_t kHkeyCurrentConfig = 0x80000005u;

using View = std::u16string_view;

char16_t AsciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? c + (u'a' - u'A') : c; }

// Key paths and value names compare case-insensitively: the key of a name is its Unicode case
// fold. ASCII letters are lowered first, which leaves the fold unchanged and keeps ASCII names
// matching on their own.
String Fold(View text) {
  String out(text);
  for (char16_t& c : out) c = AsciiLower(c);
  return FoldCase(out);
}

// Only text is lowered here, so lowerPrefix must already be in lower case or it would not match.
bool StartsWithFolded(View text, View lowerPrefix) {
  if (text.size() < lowerPrefix.size()) return false;
  for (size_t i = 0; i < lowerPrefix.size(); ++i) {
    if (AsciiLower(text[i]) != lowerPrefix[i]) return false;
  }
  return true;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// The result is a view into the caller's text, so that text must outlive it.
View TrimBlanks(View text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

View TrimBackslashes(View path) {
  while (!path.empty() && path.front() == u'\\') path.remove_prefix(1);
  while (!path.empty() && path.back() == u'\\') path.remove_suffix(1);
  return path;
}

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  c = AsciiLower(c);
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// 1 to maxDigits hex digits making up the whole of text.
std::optional<uint32_t> ParseHex(View text, size_t maxDigits) {
  // With at most 8 digits, as callers pass, the shifts below cannot push bits out of the 32-bit
  // value.
  if (text.empty() || text.size() > maxDigits) return std::nullopt;
  uint32_t value = 0;
  for (char16_t c : text) {
    int d = HexDigit(c);
    if (d < 0) return std::nullopt;
    value = (value << 4) | static_cast<uint32_t>(d);
  }
  return value;
}

// The file's text: UTF-16LE after its byte-order mark, otherwise UTF-8 (a UTF-8 mark is dropped).
String Decode(std::string_view bytes) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    String out;
    out.reserve(bytes.size() / 2);
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      // The low byte comes first. The casts to unsigned char keep bytes from 0x80 up from being
      // sign-extended into the high half.
      out.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                          (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    if (bytes.size() % 2 != 0) out.push_back(u'\uFFFD');  // a cut-off last code unit
    return out;
  }
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  return FromUtf8(bytes);
}

// The logical lines: physical lines split at LF, CR LF or CR, with "\"-continuations joined.
std::vector<String> LogicalLines(const String& text) {
  std::vector<String> lines;
  String current;
  bool continuing = false;
  size_t i = 0;
  // The bound is inclusive so that i == size still yields a last line; after a final line break
  // that line is empty, and Parse skips it.
  while (i <= text.size()) {
    size_t end = i;
    while (end < text.size() && text[end] != u'\n' && text[end] != u'\r') ++end;
    View line(text.data() + i, end - i);
    if (continuing) {
      while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
    }
    View trimmed = line;
    while (!trimmed.empty() && IsBlank(trimmed.back())) trimmed.remove_suffix(1);
    // Blanks after the backslash do not stop a continuation. A line ending in "hex:01,\" followed
    // by "  02" becomes "hex:01,02", since the backslash and the next line's indent are both
    // dropped.
    continuing = !trimmed.empty() && trimmed.back() == u'\\';
    if (continuing) {
      current.append(trimmed.substr(0, trimmed.size() - 1));
    } else {
      current.append(line);
      lines.push_back(std::move(current));
      current.clear();
    }
    // CR LF is stepped over as one break; otherwise the LF would count as an empty line and end a
    // continuation early.
    if (end < text.size() && text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n') {
      ++end;
    }
    i = end + 1;
  }
  // Text that ends while a continuation is open still gives its last line.
  if (!current.empty()) lines.push_back(std::move(current));
  return lines;
}

// A quoted text at the start of rest (which starts with the opening quote); \\ and \" are
// escapes. Advances rest past the closing quote; nullopt when the quote is not closed.
std::optional<String> ParseQuoted(View& rest) {
  String out;
  size_t i = 1;
  while (i < rest.size()) {
    char16_t c = rest[i];
    if (c == u'"') {
      rest.remove_prefix(i + 1);
      return out;
    }
    // A backslash before any other character is kept as it stands, so "C:\temp" and "C:\\temp"
    // read the same.
    if (c == u'\\' && i + 1 < rest.size() && (rest[i + 1] == u'\\' || rest[i + 1] == u'"')) {
      out.push_back(rest[i + 1]);
      i += 2;
      continue;
    }
    out.push_back(c);
    ++i;
  }
  return std::nullopt;
}

// A comma-separated list of bytes of 1 or 2 hex digits each; the empty list is allowed.
std::optional<std::vector<uint8_t>> ParseHexList(View text) {
  std::vector<uint8_t> bytes;
  text = TrimBlanks(text);
  if (text.empty()) return bytes;
  while (true) {
    size_t comma = text.find(u',');
    auto byte = ParseHex(TrimBlanks(text.substr(0, comma)), 2);
    // One bad or empty item rejects the whole list, so "01,,02" and a trailing comma are
    // malformed.
    if (!byte) return std::nullopt;
    bytes.push_back(static_cast<uint8_t>(*byte));
    if (comma == View::npos) return bytes;
    text.remove_prefix(comma + 1);
  }
}

// The data after "=": the raw bytes, or an empty optional inside the outer one for "-".
// The outer nullopt marks a malformed value.
std::optional<std::optional<std::vector<uint8_t>>> ParseData(View data) {
  data = TrimBlanks(data);
  // The explicit inner type matters: a bare nullopt here would mean malformed instead of "remove
  // this value".
  if (data == u"-") return std::optional<std::vector<uint8_t>>();
  if (!data.empty() && data.front() == u'"') {
    auto text = ParseQuoted(data);
    // ParseQuoted has moved data past the closing quote, so anything but blanks left over makes
    // the value malformed.
    if (!text || !TrimBlanks(data).empty()) return std::nullopt;
    std::vector<uint8_t> bytes;
    bytes.reserve(text->size() * 2 + 2);
    // Text is stored as UTF-16LE with a two-byte terminator: "2" becomes 32 00 00 00, which
    // RegGetValueLong reads as 0x32.
    for (char16_t c : *text) {
      bytes.push_back(static_cast<uint8_t>(c & 0xFF));
      bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return std::optional(std::move(bytes));
  }
  if (StartsWithFolded(data, u"dword:")) {
    auto value = ParseHex(TrimBlanks(data.substr(6)), 8);
    if (!value) return std::nullopt;
    std::vector<uint8_t> bytes(4);
    // Lowest byte first, the order RegGetValueLong puts together again: dword:0000000a is stored
    // as 0A 00 00 00.
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(*value >> (8 * i));
    return std::optional(std::move(bytes));
  }
  if (StartsWithFolded(data, u"hex")) {
    View rest = data.substr(3);
    if (!rest.empty() && rest.front() == u'(') {
      size_t close = rest.find(u')');
      // The type number in "hex(2):" must be valid hex but is then dropped; the stored value is
      // bytes only.
      if (close == View::npos || !ParseHex(rest.substr(1, close - 1), 8)) return std::nullopt;
      rest.remove_prefix(close + 1);
    }
    if (rest.empty() || rest.front() != u':') return std::nullopt;
    auto bytes = ParseHexList(rest.substr(1));
    if (!bytes) return std::nullopt;
    return std::optional(std::move(*bytes));
  }
  return std::nullopt;
}

std::optional<std::string> NonEmptyEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

std::optional<std::string> HomeDirectory() {
  if (auto home = NonEmptyEnv("HOME")) return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // ERANGE means the buffer was too small for the entry, so it is doubled and the call repeated
  // until the buffer reaches 1 MiB.
  while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
         buffer.size() < (1u << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  if (found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') return std::nullopt;
  // pw_dir points into buffer, so it has to be copied before the function returns.
  return std::string(found->pw_dir);
}

}  // namespace

uint32_t RegistryRootFromName(std::u16string_view name) {
  static constexpr struct {
    View longName;
    View shortName;
    uint32_t root;
  } kRoots[] = {
      {u"hkey_classes_root", u"hkcr", kHkeyClassesRoot},
      {u"hkey_current_user", u"hkcu", kHkeyCurrentUser},
      {u"hkey_local_machine", u"hklm", kHkeyLocalMachine},
      {u"hkey_users", u"hku", kHkeyUsers},
      {u"hkey_current_config", u"hkcc", kHkeyCurrentConfig},
  };
  // The table names are in lower case because they are compared with the folded name.
  String folded = Fold(name);
  for (const auto& r : kRoots) {
    if (folded == r.longName || folded == r.shortName) return r.root;
  }
  return 0;
}

RegistryFile RegistryFile::Parse(std::string_view bytes) {
  RegistryFile file;
  Values* current = nullptr;  // the section being read; nullptr: values are skipped
  // LogicalLines returns strings that own their text, so the views taken from raw stay valid for
  // the whole pass although the decoded text is already gone.
  for (const String& raw : LogicalLines(Decode(bytes))) {
    View line = TrimBlanks(raw);
    if (line.empty() || line.front() == u';') continue;
    if (line.front() == u'[') {
      // Cleared before the header is checked, so values under a malformed, "-" or unknown-root
      // header are skipped instead of landing in the section above.
      current = nullptr;
      if (line.back() != u']') continue;
      View key = line.substr(1, line.size() - 2);
      if (!key.empty() && key.front() == u'-') continue;
      // For [HKCU\Software\Vantor] the root name is "HKCU" and the path is stored as
      // "software\vantor". Without a backslash the whole text is the root name and the path is
      // empty.
      size_t slash = key.find(u'\\');
      uint32_t root = RegistryRootFromName(key.substr(0, slash));
      if (root == 0) continue;
      View path = slash == View::npos ? View() : TrimBackslashes(key.substr(slash));
      // A repeated header reaches the same entry, so its values are merged and a later one
      // replaces an earlier one of the same name.
      current = &file.m_Keys[{root, Fold(path)}];
      continue;
    }
    if (current == nullptr) continue;
    // Stays empty for "@", so the key's default value is found by asking Value for an empty name.
    String name;
    View rest = line;
    if (rest.front() == u'@') {
      rest.remove_prefix(1);
    } else if (rest.front() == u'"') {
      auto quoted = ParseQuoted(rest);
      if (!quoted) continue;
      name = Fold(*quoted);
    } else {
      continue;
    }
    rest = TrimBlanks(rest);
    if (rest.empty() || rest.front() != u'=') continue;
    auto data = ParseData(rest.substr(1));
    if (!data) continue;
    // The outer optional says the line was well formed; the inner one tells data to store from a
    // "-" that removes the value read so far.
    if (*data) {
      (*current)[std::move(name)] = std::move(**data);
    } else {
      current->erase(name);
    }
  }
  return file;
}

RegistryFile RegistryFile::Load(const std::string& path) {
  // O_NONBLOCK keeps the open from hanging on a FIFO without a writer, and O_NOCTTY keeps a
  // terminal from becoming the controlling one.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return RegistryFile();
  std::string bytes;
  struct stat info {};
  // The check is made on the open descriptor, so it concerns the very file that is read;
  // directories, pipes and devices give an empty result.
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  if (ok) {
    char buffer[8192];
    while (true) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      // A read error discards the bytes already collected, so a partly read file is never parsed.
      if (n < 0) ok = false;
      if (n <= 0) break;
      bytes.append(buffer, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  return ok ? Parse(bytes) : RegistryFile();
}

std::optional<std::vector<uint8_t>> RegistryFile::Value(uint32_t root, std::u16string_view subKey,
                                                        std::u16string_view valueName) const {
  if (root == 0) return std::nullopt;
  // Outer backslashes and case do not matter: "\Software\Vantor\" finds the key stored as
  // "software\vantor".
  auto key = m_Keys.find({root, Fold(TrimBackslashes(subKey))});
  if (key == m_Keys.end()) return std::nullopt;
  auto value = key->second.find(Fold(valueName));
  if (value == key->second.end()) return std::nullopt;
  return value->second;
}

std::optional<std::string> UserBaseDirectory(const char* xdgVariable, const char* homeFallback) {
  // A relative path in the variable is ignored and the home directory is used instead. NonEmptyEnv
  // has ruled out the empty string, so front() is valid.
  if (auto xdg = NonEmptyEnv(xdgVariable); xdg && xdg->front() == '/') return xdg;
  auto home = HomeDirectory();
  if (!home) return std::nullopt;
  return *home + "/" + homeFallback;
}

std::optional<std::string> RegistryFilePath() {
  // The override is taken as it is, even when relative or naming no existing file. Otherwise a
  // home of /home/u gives /home/u/.config/vantor/registry.reg when XDG_CONFIG_HOME is unset.
  if (auto path = NonEmptyEnv("DADAZ_REGISTRY")) return path;
  auto base = UserBaseDirectory("XDG_CONFIG_HOME", ".config");
  if (!base) return std::nullopt;
  return *base + "/vantor/registry.reg";
}

}  // namespace dadaz
