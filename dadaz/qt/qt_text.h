#ifndef DADAZ_QT_QT_TEXT_H_
#define DADAZ_QT_QT_TEXT_H_

#include <QString>

#include "dadaz/common/ustring.h"

namespace dadaz::qt {

// The library's text as a QString and back. Both are UTF-16, so every code unit (an unpaired
// surrogate included) passes unchanged.
inline QString ToQString(const String& text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}
inline String FromQString(const QString& text) {
  return String(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}

}  // namespace dadaz::qt

#endif  // DADAZ_QT_QT_TEXT_H_
