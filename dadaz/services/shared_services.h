#ifndef DADAZ_SERVICES_SHARED_SERVICES_H_
#define DADAZ_SERVICES_SHARED_SERVICES_H_

#include <cstdint>
#include <unordered_map>

#include "dadaz/common/ustring.h"
#include "dadaz/common/variant.h"
#include "dadaz/export.h"

namespace dadaz {

constexpr int32_t DefaultSessionHandle = 333608;

// The product's shared services: session values, private sessions, field splitting, rights texts,
// the error log and messages. One instance per thread, shared by all the library's objects there.
//
// Session value names compare case-insensitively. OpenSession hands out new handles that never
// equal DefaultSessionHandle. CountFields/GetField split simply: every delimiter separates two
// fields, empty fields count, and a text without the delimiter (the empty text included) is one
// field. A rights text grants position p (1-based) when its character p is "1".
class DADAZ_EXPORT SharedServices {
 public:
  // This thread's instance, created on first use.
  static SharedServices& Instance();

  // The session value name of the session handle, Empty when it has none.
  Variant GetSessionValue(int32_t handle, const String& name);
  // Stores the session value name of the session handle (replacing one of the same name in any
  // case).
  void SetSessionValue(int32_t handle, const String& name, const Variant& value);
  // Opens a private session for guid and returns its new handle (never DefaultSessionHandle).
  int32_t OpenSession(const String& guid);
  // The number of fields of text split at the character delimiter (at least 1).
  int32_t CountFields(const String& text, int32_t delimiter);
  // The field at 1-based position; "" for a position outside the fields.
  String GetField(const String& text, int32_t position, int32_t delimiter);
  // True for an array with at least one element and for a number other than 0.
  bool HasItems(const Variant& value);
  // Whether the rights text grants the 1-based position (its character there is "1").
  bool TestRightBit(const String& rights, int32_t position);
  // Writes one record through the host's error log.
  void LogError(const String& stringCode, int32_t number, const String& source,
                const String& description, const Variant& details);
  // Shows a message through the host; result receives the host's answer.
  void ShowMessage(const String& text, int32_t style, const String& title, int32_t& result);
  // Forgets every session value and private session of this thread.
  void Reset();
  // A number that changes whenever what GetSessionValue answers may change (a value set, a session
  // opened, Reset), unique across the instances of all threads: a reader that saw the same number
  // before may keep what it derived from the session values then.
  uint64_t SessionGeneration() const { return m_Generation; }

 private:
  SharedServices() { NextGeneration(); }
  void NextGeneration();

  using ValueSet = std::unordered_map<String, Variant>;  // key: FoldCase(name)
  std::unordered_map<int32_t, ValueSet> m_Sessions;
  int32_t m_NextHandle = 1;
  uint64_t m_Generation = 0;
};

}  // namespace dadaz

#endif  // DADAZ_SERVICES_SHARED_SERVICES_H_
