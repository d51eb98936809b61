/*
 * Delivers the two cursor events, LoadNextBlock and CursorChange, to the connected sinks. A cursor
 * raises an event through CursorSinks, which walks a copy of its connections and calls the sinks
 * that are still connected. A sink is either a C++ override of CursorEvents or a
 * LateBoundCursorEvents, which turns the event into a member call by name. One ICursor variant
 * travels through the whole round, so a later sink receives what an earlier one stored there.
 */
#include "dadaz/cursor/cursor_events.h"

#include <algorithm>
#include <utility>

#include "dadaz/common/error_info.h"

namespace dadaz {

CursorEvents::~CursorEvents() = default;

void CursorEvents::LoadNextBlock(TMoveMethod, Variant&) {}

void CursorEvents::CursorChange(TMoveMethod) {}

// ---- LateBoundCursorEvents ----

LateBoundCursorEvents::LateBoundCursorEvents(ObjectRef sink) : m_Sink(std::move(sink)) {
  if (!m_Sink) throw PlatformError(err::kInvalidCall);
}

bool LateBoundCursorEvents::Call(const String& member, std::vector<Variant>& args) {
  if (const MemberTable* table = m_Sink->Members()) {
    // An object with a member table tells whether it handles the event before it is called, so
    // that an error 438 raised inside a handler is not mistaken for a missing handler.
    if (table->Find(member, CallKind::Method) == nullptr) return false;
    m_Sink->Invoke(member, CallKind::Method, args);
    return true;
  }
  try {
    m_Sink->Invoke(member, CallKind::Method, args);
  } catch (const ErrorInfo& e) {
    // Without a member table, error 438 is the sign that the member does not exist; as false it
    // makes the event count as unhandled.
    if (e.Number() == err::kNotSupported) return false;
    throw;
  }
  return true;
}

void LateBoundCursorEvents::LoadNextBlock(TMoveMethod LoadMethod, Variant& ICursor) {
  std::vector<Variant> args{Variant(static_cast<int32_t>(LoadMethod)), ICursor};
  // args holds a copy of ICursor, so the caller's value changes only after a handled call. The
  // size check covers a callee that shortened the vector.
  if (Call(u"LoadNextBlock", args) && args.size() > 1) ICursor = std::move(args[1]);
}

void LateBoundCursorEvents::CursorChange(TMoveMethod LoadMethod) {
  std::vector<Variant> args{Variant(static_cast<int32_t>(LoadMethod))};
  Call(u"CursorChange", args);
}

// ---- CursorSinks ----

uint32_t CursorSinks::Advise(std::shared_ptr<CursorEvents> sink) {
  if (!sink) throw PlatformError(err::kInvalidCall);
  const uint32_t cookie = m_NextCookie;
  // Cookies are not reused while the cursor lives; 0 stays free as "no connection".
  m_NextCookie = m_NextCookie == UINT32_MAX ? 1 : m_NextCookie + 1;
  m_Sinks.push_back({cookie, std::move(sink)});
  return cookie;
}

void CursorSinks::Unadvise(uint32_t cookie) {
  auto it = std::find_if(m_Sinks.begin(), m_Sinks.end(),
                         [&](const Connection& c) { return c.Cookie == cookie; });
  if (it != m_Sinks.end()) m_Sinks.erase(it);
}

bool CursorSinks::IsConnected(uint32_t cookie) const {
  return std::any_of(m_Sinks.begin(), m_Sinks.end(),
                     [&](const Connection& c) { return c.Cookie == cookie; });
}

void CursorSinks::RaiseLoadNextBlock(TMoveMethod LoadMethod, Variant& ICursor) {
  if (m_Sinks.empty()) return;
  // A handler's Advise or Unadvise changes m_Sinks and would invalidate iterators into it, hence
  // the copy. A sink advised during the raise is not in the copy and first hears the next event.
  for (const Connection& c : Snapshot()) {
    // m_Sinks is read again after a handler has run, so this object must outlive the raise;
    // Cursor::RequestBlock holds KeepAlive for that.
    if (IsConnected(c.Cookie)) c.Sink->LoadNextBlock(LoadMethod, ICursor);
  }
}

void CursorSinks::RaiseCursorChange(TMoveMethod LoadMethod) {
  if (m_Sinks.empty()) return;
  for (const Connection& c : Snapshot()) {
    if (IsConnected(c.Cookie)) c.Sink->CursorChange(LoadMethod);
  }
}

}  // namespace dadaz
