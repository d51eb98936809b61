/*
 * Keeps a store of session values for each thread, keyed by handle and then by folded name, beside
 * stateless helpers for fields, rights and values. Every change to the store first draws a new
 * generation number, which tells readers to drop what they derived earlier. Log records and
 * messages are handed to the current host.
 */
#include "dadaz/services/shared_services.h"

#include <atomic>
#include <cstdint>

#include "dadaz/common/array.h"
#include "dadaz/common/text_case.h"
#include "dadaz/services/host.h"

namespace dadaz {

// Built on a thread's first call and destroyed when that thread ends. The store has no lock, so
// the reference must not be passed to another thread.
SharedServices& SharedServices::Instance() {
  static thread_local SharedServices instance;
  return instance;
}

// An unknown handle and an unknown name both give Empty. Using find instead of [] keeps a read
// from creating a session.
Variant SharedServices::GetSessionValue(int32_t handle, const String& name) {
  auto session = m_Sessions.find(handle);
  if (session == m_Sessions.end()) return Variant();
  auto value = session->second.find(FoldCase(name));
  return value == session->second.end() ? Variant() : value->second;
}

void SharedServices::NextGeneration() {
  // One counter for all threads makes the numbers unique across instances. Relaxed order is enough
  // because no other data is published through it.
  static std::atomic<uint64_t> last{0};
  m_Generation = last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Creates the session when the handle is new, so DefaultSessionHandle works without OpenSession.
void SharedServices::SetSessionValue(int32_t handle, const String& name, const Variant& value) {
  NextGeneration();
  m_Sessions[handle][FoldCase(name)] = value;
}

int32_t SharedServices::OpenSession(const String& guid) {
  (void)guid;
  // Hand out handles that were never used on this thread and never the shared one.
  for (;;) {
    int32_t handle = m_NextHandle;
    // Wrapping to 1 avoids signed overflow and keeps handles positive.
    m_NextHandle = m_NextHandle == INT32_MAX ? 1 : m_NextHandle + 1;
    if (handle != DefaultSessionHandle && m_Sessions.find(handle) == m_Sessions.end()) {
      NextGeneration();
      // Inserts an empty set, which marks the handle as taken before any value is stored.
      m_Sessions[handle];
      return handle;
    }
  }
}

int32_t SharedServices::CountFields(const String& text, int32_t delimiter) {
  int32_t count = 1;
  for (char16_t c : text) {
    if (static_cast<int32_t>(c) == delimiter) ++count;
  }
  return count;
}

String SharedServices::GetField(const String& text, int32_t position, int32_t delimiter) {
  if (position < 1) return String();
  size_t start = 0;
  // Skips position - 1 delimiters. For "a," and position 2, start becomes 2, the length of the
  // text, which substr still accepts and answers with "".
  for (int32_t field = 1; field < position; ++field) {
    size_t next = start;
    while (next < text.size() && static_cast<int32_t>(text[next]) != delimiter) ++next;
    if (next >= text.size()) return String();  // fewer fields than position
    start = next + 1;
  }
  size_t end = start;
  while (end < text.size() && static_cast<int32_t>(text[end]) != delimiter) ++end;
  return text.substr(start, end - start);
}

bool SharedServices::HasItems(const Variant& value) {
  if (value.IsArray()) {
    if (const Array* array = value.ArrayPointer()) return array->Count() > 0;
    // An array without an Array pointer is read as a byte array.
    return !value.AsBytes().empty();
  }
  switch (value.Type()) {
    case VarType::Integer: return value.AsInteger() != 0;
    case VarType::Long: return value.AsLong() != 0;
    case VarType::Single: return value.AsSingle() != 0;
    case VarType::Double: return value.AsDouble() != 0;
    case VarType::Currency: return value.AsCurrency().Scaled() != 0;
    case VarType::Decimal: return !value.AsDecimal().IsZero();
    case VarType::Byte: return value.AsByte() != 0;
    default: return false;
  }
}

bool SharedServices::TestRightBit(const String& rights, int32_t position) {
  // Testing the lower bound first keeps the cast and the subtraction from wrapping.
  return position >= 1 && static_cast<size_t>(position) <= rights.size() &&
         rights[static_cast<size_t>(position) - 1] == u'1';
}

void SharedServices::LogError(const String& stringCode, int32_t number, const String& source,
                              const String& description, const Variant& details) {
  CurrentHost().WriteErrorLog(LogRecord{stringCode, number, source, description, details});
}

void SharedServices::ShowMessage(const String& text, int32_t style, const String& title,
                                 int32_t& result) {
  result = CurrentHost().ShowMessage(text, style, title);
}

// Handles start again at 1, so one from before the reset may be given out anew. The generation
// moves on instead of restarting.
void SharedServices::Reset() {
  NextGeneration();
  m_Sessions.clear();
  m_NextHandle = 1;
}

}  // namespace dadaz
