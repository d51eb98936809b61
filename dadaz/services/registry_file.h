#ifndef DADAZ_SERVICES_REGISTRY_FILE_H_
#define DADAZ_SERVICES_REGISTRY_FILE_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dadaz/common/ustring.h"

namespace dadaz {

// The per-user registry of the default host: a text file in the registry editor's export form.
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CURRENT_USER\Software\Vantor\VantorERP]
//   "EnableClientProxy"=dword:00000002
//   "Name"="some text"
//   @="the default value"
//   "Raw"=hex:01,02,03
//   "Big"=hex(b):01,00,00,00,00,00,00,00
//
// Encoding: UTF-8 with or without a byte-order mark, or UTF-16LE with its byte-order mark.
// Lines end in LF, CR LF or CR; a line ending in "\" continues on the next one (leading blanks
// of the continuation are dropped), as the editor wraps long hex lists.
//
// Sections: "[ROOT\path]" with ROOT one of HKEY_CLASSES_ROOT (HKCR), HKEY_CURRENT_USER (HKCU),
// HKEY_LOCAL_MACHINE (HKLM), HKEY_USERS (HKU), HKEY_CURRENT_CONFIG (HKCC). A section "[-...]"
// and the values below it are ignored, as are sections with an unknown root.
//
// Values: "name"=DATA, or @=DATA for the key's default value. Inside quotes, \\ stands for a
// backslash and \" for a quote; any other backslash is kept as it is. DATA is one of
//   "text"            REG_SZ: the UTF-16LE code units and a terminating 0 code unit
//   dword:XXXXXXXX    REG_DWORD: 1 to 8 hex digits, stored as 4 little-endian bytes
//   hex:01,02,...     REG_BINARY: the listed bytes
//   hex(T):01,...     a value of type T (hex digits): the listed bytes; hex(b) is REG_QWORD
//   -                 deletes a value given earlier in the file
// A later value of the same name replaces an earlier one; sections of the same key merge.
// Blank lines, lines starting with ";" and malformed lines are skipped; nothing is fatal.
//
// Key paths and value names compare case-insensitively (Unicode case folding); leading and
// trailing backslashes of a key path are not significant.
class RegistryFile {
 public:
  RegistryFile() = default;

  // Parses the bytes of a file.
  static RegistryFile Parse(std::string_view bytes);
  // Reads and parses the file at path. A file that is missing, unreadable or not a regular file
  // gives an empty registry.
  static RegistryFile Load(const std::string& path);

  // The raw data of a value; nullopt when the root is unknown or the key or the value is missing.
  // An empty valueName names the key's default value (written @ in the file).
  std::optional<std::vector<uint8_t>> Value(uint32_t root, std::u16string_view subKey,
                                            std::u16string_view valueName) const;

 private:
  using Values = std::map<String, std::vector<uint8_t>>;  // key: folded value name
  std::map<std::pair<uint32_t, String>, Values> m_Keys;    // key: root, folded key path
};

// The handle value of a registry root name (long or short form, any case); 0 when unknown.
uint32_t RegistryRootFromName(std::u16string_view name);

// Where the default host keeps its per-user registry: $DADAZ_REGISTRY, else
// $XDG_CONFIG_HOME/vantor/registry.reg, else ~/.config/vantor/registry.reg. nullopt when no
// home directory can be found.
std::optional<std::string> RegistryFilePath();

// The XDG base-directory rule shared by the default host's per-user files: the value of the
// environment variable xdgVariable when it is an absolute path, else homeFallback (such as
// ".config") below $HOME, or below the password database's home directory when HOME is unset or
// empty. nullopt when neither gives a directory.
std::optional<std::string> UserBaseDirectory(const char* xdgVariable, const char* homeFallback);

}  // namespace dadaz

#endif  // DADAZ_SERVICES_REGISTRY_FILE_H_
