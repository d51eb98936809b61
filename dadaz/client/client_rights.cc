// User rights: answered from the per-user cache of rights sets, one set per project key, filled
// by the private server object's UserRight2.
//
// A rights set is a one-dimensional array of four elements: 0 the key (String), 1 a marker read
// only by the full-rights test, 2 the rights value (a Long bit mask or a rights text), 3 the
// RightNameTable, a two-dimensional array whose row 0 names the rights by column and whose row 1
// gives each right's position within a rights text.
#include <utility>

#include "dadaz/client/client.h"
#include "dadaz/client/client_text.h"
#include "dadaz/client/client_trap.h"
#include "dadaz/client/session_names.h"
#include "dadaz/common/convert.h"
#include "dadaz/common/text_case.h"
#include "dadaz/services/shared_services.h"

namespace dadaz {

namespace {

constexpr int32_t kDot = 46;
// The cache holds sets in slots 0 to 20; a 22nd key restarts it.
constexpr int32_t kLastSetSlot = 20;
const String kFullRightsKey = u"{NEBRIX-580716-2046631}Default";
const String kFullRightsMarker = u"{NEBRIX}";

bool IsFullRightsAnswer(const Variant& answer) {
  if (!SharedServices::Instance().HasItems(answer)) return false;
  const Array* set = answer.ArrayPointer();
  if (set == nullptr || set->Dims() != 1 || set->UBound() < 1) return false;
  const Variant& key = (*set)(0);
  const Variant& marker = (*set)(1);
  return key.IsString() && marker.IsString() && key.AsString() == kFullRightsKey &&
         marker.AsString() == kFullRightsMarker;
}

// Only an answer of the rights-set shape is cached: anything else would sit in the cache and
// break every later search of this user.
void CheckRightsSet(const Variant& answer) {
  const Array* set = answer.ArrayPointer();
  if (set != nullptr && set->Dims() == 1 && set->UBound() == 3) return;
  throw ErrorInfo(ErrInvalidInParam, u"ResultArray",
                  u"ResultArray is not a rights set of four elements (" + TypeName(answer) + u")");
}

// A cached set's key against the key asked for, by text and case-insensitively, so that a key
// the server answered as a number is found again. A key without a text form (Null, an array, an
// object, an Error value) matches nothing rather than failing, so it cannot block the search for
// the sets behind it.
bool KeyMatches(const Variant& setKey, const String& key) {
  if (setKey.IsString()) return TextEquals(setKey.AsString(), key);
  if (setKey.IsArray() || setKey.IsNull() || setKey.IsObject() || setKey.Type() == VarType::Error) return false;
  return TextEquals(CStr(setKey), key);
}

bool NameMatches(const Variant& name, const String& right) {
  if (name.IsString()) return TextEquals(name.AsString(), right);
  if (name.IsNull()) return false;
  return TextEquals(CStr(name), right);
}

// Column c of a Long rights value: columns 1 to 30 test bit c, column 32 tests the sign bit;
// column 31 would need 2^31, which a Long cannot hold (overflow); other columns grant nothing.
bool LongGrants(int32_t rights, int32_t column) {
  if (column >= 1 && column <= 30) return (rights & (int32_t{1} << column)) != 0;
  if (column == 31) throw PlatformError(err::kOverflow);
  if (column == 32) return rights < 0;
  return false;
}

// The right from a cached set: a right that the set's RightNameTable does not list is granted.
bool RightOfSet(const Array& set, const String& right) {
  const Array& table = set(3).AsArray();
  const int32_t lastColumn = table.UBound(2);
  for (int32_t column = 0; column <= lastColumn; ++column) {
    if (!NameMatches(table(0, column), right)) continue;
    const Variant& rights = set(2);
    if (rights.IsArray()) return false;
    if (rights.Type() == VarType::Long) return LongGrants(rights.AsLong(), column);
    if (rights.Type() == VarType::String) {
      return SharedServices::Instance().TestRightBit(rights.AsString(), CLng(table(1, column)));
    }
    return false;
  }
  return true;
}

}  // namespace

bool Client::GetUserRight(String& RightName) {
  try {
    const String user = UCase(detail::StringOf(Session(session::kUserId)));
    if (!TextEquals(user, m_RightsUser)) {
      m_Rights = Array();
      m_AllRights = false;
      m_RightsUser = user;
    }
    if (m_AllRights) return true;
    if (m_Rights.Count() == 0) m_Rights = Array::Vector(0);

    SharedServices& services = SharedServices::Instance();
    String key;
    String right;
    if (services.CountFields(RightName, kDot) >= 2) {
      key = services.GetField(RightName, 1, kDot);
      right = services.GetField(RightName, 2, kDot);
      RightName = right;
    } else {
      right = RightName;
      key = detail::StringOf(Session(session::kMenuKey));
      if (key.empty()) key = detail::StringOf(Session(session::kProjectName));
    }
    if (key.empty()) return false;

    const Array* set = FindRightsSet(key);
    if (set == nullptr) {
      bool answer = false;
      set = FetchRightsSet(key, answer);
      if (set == nullptr) return answer;
    }
    return RightOfSet(*set, right);
  } catch (...) {
    detail::ClientTrap{*this, u"Client.GetUserRight@"}.Log();
    return false;
  }
}

const Array* Client::FindRightsSet(const String& key) const {
  const int32_t spare = m_Rights.UBound();
  for (int32_t slot = 0; slot < spare; ++slot) {
    const Array* set = m_Rights(slot).ArrayPointer();
    if (set == nullptr) continue;
    if (KeyMatches((*set)(0), key)) return set;
  }
  return nullptr;
}

const Array* Client::FetchRightsSet(const String& key, bool& answer) {
  ObjectRef server = CreateServerObject(progid::kPrivateServer);
  ClientInitilize();
  SendParam(u"ProjectName", key);
  SendParam(u"UserName", m_RightsUser);
  // A server object that could not be created (and was already reported) fails the call with
  // error 91, after the request was built as for any call.
  Variant request = SendParams();
  GetParams(CallByName(server, u"UserRight2", CallKind::Method, {std::move(request)}));
  server.reset();
  if (!IsSuccess(0)) {
    answer = false;  // nothing is cached: the next question asks again
    return nullptr;
  }
  Variant result = GetParam(u"ResultArray");
  if (IsFullRightsAnswer(result)) {
    m_AllRights = true;
    answer = true;
    return nullptr;
  }
  CheckRightsSet(result);
  return &CacheRightsSet(std::move(result));
}

const Array& Client::CacheRightsSet(Variant set) {
  int32_t slot = m_Rights.UBound();
  if (slot > kLastSetSlot) {
    m_Rights = Array::Vector(1);
    slot = 0;
  } else {
    m_Rights.ReDimPreserve(slot + 1);
  }
  m_Rights(slot) = std::move(set);
  return std::as_const(m_Rights)(slot).AsArray();
}

}  // namespace dadaz
