// Construction and the event connections of a cursor.
#include "dadaz/cursor/cursor.h"

#include <memory>
#include <string_view>
#include <utility>

#include "dadaz/cursor/column_cache.h"

namespace dadaz {

using namespace std::string_view_literals;

Cursor::Cursor() = default;

// Here, where the column cache is a complete type.
Cursor::~Cursor() = default;

uint32_t Cursor::Advise(std::shared_ptr<CursorEvents> sink) {
  return Trap(u"Cursor.Advise"sv, [&] { return m_Sinks.Advise(std::move(sink)); });
}

uint32_t Cursor::Advise(const ObjectRef& sink) {
  return Trap(u"Cursor.Advise"sv,
              [&] { return m_Sinks.Advise(std::make_shared<LateBoundCursorEvents>(sink)); });
}

void Cursor::Unadvise(uint32_t cookie) { m_Sinks.Unadvise(cookie); }

}  // namespace dadaz
