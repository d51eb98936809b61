#include "dadaz/services/object.h"

#include "dadaz/common/object_name.h"
#include "dadaz/common/text_case.h"

namespace dadaz {

Object::~Object() = default;

String detail::ClassNameOf(const Object& object) { return object.ClassName(); }

const MemberTable* Object::Members() const { return nullptr; }

Variant Object::Invoke(const String& member, CallKind kind, std::vector<Variant>& args) {
  const MemberTable* table = Members();
  if (table == nullptr) throw PlatformError(err::kNotSupported);
  return table->Invoke(*this, member, kind, args);
}

Variant Object::InvokeById(int32_t dispId, CallKind kind, std::vector<Variant>& args) {
  const MemberTable* table = Members();
  if (table == nullptr) throw PlatformError(err::kNotSupported);
  return table->Invoke(*this, dispId, kind, args);
}

Variant CallByName(const ObjectRef& object, const String& member, CallKind kind,
                   std::vector<Variant> args) {
  // Calling a member of Nothing is the platform's "Object variable not set".
  if (!object) throw PlatformError(91);
  return object->Invoke(member, kind, args);
}

MemberTable::MemberTable(std::initializer_list<MemberInfo> members) : m_Members(members) {
  for (size_t i = 0; i < m_Members.size(); ++i) {
    m_ByName[FoldCase(m_Members[i].Name)].push_back(i);
    m_ById[m_Members[i].DispId].push_back(i);
  }
}

const MemberInfo* MemberTable::Pick(std::span<const size_t> candidates, CallKind kind) const {
  const MemberInfo* fallback = nullptr;
  for (size_t i : candidates) {
    const MemberInfo& m = m_Members[i];
    if (m.Kind == kind) return &m;
    // A method call reaches a property get and a property get reaches a method, as in the
    // platform's dispatch; a property let is never reached by anything but a let.
    if (kind != CallKind::PropertyLet && m.Kind != CallKind::PropertyLet && fallback == nullptr) {
      fallback = &m;
    }
  }
  return fallback;
}

const MemberInfo* MemberTable::Find(std::u16string_view name, CallKind kind) const {
  auto it = m_ByName.find(FoldCase(name));
  return it == m_ByName.end() ? nullptr : Pick(it->second, kind);
}

const MemberInfo* MemberTable::Find(int32_t dispId, CallKind kind) const {
  auto it = m_ById.find(dispId);
  return it == m_ById.end() ? nullptr : Pick(it->second, kind);
}

Variant MemberTable::Invoke(Object& self, const MemberInfo& member, std::vector<Variant>& args) const {
  const size_t count = member.Params.size();
  if (args.size() > count) throw PlatformError(err::kWrongArgCount);
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i].IsMissing() && !member.Params[i].Optional) throw PlatformError(err::kArgNotOptional);
  }
  for (size_t i = args.size(); i < count; ++i) {
    if (!member.Params[i].Optional) throw PlatformError(err::kArgNotOptional);
  }
  // The callee sees every parameter; arguments that were not passed come back to the caller as
  // they were given.
  const size_t given = args.size();
  args.resize(count, Variant::Missing());
  Variant result = member.Call(self, args);
  args.resize(given);
  return result;
}

Variant MemberTable::Invoke(Object& self, std::u16string_view name, CallKind kind,
                            std::vector<Variant>& args) const {
  const MemberInfo* member = Find(name, kind);
  if (member == nullptr) throw PlatformError(err::kNotSupported);
  return Invoke(self, *member, args);
}

Variant MemberTable::Invoke(Object& self, int32_t dispId, CallKind kind,
                            std::vector<Variant>& args) const {
  const MemberInfo* member = Find(dispId, kind);
  if (member == nullptr) throw PlatformError(err::kNotSupported);
  return Invoke(self, *member, args);
}

}  // namespace dadaz
