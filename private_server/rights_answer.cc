/*
 * Turns the rights read for one key into the four-element array that UserRight2 replies with.
 * RightsAnswer sizes the name table for the key's form, then hands it to a helper that fills it
 * and works out the rights value in the same loop. The helpers write by index, so the table needs
 * its final bounds first.
 */
#include "private_server/rights_answer.h"

#include <algorithm>

#include "dadaz/common/array.h"
#include "dadaz/common/error_info.h"
#include "private_server/errors.h"

namespace dadaz::private_server {

namespace {

Variant TextAnswerValue(const KeyRights& rights, Array& table) {
  int32_t longest = 0;
  for (const DefinedRight& r : rights.Rights) longest = std::max(longest, r.Position);
  // Positions count from 1: rights at 1, 2 and 3 with the first and last granted give "101".
  String text(static_cast<size_t>(longest), u'0');
  int32_t column = 0;
  for (const DefinedRight& r : rights.Rights) {
    table(0, column) = Variant(FromUtf8(r.Name));
    table(1, column) = Variant(r.Position);
    if (r.Granted) text[static_cast<size_t>(r.Position - 1)] = u'1';
    ++column;
  }
  return Variant(std::move(text));
}

Variant MaskAnswerValue(const KeyRights& rights, Array& table) {
  uint32_t mask = 0;
  for (const DefinedRight& r : rights.Rights) {
    // Checked before the table is written, because its columns stop at kMaxMaskRights.
    if (r.Position < 1 || r.Position > kMaxMaskRights) {
      throw ErrorInfo(kErrStorage, u"PrivateServer.UserRight2",
                      FromUtf8("the key '" + rights.Key + "' has a right beyond the 30 bits of a mask"));
    }
    table(0, r.Position) = Variant(FromUtf8(r.Name));
    table(1, r.Position) = Variant(r.Position);
    // Grants at positions 1 and 3 give 2 + 8 = 10.
    if (r.Granted) mask |= uint32_t{1} << r.Position;
  }
  return Variant(static_cast<int32_t>(mask));
}

}  // namespace

Variant RightsAnswer(const KeyRights& rights, const String& userId) {
  Variant value;
  Array table;
  if (rights.Form == RightsForm::Text) {
    // Bounds are inclusive: three rights give columns 0 to 2.
    table = Array::Matrix(1, static_cast<int32_t>(rights.Rights.size()) - 1);
    value = TextAnswerValue(rights, table);
  } else {
    int32_t last = 0;
    for (const DefinedRight& r : rights.Rights) last = std::max(last, r.Position);
    table = Array::Matrix(1, std::min(last, kMaxMaskRights));
    // Positions without a right keep the name "" and their own number.
    for (int32_t c = 0; c <= table.UBound(2); ++c) {
      table(0, c) = Variant(String());
      table(1, c) = Variant(c);
    }
    value = MaskAnswerValue(rights, table);
  }
  return Variant(Array{Variant(FromUtf8(rights.Key)), Variant(userId), std::move(value), Variant(std::move(table))});
}

Variant FullRightsAnswer() {
  return Variant(Array{Variant(u"{NEBRIX-580716-2046631}Default"), Variant(u"{NEBRIX}"), Variant(int32_t{0}),
                       Variant(Array::Matrix(1, -1))});
}

}  // namespace dadaz::private_server
