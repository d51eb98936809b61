#include "dadaz/packet/pack.h"

#include <utility>

#include "dadaz/common/array.h"
#include "dadaz/common/convert.h"
#include "dadaz/common/text_case.h"
#include "dadaz/packet/packet_element.h"
#include "dadaz/services/shared_services.h"

namespace dadaz {

namespace {
constexpr int16_t kMaxCount = INT16_MAX;  // counters and indexes of a packet are 16-bit
constexpr int32_t kInitialCapacity = 16;   // elements a new packet holds without reallocating
constexpr int16_t kIndexFrom = 32;         // parameters from which names are looked up by hash

bool HoldsIdCode(const Variant& element, int32_t code) {
  if (element.IsArray()) return false;
  if (element.IsEmpty()) return code == 0;
  if (!element.IsNumber()) return false;
  return CDbl(element) == static_cast<double>(code);
}

bool HasItems(const Variant& value) { return SharedServices::Instance().HasItems(value); }
}  // namespace

Pack::Pack() {
  m_OutNameCount = 0;
  m_OutCount = 0;
  ClearOutParam(Variant::Missing());
  m_InNames = Variant();
}

void Pack::StartPacket(int32_t idCode, const Variant& guid, Variant result) {
  // The previous packet's store is reused when nobody else holds it, so that a client building
  // one request after the other does not allocate for each.
  Array* list = m_OutList.ArrayPointer();
  if (list == nullptr) {
    m_OutList = Variant(Array::Vector(3));
    list = m_OutList.ArrayPointer();
    list->Reserve(kInitialCapacity - 1);
  } else {
    list->ReDimPreserve(-1);
    list->ReDimPreserve(3);
  }
  (*list)(0) = Variant(idCode);
  (*list)(1) = guid;
  (*list)(3) = std::move(result);
  Array* names = m_OutNames.ArrayPointer();
  if (names == nullptr) {
    m_OutNames = Variant(Array());
    m_OutNames.ArrayPointer()->Reserve(kInitialCapacity - 5);
  } else {
    names->ReDimPreserve(-1);
  }
  m_OutIndex.clear();
  m_OutCount = 4;
  m_OutNameCount = 0;
}

Variant Pack::hCode() {
  try {
    if (!m_InList.IsEmpty() && PacketUBound(m_InList) > 1) return PacketElement(m_InList, 1);
  } catch (...) {
    // The GUID code is an optional courtesy of the sender: a malformed input yields Empty.
  }
  return Variant();
}

String Pack::ClearOutParam(const Variant& GuidCode) {
  return Trap(u"Pack.ClearOutParam", [&] {
    StartPacket(RequestIdCode, GuidCode, Variant(String()));
    return String();
  });
}

Variant Pack::OutParam() {
  return Trap(u"Pack.OutParam(Get)", [&] {
    if (m_OutNameCount > 0) m_OutList.AsArray()(2) = m_OutNames;
    return m_OutList;
  });
}

Variant Pack::InParam() {
  return Trap(u"Pack.InParam(Get)", [] { return Variant(); });
}

void Pack::InParam(const Variant& packet) {
  Trap(u"Pack.InParam(Let)", [&] {
    if (packet.Type() == VarType::Error && !packet.IsArray()) {
      // The number of an Error value is its low 16 bits, sign-extended. Low bits of 0 would raise
      // an error that reads as success; the platform raises error 5 for number 0.
      int32_t number = static_cast<int16_t>(packet.AsError() & 0xFFFF);
      if (number == 0) number = err::kInvalidCall;
      throw ErrorInfo(number, u"InParam",
                      u"InParameters 傳回一個錯誤 MSG=" + StandardErrorText(number));
    }
    // Only an array can be a packet: a bare number has items for HasItems, and accepting it
    // would drop the valid input held so far before the element reads fail.
    if (!packet.IsArray() || !HasItems(packet)) {
      throw ErrorInfo(ErrInvalidInParam, u"InParam",
                      u"InParameters 為一個無效的值(" + TypeName(packet) + u")");
    }
    m_InNames = Variant();
    m_InIndex.clear();
    m_InIndexed = 0;
    m_InList = packet;
    Variant names = PacketElement(m_InList, 2);
    if (HasItems(names)) m_InNames = std::move(names);

    const Variant id = PacketElement(m_InList, 0);
    if (HoldsIdCode(id, RequestIdCode)) {
      StartPacket(ReplyIdCode, PacketElement(m_InList, 1), Variant(Array{Variant(0), Variant(u"Success")}));
    } else if (HoldsIdCode(id, ReplyIdCode)) {
      m_OutCount = 0;  // the output packet is closed until ClearOutParam
    } else {
      throw ErrorInfo(ErrInvalidInParam, u"InParam", u"InParameters (ID Code Check Fail)");
    }
  });
}

void Pack::SendOutParam(const String& Name, const Variant& value) {
  Trap(u"Pack.SendOutParam(Let)", [&] {
    if (m_OutCount == 0) {
      // After a reply was accepted the output array still holds the old packet; writing into it
      // would corrupt element 0, so the caller must start a new request first.
      throw ErrorInfo(ErrInvalidInParam, u"SendOutParam",
                      u"The output packet is closed: call ClearOutParam to start a new one");
    }
    Array& list = m_OutList.AsArray();
    Array& names = m_OutNames.AsArray();
    // TextEquals(stored, Name) holds exactly when their folded forms are equal, so the look-up by
    // folded name finds the entry the scan would find.
    if (m_OutNameCount >= kIndexFrom) {
      if (m_OutIndex.empty()) {
        for (int16_t i = 0; i < m_OutNameCount; ++i) m_OutIndex.emplace(FoldCase(names(i).AsString()), i);
      }
      auto found = m_OutIndex.find(FoldCase(Name));
      if (found != m_OutIndex.end()) {
        list(4 + found->second) = value;
        return;
      }
    } else {
      for (int16_t i = 0; i < m_OutNameCount; ++i) {
        if (TextEquals(names(i).AsString(), Name)) {
          list(4 + i) = value;
          return;
        }
      }
    }
    if (m_OutCount == kMaxCount) throw PlatformError(err::kOverflow);
    ++m_OutCount;
    ++m_OutNameCount;
    list.ReDimPreserve(m_OutCount - 1);
    names.ReDimPreserve(m_OutNameCount - 1);
    names(m_OutNameCount - 1) = Variant(UCase(Name));
    list(m_OutCount - 1) = value;
    if (!m_OutIndex.empty()) {
      // Keyed like the entries it stands for: the folded form of the stored, upper-cased name.
      m_OutIndex.emplace(FoldCase(names(m_OutNameCount - 1).AsString()), static_cast<int16_t>(m_OutNameCount - 1));
    }
  });
}

Variant Pack::GetInParam(const String& Name, const String& DataType, const Variant& DefaultValue) {
  (void)DataType;  // accepted for callers that pass it; values keep their packet type
  return Trap(u"Pack.GetInParam", [&]() -> Variant {
    if (!HasItems(m_InNames)) {
      if (DefaultValue.IsMissing()) {
        throw ErrorInfo(ErrParamNotFound, u"", u"沒有DefaultValue參數可用(" + Name + u")");
      }
      return DefaultValue;
    }
    const int32_t last = PacketUBound(m_InNames);
    if (last > kMaxCount) throw PlatformError(err::kOverflow);
    if (const int32_t i = FindInName(Name); i != -1) {
      if (4 + i > kMaxCount) throw PlatformError(err::kOverflow);
      return PacketElement(m_InList, 4 + i);
    }
    if (DefaultValue.IsMissing()) {
      throw ErrorInfo(ErrParamNotFound, u"",
                      u"找不到你所指定的參數名稱(" + Name + u"),且沒有DefaultValue");
    }
    return DefaultValue;
  });
}

bool Pack::SetErr(int32_t ErrorCode, const String& ErrorMsg) {
  if (ErrorCode == 0) return false;
  m_OutList.AsArray()(3) = Variant(Array{Variant(ErrorCode), Variant(ErrorMsg)});
  return true;
}

String Pack::ErrMsg() {
  return Trap(u"Pack.ErrMsg", [&]() -> String {
    const Variant result = PacketElement(m_InList, 3);
    if (result.IsArray()) return CStr(PacketElement(result, 1));
    if (result.IsString()) {
      return result.AsString().empty() ? String(u"Undefined Error Message !!") : result.AsString();
    }
    return u"Undefined Error Message !!(" + TypeName(result) + u")!!";
  });
}

int32_t Pack::ErrCode() {
  return Trap(u"Pack.ErrCode", [&]() -> int32_t {
    const Variant result = PacketElement(m_InList, 3);
    if (!result.IsArray()) return ErrCodeUndefined;
    const Variant code = PacketElement(result, 0);
    if (code.IsArray()) return ErrCodeUndefined;
    if (code.Type() == VarType::Integer) return code.AsInteger();
    if (code.Type() == VarType::Long) return code.AsLong();
    return ErrCodeUndefined;
  });
}

}  // namespace dadaz
