#ifndef DADAZ_CLIENT_CLIENT_TEXT_H_
#define DADAZ_CLIENT_CLIENT_TEXT_H_

#include <cstdint>

#include "dadaz/common/ustring.h"
#include "dadaz/common/variant.h"

// Small text helpers shared by the Client's members.
namespace dadaz::detail {

inline constexpr char16_t kCrLf[] = u"\r\n";

// A value joined into a text: Empty and Null give "", anything else its CStr form (an array or an
// object raises error 13 as CStr does).
String TextOf(const Variant& value);
// A switch in the session counts as set when its value, taken as text, is exactly "True"; a
// Boolean True counts, the text "true" or the number 1 do not. Values without a text form (Null,
// arrays, objects) are not set.
bool IsSwitchOn(const Variant& value);
// The result of the full-width conversion of a session value to String: Empty gives "", Null
// raises error 94.
String StringOf(const Variant& value);

}  // namespace dadaz::detail

#endif  // DADAZ_CLIENT_CLIENT_TEXT_H_
