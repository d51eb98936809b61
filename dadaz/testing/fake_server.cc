#include "dadaz/testing/fake_server.h"

#include "dadaz/common/convert.h"
#include "dadaz/common/text_case.h"

namespace dadaz::testing {

// A call without arguments is recorded with an Empty request. The upper-cased key makes method
// names case-insensitive.
Variant PrivateServer::Invoke(const String& member, CallKind, std::vector<Variant>& args) {
  const Variant request = args.empty() ? Variant() : args[0];
  Calls.push_back({member, request});
  auto found = m_Handlers.find(UCase(member));
  if (found == m_Handlers.end()) throw PlatformError(err::kNotSupported);
  return found->second(request);
}

// Wraps the handler as a raw one. Each call gets a new Pack, which must take in the request before
// the handler runs and is read only afterwards.
void PrivateServer::On(const String& method, Handler handler) {
  m_Handlers[UCase(method)] = [handler = std::move(handler)](const Variant& request) {
    Pack pack;
    pack.InParam(request);
    handler(pack);
    return pack.OutParam();
  };
}

void PrivateServer::OnRaw(const String& method, RawHandler handler) { m_Handlers[UCase(method)] = std::move(handler); }

int PrivateServer::CallCount(const String& method) const {
  int count = 0;
  for (const Call& call : Calls) count += TextEquals(call.Method, method) ? 1 : 0;
  return count;
}

// Arguments are copied before anyone can change them. Respond receives a reference into Calls, so
// it must not call this object again while using it.
Variant RecordingObject::Invoke(const String& member, CallKind kind, std::vector<Variant>& args) {
  Calls.push_back({member, kind, args});
  if (Respond) {
    if (std::optional<Variant> answer = Respond(Calls.back())) return *answer;
  }
  if (Forward) return Forward->Invoke(member, kind, args);
  return Variant();
}

Variant ErrObject::Invoke(const String& member, CallKind, std::vector<Variant>&) {
  if (TextEquals(member, u"Number")) return Variant(m_Error.Number());
  if (TextEquals(member, u"Source")) return Variant(m_Error.Source());
  if (TextEquals(member, u"Description")) return Variant(m_Error.Description());
  if (TextEquals(member, u"Line")) return Variant(m_Error.Line());
  throw PlatformError(err::kNotSupported);
}

std::optional<Variant> ParamOf(const Variant& packet, const String& name) {
  const Array& elements = packet.AsArray();
  const Array* names = elements(2).ArrayPointer();
  if (names == nullptr) return std::nullopt;
  for (int32_t i = 0; i <= names->UBound(); ++i) {
    // Name i belongs to element 4 + i: the second name, index 1, has its value in element 5.
    if (TextEquals(CStr((*names)(i)), name)) return elements(4 + i);
  }
  return std::nullopt;
}

std::vector<String> ParamNames(const Variant& packet) {
  std::vector<String> result;
  const Array* names = packet.AsArray()(2).ArrayPointer();
  if (names == nullptr) return result;
  for (int32_t i = 0; i <= names->UBound(); ++i) result.push_back(CStr((*names)(i)));
  return result;
}

Variant ReplyPacket(const Variant& result, const std::vector<std::pair<String, Variant>>& answers) {
  // Vector takes the upper bound: two answers give 5, elements 0 to 5. Without answers element 2
  // stays unset, which ParamOf and ParamNames read as no parameters.
  Array packet = Array::Vector(3 + static_cast<int32_t>(answers.size()));
  packet(0) = Variant(ReplyIdCode);
  packet(1) = Variant(u"{GUID}");
  packet(3) = result;
  if (!answers.empty()) {
    Array names = Array::Vector(static_cast<int32_t>(answers.size()) - 1);
    for (size_t i = 0; i < answers.size(); ++i) {
      names(static_cast<int32_t>(i)) = Variant(UCase(answers[i].first));
      packet(4 + static_cast<int32_t>(i)) = answers[i].second;
    }
    packet(2) = Variant(std::move(names));
  }
  return Variant(std::move(packet));
}

Variant ReplyPacket(int32_t code, const String& message, const std::vector<std::pair<String, Variant>>& answers) {
  return ReplyPacket(Variant(Array{Variant(code), Variant(message)}), answers);
}

}  // namespace dadaz::testing
