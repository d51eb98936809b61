/*
 * Supplies the objects that tests create through a host, each answering calls by member name. Echo
 * reports on how the host runs it: overlapping calls, its apartment, the caller and the objects
 * alive. PrivateServer plays a log-on and rights server that speaks in packets, and Stuck blocks
 * creation. The counters at the top are shared by the Echo objects of the process; they are read
 * through Echo's members or, in the same process, through HoldsUnderWay.
 */
#include "appserver/testing/test_classes.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>

#include "dadaz/services/call_context.h"
#include "dadaz/common/array.h"
#include "dadaz/common/convert.h"
#include "dadaz/common/text_case.h"
#include "dadaz/packet/pack.h"
#include "dadaz/services/class_registry.h"
#include "dadaz/services/shared_services.h"

namespace dadaz::appserver::testing {

namespace {

std::atomic<int> g_live{0};
std::atomic<int> g_inCalls{0};
std::atomic<int> g_peakAcross{0};

// Raises peak to value without losing a higher one set meanwhile. A failed exchange reloads seen:
// with value 5 and seen 3, another thread's 4 leads to a new try, while its 6 ends the loop.
void RaisePeak(std::atomic<int>& peak, int value) {
  int seen = peak.load();
  while (value > seen && !peak.compare_exchange_weak(seen, value)) {
  }
}

// Has no members of its own to call; MakeObject returns one so that a reply holds an object.
class Dummy : public Object {
 public:
  String ClassName() const override { return u"Dummy"; }
};

class Echo : public Object {
 public:
  // Marks the per-thread state it was created with, so that SameThread can tell whether a call
  // runs in the object's own apartment (on whichever thread of the host).
  Echo() : m_Home(reinterpret_cast<intptr_t>(this)) {
    ++g_live;
    SharedServices::Instance().SetSessionValue(DefaultSessionHandle, u"__echo_home", Variant(static_cast<double>(m_Home)));
  }
  ~Echo() override { --g_live; }
  String ClassName() const override { return u"Echo"; }

  Variant Invoke(const String& member, CallKind kind, std::vector<Variant>& args) override {
    (void)kind;
    // Names are compared in upper case, so the literals below must be upper case or they never
    // match.
    const String m = UCase(member);
    // Returns a reference into args, which is what lets Swap change the caller's arguments; a
    // missing argument raises an error instead of reading past the end.
    auto arg = [&](size_t i) -> Variant& {
      if (i >= args.size()) throw PlatformError(err::kArgNotOptional);
      return args[i];
    };
    if (m == u"ECHO") return arg(0);
    if (m == u"SWAP") {
      std::swap(arg(0), arg(1));
      return Variant();
    }
    if (m == u"RAISE") throw ErrorInfo(CLng(arg(0)), CStr(arg(1)), CStr(arg(2)), CLng(arg(3)));
    if (m == u"HOLD") {
      // Both counters go up before the sleep, so overlapping calls see each other. If a second
      // call enters while the first sleeps, here is 2 and both return at least 2. The peaks are
      // never reset, so the result covers the object's whole life, not just this call.
      const int here = ++m_InCalls;
      RaisePeak(m_Peak, here);
      RaisePeak(g_peakAcross, ++g_inCalls);
      std::this_thread::sleep_for(std::chrono::milliseconds(CLng(arg(0))));
      --g_inCalls;
      --m_InCalls;
      return Variant(static_cast<int32_t>(m_Peak.load()));
    }
    if (m == u"HELDATONCE") return Variant(static_cast<int32_t>(g_peakAcross.load()));
    if (m == u"SAMETHREAD") {
      const Variant home = SharedServices::Instance().GetSessionValue(DefaultSessionHandle, u"__echo_home");
      // Both sides are converted to double in the same way, so equal addresses compare equal. A
      // state with no mark gives False.
      return Variant(!home.IsEmpty() && CDbl(home) == static_cast<double>(m_Home));
    }
    if (m == u"REMEMBER") {
      SharedServices::Instance().SetSessionValue(DefaultSessionHandle, CStr(arg(0)), arg(1));
      return Variant();
    }
    if (m == u"RECALL") return SharedServices::Instance().GetSessionValue(DefaultSessionHandle, CStr(arg(0)));
    if (m == u"COUNTER") return Variant(++m_Counter);
    if (m == u"LIVE") return Variant(static_cast<int32_t>(g_live.load()));
    if (m == u"CALLER") {
      // There is no context when the object is called outside a host's call; the answer is then
      // Null, which a test can tell from an empty identity.
      const CallContext* call = CurrentCall();
      return call ? Variant(call->UserGuid + u"|" + call->Client) : Variant::Null();
    }
    if (m == u"PEER") {
      const CallContext* call = CurrentCall();
      return call ? Variant(FromUtf8(call->PeerIdentity)) : Variant::Null();
    }
    if (m == u"ADDRESS") {
      const CallContext* call = CurrentCall();
      return call ? Variant(FromUtf8(call->Peer)) : Variant::Null();
    }
    if (m == u"MAKEOBJECT") return Variant(std::make_shared<Dummy>());
    if (m == u"TEXT") return Variant(String(static_cast<size_t>(CLng(arg(0))), u'x'));
    // The bound is inclusive: Empties(3) asks for Vector(2), cells 0 to 2.
    if (m == u"EMPTIES") return Variant(Array::Vector(CLng(arg(0)) - 1));  // that many Empty cells
    throw PlatformError(err::kNotSupported);
  }

