#ifndef DADAZ_PACKET_PACK_H_
#define DADAZ_PACKET_PACK_H_

#include <cstdint>
#include <unordered_map>

#include "dadaz/common/ustring.h"
#include "dadaz/common/variant.h"
#include "dadaz/export.h"
#include "dadaz/services/object.h"

namespace dadaz {

// Element 0 of a request packet and of a reply packet.
inline constexpr int32_t RequestIdCode = 0x55AA0101;
inline constexpr int32_t ReplyIdCode = static_cast<int32_t>(0xAA550101u);
// Error numbers of the packet.
inline constexpr int32_t ErrInvalidInParam = static_cast<int32_t>(0x800440C8u);
inline constexpr int32_t ErrParamNotFound = static_cast<int32_t>(0x8004400Au);
inline constexpr int32_t ErrCodeUndefined = static_cast<int32_t>(0x80040401u);

// The parameter packet of one call between a client program and a server object. The packet is a
// Variant holding a one-dimensional array: 0 the ID code, 1 the GUID code, 2 the upper-cased name
// list (Empty while there is no parameter), 3 the result ("" in a request, (code, message) in a
// reply), 4 + i the value of name i. Both ends use this class: the client builds a request and
// reads the reply, the server accepts the request (which turns its output into a reply with the
// same GUID code), reads parameters, adds answers and records a failure with SetErr.
//
// Threads: a Pack holds the state of one call and is not safe for concurrent use; each thread
// (each call in flight) uses its own. The packets it returns are plain Variants and may be handed
// to any thread.
class DADAZ_EXPORT Pack : public Object {
 public:
  // An empty packet: no input accepted, an output request without a GUID code.
  Pack();

  // "Pack".
  String ClassName() const override { return u"Pack"; }
  // The dispatch interface: names, dispatch ids and flags of the late-bound members.
  const MemberTable* Members() const override;

  // The GUID code of the accepted input; Empty when there is none. Never raises.
  Variant hCode();
  // Starts a new request packet with the given GUID code (Missing when not passed). Returns "".
  String ClearOutParam(const Variant& GuidCode = Variant::Missing());
  // The output packet, with its name list filled in.
  Variant OutParam();
  // Always Empty: the input is read through hCode, GetInParam, ErrCode and ErrMsg.
  Variant InParam();
  // Accepts an input packet: a request opens a reply, a reply closes the output packet.
  void InParam(const Variant& packet);
  // Sets or adds an output parameter; the name is compared case-insensitively and stored upper-cased.
  void SendOutParam(const String& Name, const Variant& value);
  // The input parameter Name, or DefaultValue when it is absent; DataType has no effect.
  Variant GetInParam(const String& Name, const String& DataType = u"Auto",
                     const Variant& DefaultValue = Variant::Missing());
  // Records the result of a call; code 0 is refused (returns False, nothing changes).
  bool SetErr(int32_t ErrorCode, const String& ErrorMsg);
  // The result message of the accepted input ("" when none was accepted).
  String ErrMsg();
  // The result code of the accepted input: 0 success, -1 a warning, else the error number.
  int32_t ErrCode();
  // The input packet as InParam accepted it; Empty before the first. Never raises.
  const Variant& InPacket() const { return m_InList; }

 private:
  void StartPacket(int32_t idCode, const Variant& guid, Variant result);
  // The index of the first entry of m_InNames that equals Name as text, or -1 (pack_in_names.cc).
  int32_t FindInName(const String& Name);

  Variant m_InList;
  Variant m_InNames;
  Variant m_OutList;   // an array of Variant holding the output packet
  Variant m_OutNames;  // an array of Variant holding the upper-cased output parameter names
  int16_t m_OutCount = 0;
  int16_t m_OutNameCount = 0;
  // FoldCase(name) -> index in m_OutNames, kept once a packet has many parameters so that
  // building a large packet is not quadratic; small packets are searched directly.
  std::unordered_map<String, int16_t> m_OutIndex;
  // FoldCase(text of entry) -> index of its first entry, for the entries of m_InNames before
  // m_InIndexed. Filled as look-ups walk a long name list, so every entry is folded at most once
  // per accepted packet; cleared when a packet is accepted.
  std::unordered_map<String, int32_t> m_InIndex;
  int32_t m_InIndexed = 0;
  String m_InKey;  // the folded name of the current look-up, kept for its storage
};

}  // namespace dadaz

#endif  // DADAZ_PACKET_PACK_H_
