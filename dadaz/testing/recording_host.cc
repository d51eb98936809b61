/*
 * Stands in for a real host in tests. Calls that show, set or log something are appended to one
 * shared event list, while calls that ask for a value are answered from what the test filled in
 * beforehand and leave no event. The query methods walk that list and copy out the events of one
 * kind, so call order survives within each kind.
 */
#include "dadaz/testing/recording_host.h"

#include "dadaz/common/convert.h"

namespace dadaz::testing {

// The answer is 1 whatever the style, and nothing blocks.
int32_t RecordingHost::ShowMessage(const String& text, int32_t style, const String& title) {
  HostEvent event;
  event.What = HostEvent::Kind::Message;
  event.Text = text;
  event.Style = style;
  event.Title = title;
  Events.push_back(std::move(event));
  return 1;
}

void RecordingHost::SetMousePointer(int16_t pointer) {
  HostEvent event;
  event.What = HostEvent::Kind::MousePointer;
  event.Pointer = pointer;
  Events.push_back(std::move(event));
}

bool RecordingHost::NewGuid(std::array<uint8_t, 16>& guid) {
  // The script is consulted in a fixed order: a raised error wins over a reported failure, and
  // both come before the queue, so neither uses up a queued GUID.
  if (GuidError) throw *GuidError;
  if (GuidFails) return false;
  if (!Guids.empty()) {
    guid = Guids.front();
    Guids.erase(Guids.begin());
    return true;
  }
  guid = {};
  ++m_GuidCounter;
  // The counter goes in low byte first: the first made GUID starts 01 00 00 00, the 256th starts
  // 00 01 00 00.
  for (int i = 0; i < 4; ++i) guid[static_cast<size_t>(i)] = static_cast<uint8_t>(m_GuidCounter >> (8 * i));
  guid[15] = 0xAB;
  return true;
}

std::optional<std::string> RecordingHost::ComputerName() { return Computer; }

std::string RecordingHost::SystemMessageText(int32_t number) {
  auto found = SystemMessages.find(number);
  return found == SystemMessages.end() ? std::string() : found->second;
}

void RecordingHost::SetRegistryValue(uint32_t root, const String& subKey, const String& valueName,
                                     std::vector<uint8_t> data) {
  m_Registry[{root, subKey, valueName}] = std::move(data);
}

std::optional<std::vector<uint8_t>> RecordingHost::ReadRegistryValue(uint32_t root, const String& subKey,
                                                                     const String& valueName) {
  // Counted before the error is raised, so failing reads count too.
  ++RegistryReads;
  if (RegistryError) throw *RegistryError;
  auto found = m_Registry.find({root, subKey, valueName});
  if (found == m_Registry.end()) return std::nullopt;
  return found->second;
}

void RecordingHost::WriteErrorLog(const LogRecord& record) {
  HostEvent event;
  event.What = HostEvent::Kind::Log;
  event.Record = record;
  Events.push_back(std::move(event));
}

std::vector<HostEvent> RecordingHost::Messages() const {
  std::vector<HostEvent> messages;
  for (const HostEvent& e : Events) {
    if (e.What == HostEvent::Kind::Message) messages.push_back(e);
  }
  return messages;
}

std::vector<LogRecord> RecordingHost::Logs() const {
  std::vector<LogRecord> logs;
  for (const HostEvent& e : Events) {
    if (e.What == HostEvent::Kind::Log) logs.push_back(e.Record);
  }
  return logs;
}

std::vector<int16_t> RecordingHost::Pointers() const {
  std::vector<int16_t> pointers;
  for (const HostEvent& e : Events) {
    if (e.What == HostEvent::Kind::MousePointer) pointers.push_back(e.Pointer);
  }
  return pointers;
}

bool RecordingHost::Mentions(const String& text) const {
  // All five fields are searched whatever the kind, since those a kind does not fill keep their
  // defaults.
  auto has = [&text](const String& field) { return field.find(text) != String::npos; };
  for (const HostEvent& e : Events) {
    if (has(e.Text) || has(e.Title) || has(e.Record.StringCode) || has(e.Record.Source) ||
        has(e.Record.Description)) {
      return true;
    }
  }
  return false;
}

}  // namespace dadaz::testing
