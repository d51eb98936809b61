#ifndef PRIVATE_SERVER_RIGHTS_ANSWER_H_
#define PRIVATE_SERVER_RIGHTS_ANSWER_H_

#include "dadaz/common/ustring.h"
#include "dadaz/common/variant.h"
#include "private_server/store.h"

namespace dadaz::private_server {

// The answer "ResultArray" of UserRight2, a rights set of four elements: 0 the key, 1 the user
// id, 2 the rights value, 3 the RightNameTable (row 0 the right names, row 1 their positions, one
// column per defined right).
//
// Text form: the value is a rights text with "1" at the position of every granted right and "0"
// elsewhere; the table has one column per right, in the order of the positions.
// Mask form: the value is a Long whose bit p is set for the granted right at position p (1 to 30);
// the table's column index is the position, and column 0 (which a mask can never grant) holds a
// right named "" so that no defined right lands there. Every defined right is listed in both
// forms, so a right the user does not hold is refused rather than missing from the table (a
// missing right would count as granted).
Variant RightsAnswer(const KeyRights& rights, const String& userId);

// The answer that grants every right of every key: key "{NEBRIX-580716-2046631}Default",
// marker "{NEBRIX}".
Variant FullRightsAnswer();

}  // namespace dadaz::private_server

#endif  // PRIVATE_SERVER_RIGHTS_ANSWER_H_
