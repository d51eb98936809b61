#ifndef DADAZ_TESTING_RECORDING_HOST_H_
#define DADAZ_TESTING_RECORDING_HOST_H_

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "dadaz/common/error_info.h"
#include "dadaz/common/ustring.h"
#include "dadaz/services/host.h"

namespace dadaz::testing {

// One call the library made to the host, in the order made.
struct HostEvent {
  enum class Kind { Message, MousePointer, Log };
  Kind What = Kind::Message;
  String Text;         // Message
  int32_t Style = 0;   // Message
  String Title;        // Message
  int16_t Pointer = 0; // MousePointer
  LogRecord Record;    // Log
};

// A host that records every message, mouse pointer and error-log record in order, and answers
// GUIDs, the computer name, system message texts and registry values from a script.
class RecordingHost : public Host {
 public:
  int32_t ShowMessage(const String& text, int32_t style, const String& title) override;
  void SetMousePointer(int16_t pointer) override;
  bool NewGuid(std::array<uint8_t, 16>& guid) override;
  std::optional<std::string> ComputerName() override;
  std::string SystemMessageText(int32_t number) override;
  std::optional<std::vector<uint8_t>> ReadRegistryValue(uint32_t root, const String& subKey,
                                                        const String& valueName) override;
  void WriteErrorLog(const LogRecord& record) override;

  // ---- Script ----
  // GUIDs handed out first, in order; then distinct GUIDs made from a counter.
  std::vector<std::array<uint8_t, 16>> Guids;
  bool GuidFails = false;                // the generator reports failure
  std::optional<ErrorInfo> GuidError;     // the generator raises this error
  std::optional<std::string> Computer = "PC01";
  std::map<int32_t, std::string> SystemMessages;
  std::optional<ErrorInfo> RegistryError;  // registry reads raise this error
  void SetRegistryValue(uint32_t root, const String& subKey, const String& valueName, std::vector<uint8_t> data);

  // ---- What was recorded ----
  std::vector<HostEvent> Events;
  int RegistryReads = 0;

  std::vector<HostEvent> Messages() const;
  std::vector<LogRecord> Logs() const;
  std::vector<int16_t> Pointers() const;
  // True when text occurs in any recorded message text or title or any log record field.
  bool Mentions(const String& text) const;
  void Clear() { Events.clear(); }

 private:
  std::map<std::tuple<uint32_t, String, String>, std::vector<uint8_t>> m_Registry;
  uint32_t m_GuidCounter = 0;
};

}  // namespace dadaz::testing

#endif  // DADAZ_TESTING_RECORDING_HOST_H_
