#ifndef DADAZ_SERVICES_OBJECT_H_
#define DADAZ_SERVICES_OBJECT_H_

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dadaz/common/error_info.h"
#include "dadaz/common/ustring.h"
#include "dadaz/common/variant.h"
#include "dadaz/export.h"

namespace dadaz {

enum class CallKind { Method, PropertyGet, PropertyLet };

class MemberTable;

// An automation object: reachable by late-bound calls through Invoke, by name or by dispatch id.
class DADAZ_EXPORT Object : public std::enable_shared_from_this<Object> {
 public:
  virtual ~Object();
  // What TypeName reports.
  virtual String ClassName() const = 0;
  // A late-bound call by member name, compared case-insensitively. args are in call order; a
  // member that changes a by-reference argument writes the new value back into args. An unknown
  // member raises error 438. The default runs the call through Members().
  virtual Variant Invoke(const String& member, CallKind kind, std::vector<Variant>& args);
  // The same call by dispatch id.
  virtual Variant InvokeById(int32_t dispId, CallKind kind, std::vector<Variant>& args);
  // The class's member table; nullptr for an object that answers Invoke by itself.
  virtual const MemberTable* Members() const;
};

using ObjectRef = std::shared_ptr<Object>;

DADAZ_EXPORT Variant CallByName(const ObjectRef& object, const String& member, CallKind kind,
                   std::vector<Variant> args = {});

// One parameter of a member.
struct DADAZ_EXPORT ParamInfo {
  // The parameter's name.
  std::u16string_view Name = {};
  // Whether the member writes the argument back (args[i] after the call).
  bool ByRef = false;
  // Whether the argument may be left out (it then arrives as Missing).
  bool Optional = false;
};

// One member of a dispatch interface. Call receives the object and the arguments in call order,
// already padded with Variant::Missing() up to the number of parameters; it writes changed
// by-reference arguments back into args.
struct DADAZ_EXPORT MemberInfo {
  // The function that runs the member on self with the padded arguments and returns its result.
  using Thunk = Variant (*)(Object& self, std::vector<Variant>& args);

  // The member's name as calls by name give it (compared case-insensitively).
  std::u16string_view Name = {};
  // The dispatch id, as the type library numbers the member.
  int32_t DispId = 0;
  // Method, property get or property let.
  CallKind Kind = CallKind::Method;
  // The parameters in call order.
  std::vector<ParamInfo> Params = {};
  // Runs the member.
  Thunk Call = nullptr;
  // The type library's help text of the member.
  std::u16string_view HelpString = {};
  // Whether the type library flags the member as hidden.
  bool Hidden = false;
  bool UiDefault = false;  // the user-interface default member
};

// The members of a dispatch interface, found by name (case-insensitively) or by dispatch id, and
// the one place where a late-bound call is checked and run: calls by name and by id go through it.
class DADAZ_EXPORT MemberTable {
 public:
  // The table of these members, indexed by folded name and by dispatch id.
  MemberTable(std::initializer_list<MemberInfo> members);

  // Every member in declaration order.
  std::span<const MemberInfo> Members() const { return m_Members; }
  // A method call also finds a property get of that name, and a property get a method, as the
  // automation platform does; a property let finds only a property let.
  const MemberInfo* Find(std::u16string_view name, CallKind kind) const;
  // The member of dispId for a call of kind (with the same method/property get pairing as by name),
  // or nullptr.
  const MemberInfo* Find(int32_t dispId, CallKind kind) const;

  // Checks the argument count (449 for a missing required argument, 450 for too many), pads
  // optional arguments with Missing, runs the member and writes by-reference results back.
  Variant Invoke(Object& self, const MemberInfo& member, std::vector<Variant>& args) const;
  // Invoke by name or id; an unknown member raises 438.
  Variant Invoke(Object& self, std::u16string_view name, CallKind kind,
                 std::vector<Variant>& args) const;
  // Invoke by dispatch id; an unknown id raises 438.
  Variant Invoke(Object& self, int32_t dispId, CallKind kind, std::vector<Variant>& args) const;

 private:
  const MemberInfo* Pick(std::span<const size_t> candidates, CallKind kind) const;

  std::vector<MemberInfo> m_Members;
  std::unordered_map<String, std::vector<size_t>> m_ByName;  // key: FoldCase(name)
  std::unordered_map<int32_t, std::vector<size_t>> m_ById;
};

// Argument helpers for member thunks.
namespace args {
// The argument, or Missing for one that was not passed.
inline const Variant& At(const std::vector<Variant>& args, size_t i) {
  static const Variant missing = Variant::Missing();
  return i < args.size() ? args[i] : missing;
}
// True when the argument was not passed (or passed as the Missing marker).
inline bool IsMissing(const std::vector<Variant>& args, size_t i) {
  return i >= args.size() || args[i].IsMissing();
}
}  // namespace args

}  // namespace dadaz

#endif  // DADAZ_SERVICES_OBJECT_H_
