#include "dadaz/remote/wire_codec.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "dadaz/common/array.h"
#include "dadaz/remote/remote_errors.h"

namespace dadaz::remote {

namespace {

constexpr std::u16string_view kSource = u"DADAz.Remote";

String Num(int64_t n) {
  std::string s = std::to_string(n);
  return String(s.begin(), s.end());
}

[[noreturn]] void NotTransferable(std::u16string_view where, std::u16string_view why) {
  throw ErrorInfo(ErrRemoteNotTransferable, String(kSource),
                  String(where) + u" cannot cross the network: " + String(why));
}

void Encode(const Variant& v, wire::Value& out, std::u16string_view where, int depth) {
  if (v.IsArray()) {
    if (depth >= kMaxArrayNesting) {
      NotTransferable(where, u"arrays are nested deeper than " + Num(kMaxArrayNesting) + u" levels");
    }
    if (v.Type() == VarType::Byte) {
      const std::vector<uint8_t>& bytes = v.AsBytes();
      out.set_byte_array(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      return;
    }
    const Array& a = v.AsArray();
    wire::ArrayValue* wa = out.mutable_array();
    wa->add_upper_bounds(a.UBound(1));
    if (a.Dims() == 2) wa->add_upper_bounds(a.UBound(2));
    auto* elements = wa->mutable_elements();
    elements->Reserve(static_cast<int>(a.Count()));
    for (const Variant& e : a.Elements()) Encode(e, *elements->Add(), where, depth + 1);
    return;
  }
  switch (v.Type()) {
    case VarType::Empty: out.set_empty(true); return;
    case VarType::Null: out.set_null_value(true); return;
    case VarType::Integer: out.set_integer(v.AsInteger()); return;
    case VarType::Long: out.set_long_value(v.AsLong()); return;
    case VarType::Single: out.set_single_value(v.AsSingle()); return;
    case VarType::Double: out.set_double_value(v.AsDouble()); return;
    case VarType::Currency: out.set_currency(v.AsCurrency().Scaled()); return;
    case VarType::Date: out.set_date(v.AsDate().Serial()); return;
    case VarType::String: EncodeText(v.AsString(), *out.mutable_string_utf16()); return;
    case VarType::Error: out.set_error_code(v.AsError()); return;
    case VarType::Boolean: out.set_boolean(v.AsBoolean()); return;
    case VarType::Byte: out.set_byte_value(v.AsByte()); return;
    case VarType::Decimal: {
      const Decimal d = v.AsDecimal();
      wire::DecimalValue* wd = out.mutable_decimal();
      wd->set_lo(static_cast<uint64_t>(d.Mantissa()));
      wd->set_hi(static_cast<uint32_t>(d.Mantissa() >> 64));
      wd->set_scale(static_cast<uint32_t>(d.Scale()));
      wd->set_negative(d.Negative());
      return;
    }
    case VarType::Object:
      if (v.ObjectPointer() == nullptr) {
        out.set_nothing(true);
        return;
      }
      NotTransferable(where, u"it holds an object, and objects are not passed between machines");
    case VarType::Variant:
      break;
  }
  NotTransferable(where, u"its type has no wire form");
}

Variant Decode(const wire::Value& in, int depth) {
  switch (in.kind_case()) {
    case wire::Value::kEmpty: return Variant();
    case wire::Value::kNullValue: return Variant::Null();
    case wire::Value::kNothing: return Variant(ObjectRef());
    case wire::Value::kInteger: {
      const int32_t n = in.integer();
      if (n < std::numeric_limits<int16_t>::min() || n > std::numeric_limits<int16_t>::max()) {
        throw BadMessage(u"an Integer value " + Num(n) + u" lies outside -32768 to 32767");
      }
      return Variant(static_cast<int16_t>(n));
    }
    case wire::Value::kLongValue: return Variant(static_cast<int32_t>(in.long_value()));
    case wire::Value::kSingleValue: return Variant(in.single_value());
    case wire::Value::kDoubleValue: return Variant(in.double_value());
    case wire::Value::kCurrency: return Variant(Currency::FromScaled(in.currency()));
    case wire::Value::kDate: return Variant(Date::FromSerial(in.date()));
    case wire::Value::kStringUtf16: return Variant(DecodeText(in.string_utf16(), u"a String value"));
    case wire::Value::kErrorCode: return Variant::ErrorValue(in.error_code());
    case wire::Value::kBoolean: return Variant(in.boolean());
    case wire::Value::kByteValue: {
      const uint32_t n = in.byte_value();
      if (n > 255) throw BadMessage(u"a Byte value " + Num(n) + u" lies outside 0 to 255");
      return Variant(static_cast<uint8_t>(n));
    }
    case wire::Value::kDecimal: {
      const wire::DecimalValue& d = in.decimal();
      if (d.scale() > 28) throw BadMessage(u"a Decimal value has the scale " + Num(d.scale()) + u" (at most 28)");
      const unsigned __int128 mantissa = (static_cast<unsigned __int128>(d.hi()) << 64) | d.lo();
      return Variant(Decimal::FromParts(mantissa, static_cast<int>(d.scale()), d.negative()));
    }
    case wire::Value::kByteArray: {
      if (depth >= kMaxArrayNesting) {
        throw BadMessage(u"arrays are nested deeper than " + Num(kMaxArrayNesting) + u" levels");
      }
      const std::string& b = in.byte_array();
      return Variant::Bytes(std::vector<uint8_t>(b.begin(), b.end()));
    }
    case wire::Value::kArray: {
      if (depth >= kMaxArrayNesting) {
        throw BadMessage(u"arrays are nested deeper than " + Num(kMaxArrayNesting) + u" levels");
      }
      const wire::ArrayValue& wa = in.array();
      const int dims = wa.upper_bounds_size();
      if (dims != 1 && dims != 2) {
        throw BadMessage(u"an array has " + Num(dims) + u" dimensions (one or two are allowed)");
      }
      // The count is computed in 64 bits from bounds of at least -1, so it cannot overflow.
      int64_t count = 1;
      for (int k = 0; k < dims; ++k) {
        const int32_t ub = wa.upper_bounds(k);
        if (ub < -1) throw BadMessage(u"an array has the upper bound " + Num(ub) + u" (at least -1)");
        count *= static_cast<int64_t>(ub) + 1;
      }
      if (count != wa.elements_size()) {
        throw BadMessage(u"an array's bounds call for " + Num(count) + u" elements but it carries " +
                         Num(wa.elements_size()));
      }
      Array a = dims == 1 ? Array::Vector(wa.upper_bounds(0)) : Array::Matrix(wa.upper_bounds(0), wa.upper_bounds(1));
      std::span<Variant> slots = a.Elements();
      for (size_t i = 0; i < slots.size(); ++i) slots[i] = Decode(wa.elements(static_cast<int>(i)), depth + 1);
      return Variant(std::move(a));
    }
    case wire::Value::KIND_NOT_SET:
      break;
  }
  throw BadMessage(u"a value has no type tag, or one this version does not know");
}

}  // namespace

ErrorInfo BadMessage(std::u16string_view description) {
  return ErrorInfo(ErrRemoteBadMessage, String(kSource), u"malformed message refused: " + String(description));
}

void EncodeText(std::u16string_view text, std::string& out) {
  out.resize(text.size() * 2);
  if constexpr (std::endian::native == std::endian::little) {
    if (!text.empty()) std::memcpy(out.data(), text.data(), text.size() * 2);
  } else {
    for (size_t i = 0; i < text.size(); ++i) {
      out[2 * i] = static_cast<char>(text[i] & 0xFF);
      out[2 * i + 1] = static_cast<char>(text[i] >> 8);
    }
  }
}

std::string EncodeText(std::u16string_view text) {
  std::string out;
  EncodeText(text, out);
  return out;
}

String DecodeText(const std::string& bytes, std::u16string_view what) {
  if (bytes.size() % 2 != 0) throw BadMessage(String(what) + u" has an odd number of bytes");
  String text(bytes.size() / 2, u'\0');
  if constexpr (std::endian::native == std::endian::little) {
    if (!bytes.empty()) std::memcpy(text.data(), bytes.data(), bytes.size());
  } else {
    for (size_t i = 0; i < text.size(); ++i) {
      text[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                      (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
    }
  }
  return text;
}

String DecodeName(const std::string& bytes, std::u16string_view what) {
  if (bytes.empty()) throw BadMessage(String(what) + u" is empty");
  if (bytes.size() > kMaxNameUnits * 2) {
    throw BadMessage(String(what) + u" is longer than " + Num(kMaxNameUnits) + u" characters");
  }
  return DecodeText(bytes, what);
}

void EncodeValue(const Variant& value, wire::Value& out, std::u16string_view where) {
  Encode(value, out, where, 0);
}

Variant DecodeValue(const wire::Value& in) { return Decode(in, 0); }

void EncodeFault(const ErrorInfo& error, wire::Fault& out) {
  out.set_number(error.Number());
  EncodeText(error.Source(), *out.mutable_source_utf16());
  EncodeText(error.Description(), *out.mutable_description_utf16());
  out.set_line(error.Line());
}

ErrorInfo DecodeFault(const wire::Fault& in) {
  return ErrorInfo(in.number(), DecodeText(in.source_utf16(), u"an error's source"),
                   DecodeText(in.description_utf16(), u"an error's description"), in.line());
}

}  // namespace dadaz::remote
