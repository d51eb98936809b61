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
// *fixed is cleared when the answer rests on a text that may read differently later (a name or a
// position that is not held as such), so that it is not kept for the next question.
bool RightOfSet(const Array& set, const String& right, bool* fixed) {
  const Array& table = set(3).AsArray();
  const int32_t lastColumn = table.UBound(2);
  for (int32_t column = 0; column <= lastColumn; ++column) {
    const Variant& name = table(0, column);
    if (!name.IsString() && !name.IsNull()) *fixed = false;
    if (!NameMatches(name, right)) continue;
    const Variant& rights = set(2);
    if (rights.IsArray()) return false;
    if (rights.Type() == VarType::Long) return LongGrants(rights.AsLong(), column);
    if (rights.Type() == VarType::String) {
      const Variant& position = table(1, column);
      if (position.IsArray() || (position.Type() != VarType::Long && position.Type() != VarType::Integer)) {
        *fixed = false;
      }
      return SharedServices::Instance().TestRightBit(rights.AsString(), CLng(position));
    }
    return false;
  }
  return true;
}

// Answers kept for questions "KEY.RIGHT" before they are forgotten all at once.
constexpr size_t kMaxKeptAnswers = 4096;

}  // namespace

bool Client::GetUserRight(String& RightName) {
  try {
    // The user id is read and compared only when a session value may have changed since the
    // last question.
    const uint64_t generation = SharedServices::Instance().SessionGeneration();
    if (generation != m_RightsGeneration || m_SessionHandle != m_RightsHandle) {
      const String user = UCase(detail::StringOf(Session(session::kUserId)));
      if (!TextEquals(user, m_RightsUser)) {
        m_Rights = Array();
        m_AllRights = false;
        m_RightsUser = user;
      }
      m_RightsGeneration = generation;
      m_RightsHandle = m_SessionHandle;
    }
    if (m_AllRights) return true;
    if (m_Rights.Count() == 0) m_Rights = Array::Vector(0);
    SyncRightsIndex();

    // "KEY.RIGHT": the text before the first dot is the key, the text up to the next dot the right,
    // which replaces RightName. A question of this form asked before of the same cached sets is
    // answered as it was then, under its folded text.
    bool dotted = false;
    if (const size_t dot = RightName.find(static_cast<char16_t>(kDot)); dot != String::npos) {
      dotted = true;
      const size_t next = RightName.find(static_cast<char16_t>(kDot), dot + 1);
      auto cutToRight = [&] {
        RightName.assign(RightName, dot + 1, next == String::npos ? String::npos : next - dot - 1);
      };
      if (!m_RightsScanOnly && dot > 0) {
        FoldCaseInto(std::u16string_view(RightName).substr(0, next), m_RightsQuestion);
        if (const auto kept = m_RightsAnswers.find(m_RightsQuestion); kept != m_RightsAnswers.end()) {
          cutToRight();
          return kept->second;
        }
      }
      m_RightsKey.assign(RightName, 0, dot);
      cutToRight();
    } else {
      m_RightsKey = detail::StringOf(Session(session::kMenuKey));
      if (m_RightsKey.empty()) m_RightsKey = detail::StringOf(Session(session::kProjectName));
    }
    if (m_RightsKey.empty()) return false;
    const bool keep = dotted && !m_RightsScanOnly;

    const Array* set = FindRightsSet(m_RightsKey);
    if (set == nullptr) {
      bool answer = false;
      const String key = m_RightsKey;  // the fetch asks further questions of its own
      set = FetchRightsSet(key, answer);
      if (set == nullptr) return answer;
      bool fixed = true;  // a fetched set may be filed under another key: its answer is not kept
      return RightOfSet(*set, RightName, &fixed);
    }
    bool fixed = true;
    const bool granted = RightOfSet(*set, RightName, &fixed);
    if (keep && fixed && !m_RightsScanOnly) {
      if (m_RightsAnswers.size() >= kMaxKeptAnswers) m_RightsAnswers.clear();
      m_RightsAnswers.emplace(m_RightsQuestion, granted);
    }
    return granted;
  } catch (...) {
    detail::ClientTrap{*this, u"Client.GetUserRight@"}.Log();
    return false;
  }
}

void Client::SyncRightsIndex() {
  const int32_t spare = m_Rights.UBound();
  // More slots indexed than cached: the cache restarted (a 22nd key, a user change, a log-on), so
  // nothing derived from the old sets holds.
  if (m_RightsIndexed > spare) {
    m_RightsIndex.clear();
    m_RightsAnswers.clear();
    m_RightsIndexed = 0;
    m_RightsScanOnly = false;
  }
  // A key whose text is a fixed function of its value is indexed; keys without a text never
  // match and need no entry; a Date's text follows settings, so a cache holding one is scanned.
  for (; m_RightsIndexed < spare && !m_RightsScanOnly; ++m_RightsIndexed) {
    const Array* cached = std::as_const(m_Rights)(m_RightsIndexed).ArrayPointer();
    if (cached == nullptr) continue;
    const Variant& setKey = (*cached)(0);
    if (setKey.IsArray() || setKey.IsNull() || setKey.IsObject() || setKey.Type() == VarType::Error) continue;
    if (setKey.Type() == VarType::Date) {
      m_RightsScanOnly = true;
      m_RightsAnswers.clear();
      break;
    }
    String folded;
    FoldCaseInto(setKey.IsString() ? std::u16string_view(setKey.AsString()) : std::u16string_view(CStr(setKey)),
                 folded);
    m_RightsIndex.emplace(std::move(folded), m_RightsIndexed);  // the first slot of a key wins
  }
}

const Array* Client::FindRightsSet(const String& key) {
  SyncRightsIndex();
  const int32_t spare = m_Rights.UBound();
  if (!m_RightsScanOnly) {
    FoldCaseInto(key, m_RightsFolded);
    const auto found = m_RightsIndex.find(m_RightsFolded);
    return found == m_RightsIndex.end() ? nullptr : std::as_const(m_Rights)(found->second).ArrayPointer();
  }
  for (int32_t slot = 0; slot < spare; ++slot) {
    const Array* set = std::as_const(m_Rights)(slot).ArrayPointer();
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
