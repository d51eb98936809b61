#ifndef DADAZ_SERVICES_HOST_H_
#define DADAZ_SERVICES_HOST_H_

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dadaz/common/ustring.h"
#include "dadaz/common/variant.h"
#include "dadaz/export.h"

namespace dadaz {

// One record of the product's error log.
struct DADAZ_EXPORT LogRecord {
  // The session's string code ("REGERPName!" + GUID text) of the program that logged it.
  String StringCode;
  // The error number.
  int32_t Number = 0;
  // Where the error arose, as the log's readers match it ("Client.CreateServerObject@DADAz").
  String Source;
  // The error's text.
  String Description;
  // Further values of the record (Empty when none).
  Variant Details;
};

// Registry roots as the platform numbers them.
inline constexpr uint32_t kHkeyClassesRoot = 0x80000000u;
inline constexpr uint32_t kHkeyCurrentUser = 0x80000001u;
inline constexpr uint32_t kHkeyLocalMachine = 0x80000002u;

// What the library asks of the machine and the user interface. Every member has the behaviour of
// the default Linux host; a program or a test replaces the host with SetHost.
class DADAZ_EXPORT Host {
 public:
  virtual ~Host();
  // Shows text under title; style 0 is a plain message, 48 an exclamation icon with OK.
  // The default writes one line "title: text" to standard error and returns 1 (OK).
  virtual int32_t ShowMessage(const String& text, int32_t style, const String& title);
  // 11 hourglass, 0 default. The default ignores it.
  virtual void SetMousePointer(int16_t pointer);
  // A new version-4 GUID, bytes in memory order; false when the generator failed.
  virtual bool NewGuid(std::array<uint8_t, 16>& guid);
  // The computer name; nullopt when the call failed.
  virtual std::optional<std::string> ComputerName();
  // ANSI text with its closing CR LF, "" when unknown. Linux has no system message table.
  virtual std::string SystemMessageText(int32_t number);
  // The raw data of a registry value; nullopt when the key or the value is missing.
  virtual std::optional<std::vector<uint8_t>> ReadRegistryValue(uint32_t root, const String& subKey,
                                                                const String& valueName);
  // Appends one record to the product's error log; never throws.
  virtual void WriteErrorLog(const LogRecord& record);
};

// Replaces the process-wide host; nullptr restores the default host. Safe from any thread: each
// thread picks the new host up at its next call into the library, and a replaced host stays alive
// while a thread still holds it. The host's members may be called from several threads at once
// (every thread that uses the library calls them), so a host that keeps state guards it.
DADAZ_EXPORT void SetHost(std::shared_ptr<Host> host);
DADAZ_EXPORT Host& CurrentHost();

}  // namespace dadaz

#endif  // DADAZ_SERVICES_HOST_H_
