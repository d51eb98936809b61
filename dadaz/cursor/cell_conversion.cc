/*
 * Converts cell values between what a cursor stores and what its callers see, one function for
 * each direction. Both first choose by column type and then by the value's own type, and report a
 * refusal by pointing refused at a message suffix instead of throwing. Errors raised inside CStr,
 * CCur and the like pass through to the caller. Neither function clears refused, so the caller
 * must pass it in empty to recognise a refusal.
 */
#include "dadaz/cursor/cell_conversion.h"

#include "dadaz/common/convert.h"
#include "dadaz/common/enums.h"

namespace dadaz::cursor_detail {

namespace {
bool IsEmptyOrNull(const Variant& v) { return !v.IsArray() && (v.IsEmpty() || v.IsNull()); }

// Type reports Byte for a single byte too, so the array test is needed. ScalarType hides arrays
// from the switches, which is why the blob cases call this on the value itself.
bool IsByteArray(const Variant& v) { return v.IsArray() && v.Type() == VarType::Byte; }

// The plain (not array) type of v; arrays report Variant so that no scalar case matches them.
VarType ScalarType(const Variant& v) { return v.IsArray() ? VarType::Variant : v.Type(); }
}  // namespace

// An Empty result is ambiguous: a UID column returns it for an Empty or Null cell without setting
// refused, so test refused, not the result. Default goes through the column's own conversion and
// can raise an error there.
Variant ReadConverted(const Variant& cell, int32_t type, const Variant* Default,
                      std::u16string_view& refused) {
  const VarType t = ScalarType(cell);
  const bool defaultGiven = Default != nullptr;
  switch (type) {
    case DT_String:
    case DT_Date:
    case DT_Time:
      switch (t) {
        case VarType::String: return cell;
        case VarType::Empty:
        case VarType::Null: return defaultGiven ? Variant(CStr(*Default)) : Variant(String());
        // Integer is not in this list, so an Integer cell is refused as text although a Long is
        // converted.
        case VarType::Long:
        case VarType::Single:
        case VarType::Double:
        case VarType::Currency:
        case VarType::Decimal: return Variant(CStr(cell));
        default: refused = kRefusedText; return Variant();
      }
    case DT_Number:
      switch (t) {
        case VarType::Currency: return cell;
        case VarType::Empty:
        case VarType::Null: return Variant(defaultGiven ? CCur(*Default) : Currency());
        case VarType::Integer:
        case VarType::Long:
        case VarType::Single:
        case VarType::Double:
        case VarType::Decimal: return Variant(CCur(cell));
        case VarType::String: return Variant(CCur(Variant(Val(cell.AsString()))));
        default: refused = kRefusedNumber; return Variant();
      }
    case DT_CurrencyRate:
      switch (t) {
        case VarType::Double: return cell;
        case VarType::Empty:
        case VarType::Null: return Variant(defaultGiven ? CDbl(*Default) : 0.0);
        case VarType::Integer:
        case VarType::Long:
        case VarType::Single:
        case VarType::Currency:
        case VarType::Decimal: return Variant(CDbl(cell));
        case VarType::String: return Variant(Val(cell.AsString()));
        default: refused = kRefusedRate; return Variant();
      }
    case DT_UID:
      switch (t) {
        case VarType::Long:
        case VarType::String: return cell;
        case VarType::Empty:
        case VarType::Null: return Variant();
        default: refused = kRefusedUid; return Variant();
      }
    case DT_Blob:
    case DT_LongBlob:
      if (t == VarType::String || IsByteArray(cell)) return cell;
      // This covers cells that were not written through WriteConverted, which stores an empty
      // String for Empty or Null. Such a written cell is text and is returned above as it is, not
      // as this single zero byte.
      if (IsEmptyOrNull(cell)) return Variant::Bytes({0});
      refused = kRefusedText;
      return Variant();
    default:
      return cell;
  }
}

// stored is assigned just before each return of true, so a refusal or a raised error leaves the
// caller's previous value in place.
bool WriteConverted(const Variant& value, int32_t type, Variant& stored, std::u16string_view& refused) {
  const VarType t = ScalarType(value);
  switch (type) {
    case DT_String:
    case DT_Date:
    case DT_Time:
      switch (t) {
        case VarType::String: stored = value; return true;
        case VarType::Empty:
        case VarType::Null: stored = Variant(String()); return true;
        case VarType::Long:
        case VarType::Single:
        case VarType::Double:
        case VarType::Currency:
        // The cell becomes a String, so a later read returns it unchanged: Long 5 written here
        // comes back with its leading blank.
        case VarType::Decimal: stored = Variant(Str(value)); return true;
        default: refused = kRefusedText; return false;
      }
    case DT_Number:
      switch (t) {
        case VarType::Currency: stored = value; return true;
        case VarType::Empty:
        case VarType::Null: stored = Variant(Currency()); return true;
        case VarType::Integer:
        case VarType::Long:
        case VarType::Single:
        case VarType::Double:
        case VarType::Decimal: stored = Variant(CCur(value)); return true;
        case VarType::String: stored = Variant(CCur(Variant(Val(value.AsString())))); return true;
        default: refused = kRefusedNumber; return false;
      }
    case DT_CurrencyRate:
      switch (t) {
        case VarType::Double: stored = value; return true;
        case VarType::Empty:
        case VarType::Null: stored = Variant(0.0); return true;
        case VarType::Integer:
        case VarType::Long:
        case VarType::Single:
        case VarType::Currency:
        case VarType::String:
        // Text goes straight to CDbl here, whereas reading a rate or writing a number takes it
        // through Val first.
        case VarType::Decimal: stored = Variant(CDbl(value)); return true;
        default: refused = kRefusedRate; return false;
      }
    case DT_UID:
      switch (t) {
        // A stored UID is thus Empty or a Long: text is converted by CLng, though a read also
        // passes a String cell through.
        case VarType::Empty: stored = Variant(); return true;
        case VarType::Integer:
        case VarType::Long:
        case VarType::String: stored = Variant(CLng(value)); return true;
        default: refused = kRefusedUid; return false;
      }
    case DT_Blob:
    case DT_LongBlob:
      if (t == VarType::String || IsByteArray(value)) {
        stored = value;
        return true;
      }
      if (IsEmptyOrNull(value)) {
        stored = Variant(String());
        return true;
      }
      refused = kRefusedText;
      return false;
    default:
      return false;
  }
}

}  // namespace dadaz::cursor_detail
