#ifndef DADAZ_CURSOR_CURSOR_EVENTS_H_
#define DADAZ_CURSOR_CURSOR_EVENTS_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "dadaz/common/enums.h"
#include "dadaz/common/variant.h"
#include "dadaz/export.h"
#include "dadaz/services/object.h"

namespace dadaz {

// The event interface of a cursor. A sink overrides the events it handles; both are raised
// synchronously on the caller's thread, inside the cursor member that raises them, and a handler
// may call back into the raising cursor.
class DADAZ_EXPORT CursorEvents {
 public:
  virtual ~CursorEvents();
  // A block of rows is wanted in the direction LoadMethod. The handler stores a cursor transport
  // value in ICursor, or leaves it Empty when no rows exist in that direction (the default).
  virtual void LoadNextBlock(TMoveMethod LoadMethod, Variant& ICursor);
  // A block loaded with LoadMethod has been merged into the cursor. The default does nothing.
  virtual void CursorChange(TMoveMethod LoadMethod);
};

// A sink reached by late binding: the events become calls of the object's members "LoadNextBlock"
// (LoadMethod as a Long, ICursor by reference: the value the member leaves in args[1] is the
// answer) and "CursorChange" (LoadMethod). An event that the object has no member for is not
// handled, as with a sink that does not override it; every other error of the call reaches the
// raising member.
class DADAZ_EXPORT LateBoundCursorEvents final : public CursorEvents {
 public:
  // A sink that forwards the events to the members of sink.
  explicit LateBoundCursorEvents(ObjectRef sink);
  // Calls the object's LoadNextBlock(LoadMethod, ICursor) and takes the ICursor it leaves.
  void LoadNextBlock(TMoveMethod LoadMethod, Variant& ICursor) override;
  // Calls the object's CursorChange(LoadMethod).
  void CursorChange(TMoveMethod LoadMethod) override;
  // The object the events go to.
  const ObjectRef& Sink() const { return m_Sink; }

 private:
  // Calls member; false when the object has no such member.
  bool Call(const String& member, std::vector<Variant>& args);

  ObjectRef m_Sink;
};

// The connected sinks of one cursor, in the order they were advised. Raising an event delivers it
// to every sink that is connected when its turn comes: a handler may advise or unadvise sinks,
// itself included, while the event is raised, and a sink stays alive until its handler returns.
class DADAZ_EXPORT CursorSinks {
 public:
  // Connects sink and returns its cookie (never 0). A null sink raises error 5.
  uint32_t Advise(std::shared_ptr<CursorEvents> sink);
  // Disconnects the sink of cookie; an unknown cookie is ignored.
  void Unadvise(uint32_t cookie);
  // True when no sink is connected.
  bool Empty() const { return m_Sinks.empty(); }

  // Raises LoadNextBlock on every connected sink in turn; what a handler raises reaches the caller.
  void RaiseLoadNextBlock(TMoveMethod LoadMethod, Variant& ICursor);
  // Raises CursorChange on every connected sink in turn; what a handler raises reaches the caller.
  void RaiseCursorChange(TMoveMethod LoadMethod);

 private:
  struct Connection {
    uint32_t Cookie;
    std::shared_ptr<CursorEvents> Sink;
  };
  // The sinks to call for one raise, kept alive by the copy.
  std::vector<Connection> Snapshot() const { return m_Sinks; }
  bool IsConnected(uint32_t cookie) const;

  std::vector<Connection> m_Sinks;
  uint32_t m_NextCookie = 1;
};

}  // namespace dadaz

#endif  // DADAZ_CURSOR_CURSOR_EVENTS_H_