 private:
  intptr_t m_Home;
  std::atomic<int> m_InCalls{0};
  std::atomic<int> m_Peak{0};
  int32_t m_Counter = 0;
};

// An object whose constructor does not return for a long while, as one that waits on something
// that never comes would: 20 s, so that a host still ends in a test's time.
class Stuck : public Object {
 public:
  Stuck() { std::this_thread::sleep_for(std::chrono::seconds(20)); }
  String ClassName() const override { return u"Stuck"; }
};

class PrivateServer : public Object {
 public:
  String ClassName() const override { return u"PrivateServer"; }

  // Takes one request packet and returns one reply packet. The caller's details are put in before
  // the member is looked at, so the error reply of ServerCheck carries them too. An unknown member
  // raises an error and sends no packet.
  Variant Invoke(const String& member, CallKind, std::vector<Variant>& args) override {
    if (args.size() != 1) throw PlatformError(err::kWrongArgCount);
    Pack pack;
    pack.InParam(args[0]);
    const CallContext* call = CurrentCall();
    pack.SendOutParam(u"CallerGuid", call ? Variant(call->UserGuid) : Variant());
    pack.SendOutParam(u"CallerClient", call ? Variant(call->Client) : Variant());
    pack.SendOutParam(u"SawUserId", pack.GetInParam(u"__UserID__", u"Auto", Variant()));
    if (TextEquals(member, u"ServerCheck")) {
      const String user = CStr(pack.GetInParam(u"USERID"));
      const String password = CStr(pack.GetInParam(u"Password"));
      if (TextEquals(user, kErrorUser)) {
        // The error travels inside a normal reply, so the call itself succeeds, and "result" is
        // left out.
        pack.SetErr(kServerErrorCode, kServerErrorText);
        return pack.OutParam();
      }
      const bool ok = TextEquals(user, kGoodUser) && password == kGoodPassword;
      // The full name is sent only on success; a refused log-on still gets "result", as False.
      if (ok) pack.SendOutParam(u"FullUserName", Variant(kFullName));
      pack.SendOutParam(u"result", Variant(ok));
      return pack.OutParam();
    }
    if (TextEquals(member, u"UserRight2")) {
      // The bounds are inclusive: 2 rows by 4 columns. Row 0 holds the name and row 1 its bit
      // position, so the mask 6 (2 + 4) sets bits 1 and 2.
      Array names = Array::Matrix(1, 3);
      for (int32_t c = 0; c <= 3; ++c) {
        const std::string name = "R" + std::to_string(c);
        names(0, c) = Variant(name.c_str());
        names(1, c) = Variant(c);
      }
      const String key = CStr(pack.GetInParam(u"ProjectName"));
      pack.SendOutParam(u"ResultArray", Variant(Array{Variant(key), Variant(u""), Variant(int32_t{6}), Variant(names)}));
      return pack.OutParam();
    }
    throw PlatformError(err::kNotSupported);
  }
};

}  // namespace

// Counts a call from just before its sleep until just after, so a nonzero value means a Hold has
// really begun in the object, not merely been sent.
int HoldsUnderWay() { return g_inCalls.load(); }

// The factories make a new object for each creation. InProcessHost calls this in its constructor,
// so it can run several times in one process.
void RegisterTestClasses() {
  RegisterClass(u"Test.Echo", [] { return std::make_shared<Echo>(); });
  RegisterClass(u"OVRAServer.PrivateServer", [] { return std::make_shared<PrivateServer>(); });
  RegisterClass(u"Test.Stuck", [] { return std::make_shared<Stuck>(); });
}

}  // namespace dadaz::appserver::testing
