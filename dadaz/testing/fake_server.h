#ifndef DADAZ_TESTING_FAKE_SERVER_H_
#define DADAZ_TESTING_FAKE_SERVER_H_

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "dadaz/common/error_info.h"
#include "dadaz/common/ustring.h"
#include "dadaz/common/variant.h"
#include "dadaz/packet/pack.h"
#include "dadaz/services/object.h"

namespace dadaz::testing {

// An in-process server object whose methods are scripted. Each method receives the request packet
// as its one argument, like the application server's objects: a handler given to On reads it
// through a server-side Pack that has accepted the request and answers through the same Pack;
// a handler given to OnRaw returns any value as the reply. A method without a handler raises 438.
class PrivateServer : public Object {
 public:
  using Handler = std::function<void(Pack& reply)>;
  using RawHandler = std::function<Variant(const Variant& request)>;

  String ClassName() const override { return u"PrivateServer"; }
  Variant Invoke(const String& member, CallKind kind, std::vector<Variant>& args) override;

  void On(const String& method, Handler handler);
  void OnRaw(const String& method, RawHandler handler);

  struct Call {
    String Method;
    Variant Request;
  };
  std::vector<Call> Calls;
  int CallCount(const String& method) const;

 private:
  std::map<String, RawHandler> m_Handlers;  // key: upper-cased method name
};

// An object that records every late-bound call (member, kind, arguments) and answers from a
// script: Respond for the members it knows, Forward for all others (as a proxy hands calls on to
// the server object). Without either a call returns Empty.
class RecordingObject : public Object {
 public:
  explicit RecordingObject(String className = u"RecordingObject") : m_ClassName(std::move(className)) {}

  String ClassName() const override { return m_ClassName; }
  Variant Invoke(const String& member, CallKind kind, std::vector<Variant>& args) override;

  struct Call {
    String Member;
    CallKind Kind;
    std::vector<Variant> Args;
  };
  std::vector<Call> Calls;
  // Answers a call; returning std::nullopt passes the call on to Forward.
  std::function<std::optional<Variant>(const Call&)> Respond;
  ObjectRef Forward;

 private:
  String m_ClassName;
};

// A late-bound error object as programs pass it to ErrorHandle: the properties Number, Source,
// Description and Line.
class ErrObject : public Object {
 public:
  explicit ErrObject(ErrorInfo error) : m_Error(std::move(error)) {}
  String ClassName() const override { return u"ErrObject"; }
  Variant Invoke(const String& member, CallKind kind, std::vector<Variant>& args) override;

 private:
  ErrorInfo m_Error;
};

// ---- Packets ----

// The value of the parameter name in a packet (request or reply), compared case-insensitively;
// std::nullopt when the packet does not carry it.
std::optional<Variant> ParamOf(const Variant& packet, const String& name);
// The parameter names of a packet in packet order, as stored (upper-cased).
std::vector<String> ParamNames(const Variant& packet);
// A reply packet with the given result element (normally the array (code, message)) and answers.
Variant ReplyPacket(const Variant& result, const std::vector<std::pair<String, Variant>>& answers = {});
// A reply packet with the result (code, message).
Variant ReplyPacket(int32_t code, const String& message, const std::vector<std::pair<String, Variant>>& answers = {});

}  // namespace dadaz::testing

#endif  // DADAZ_TESTING_FAKE_SERVER_H_
