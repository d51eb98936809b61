#include "dadaz/remote/wire_codec.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <google/protobuf/unknown_field_set.h>

#include "dadaz/common/array.h"
#include "dadaz/common/integer_text.h"
#include "dadaz/remote/remote_errors.h"

namespace dadaz::remote {

namespace {

constexpr std::u16string_view kSource = u"DADAz.Remote";

using detail::IntegerText;

// where names the value as a caller sees it, so the text reads like "argument 2 of Work cannot
// cross the network: ...".
[[noreturn]] void NotTransferable(std::u16string_view where, std::u16string_view why) {
  throw ErrorInfo(ErrRemoteNotTransferable, String(kSource),
                  String(where) + u" cannot cross the network: " + String(why));
}

[[noreturn]] void TooDeep() {
  throw BadMessage(u"arrays are nested deeper than " + IntegerText(kMaxArrayNesting) + u" levels");
}

// The kind bytes of packed cells: the field numbers of Value's members.
enum Kind : uint8_t {
  // Because these are field numbers, Unpacker can compare a nested Value's kind_case() directly
  // with the kind byte. Renumbering a member of Value changes the packed form too.
  kEmpty = wire::Value::kEmptyFieldNumber,
  kNull = wire::Value::kNullValueFieldNumber,
  kInteger = wire::Value::kIntegerFieldNumber,
  kLong = wire::Value::kLongValueFieldNumber,
  kSingle = wire::Value::kSingleValueFieldNumber,
  kDouble = wire::Value::kDoubleValueFieldNumber,
  kCurrency = wire::Value::kCurrencyFieldNumber,
  kDate = wire::Value::kDateFieldNumber,
  kString = wire::Value::kStringUtf16FieldNumber,
  kError = wire::Value::kErrorCodeFieldNumber,
  kBoolean = wire::Value::kBooleanFieldNumber,
  kDecimal = wire::Value::kDecimalFieldNumber,
  kByte = wire::Value::kByteValueFieldNumber,
  kByteArray = wire::Value::kByteArrayFieldNumber,
  kNothing = wire::Value::kNothingFieldNumber,
  kArray = wire::Value::kPackedArrayFieldNumber,
};

constexpr size_t kCellBytes = DecodeBudget::kCellBytes;
constexpr size_t kStoreBytes = DecodeBudget::kStoreBytes;

// The field numbers that held the retired per-element forms.
constexpr int kRetiredArrayField = 15;
constexpr int kRetiredArgsField = 4;

// Refuses a value message that carries a field this version does not know: a value must mean
// exactly one thing to every reader, so none is read past. The retired per-element array form is
// named as such, so that a writer of the old form learns what to change.
template <class Message>
void RefuseUnknownFields(const Message& m, std::u16string_view what) {
  const google::protobuf::UnknownFieldSet& unknown = m.GetReflection()->GetUnknownFields(m);
  if (unknown.empty()) return;
  if constexpr (std::is_same_v<Message, wire::Value>) {
    for (int i = 0; i < unknown.field_count(); ++i) {
      if (unknown.field(i).number() == kRetiredArrayField) {
        throw BadMessage(
            u"the per-element array form (Value field 15) is retired; arrays travel as packed_array "
            u"(field 17)");
      }
    }
  }
  throw BadMessage(String(what) + u" carries field " + IntegerText(unknown.field(0).number()) +
                   u", which this version does not know");
}

// UTF-16 travels low byte first on every platform: u"A" (0x0041) becomes 41 00. Text is added
// after what out already holds, unlike EncodeText, which replaces it.
void AppendText(std::u16string_view text, std::string& out) {
  if constexpr (std::endian::native == std::endian::little) {
    out.append(reinterpret_cast<const char*>(text.data()), text.size() * 2);
  } else {
    const size_t at = out.size();
    out.resize(at + text.size() * 2);
    for (size_t i = 0; i < text.size(); ++i) {
      out[at + 2 * i] = static_cast<char>(text[i] & 0xFF);
      out[at + 2 * i + 1] = static_cast<char>(text[i] >> 8);
    }
  }
}

String TextAt(const char* bytes, size_t units) {
  String text(units, u'\0');
  if constexpr (std::endian::native == std::endian::little) {
    if (units != 0) std::memcpy(text.data(), bytes, units * 2);
  } else {
    for (size_t i = 0; i < units; ++i) {
      text[i] =
          static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
    }
  }
  return text;
}

void Encode(const Variant& v, wire::Value& out, std::u16string_view where, int depth, uint32_t forms);

// Messages that the encoder and the decoder of this thread reuse for nested arrays, one per
// nesting depth: a cleared message keeps the capacity of its buffers, so a thread that moves
// blocks of the same shape again and again allocates (and faults in) their memory once, not per
// call. A message that grew beyond kKeepBytes is dropped after use, so an idle thread holds
// little. Measuring what a message holds walks every value in it by reflection, which costs more
// than a small value's own coding, so it is measured after a use whose bytes on the wire are
// beyond kKeepBytes / kMeasureAbove, and after every kCheckEvery-th use of its depth, which
// catches what a run of small values of changing shapes leaves behind.
class NestedScratch {
 public:
  static constexpr size_t kKeepBytes = size_t{2} << 20;
  // A value takes up to about this many times its bytes on the wire in memory.
  static constexpr size_t kMeasureAbove = 32;
  static constexpr uint32_t kCheckEvery = 64;

  explicit NestedScratch(int depth) : m_Slot(Slots()[static_cast<size_t>(depth)]) {
    if (!m_Slot.message) m_Slot.message = std::make_unique<wire::Value>();
  }
  ~NestedScratch() {
    const size_t wireBytes = std::max(m_WireBytes, static_cast<size_t>(std::max(0, m_Slot.message->GetCachedSize())));
    const bool measure = ++m_Slot.uses % kCheckEvery == 0 || wireBytes > kKeepBytes / kMeasureAbove;
    if (measure && m_Slot.message->SpaceUsedLong() > kKeepBytes) {
      m_Slot.message.reset();
    } else {
      m_Slot.message->Clear();
    }
  }
  NestedScratch(const NestedScratch&) = delete;
  NestedScratch& operator=(const NestedScratch&) = delete;

  wire::Value& Get() { return *m_Slot.message; }
  // The bytes the message was read from (a message that was written knows its own).
  void ReadFrom(size_t wireBytes) { m_WireBytes = wireBytes; }

 private:
  struct Slot {
    std::unique_ptr<wire::Value> message;
    uint32_t uses = 0;
  };
  static std::array<Slot, kMaxArrayNesting + 1>& Slots() {
    thread_local std::array<Slot, kMaxArrayNesting + 1> slots;
    return slots;
  }
  Slot& m_Slot;
  size_t m_WireBytes = 0;
};

// The bytes of n as a varint.
size_t VarintBytes(uint64_t n) { return static_cast<size_t>(std::bit_width(n | 1) + 6) / 7; }

// Writes text one byte per unit at to; false when a unit is 0x100 or more (to then holds garbage).
bool PutLatin1(std::u16string_view text, char* to) {
  char16_t all = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    all |= text[i];
    to[i] = static_cast<char>(text[i]);
  }
  return all < 0x100;
}

// Widens the first units bytes of latin1, one byte per unit, into UTF-16 wire bytes.
void WidenLatin1(const std::string& latin1, size_t units, std::string& out) {
  const size_t at = out.size();
  out.resize(at + 2 * units);
  for (size_t i = 0; i < units; ++i) {
    out[at + 2 * i] = latin1[i];
    out[at + 2 * i + 1] = '\0';
  }
}

// Writes the cells of one array into a PackedArray, in order. The streams are sized by a first
// pass over the cells, so each grows once and is never copied while it fills. Toward a peer that
// reads the compact forms, the texts go one byte per unit where every unit allows it, and Finish
// replaces the kind bytes of a two-dimensional array by a kind pattern where that is smaller.
class Packer {
 public:
  Packer(wire::PackedArray& out, std::u16string_view where, int depth, uint32_t forms)
      : m_Out(out),
        m_Kinds(*out.mutable_kinds()),
        m_Integers(*out.mutable_integers()),
        m_Doubles(*out.mutable_doubles()),
        m_Singles(*out.mutable_singles()),
        m_TextUnits(*out.mutable_text_units()),
        m_Where(where),
        m_Depth(depth),
        m_Forms(forms) {}

  // Once, with every cell of the array, before the first Add.
  void Reserve(std::span<const Variant> cells) {
    size_t integers = 0, doubles = 0, singles = 0, texts = 0, units = 0;
    m_Charge = kStoreBytes + cells.size() * kCellBytes;
    for (const Variant& v : cells) {
      if (v.IsArray()) {
        if (v.Type() == VarType::Byte) m_Charge += kStoreBytes + v.AsBytes().size();
        continue;
      }
      switch (v.Type()) {
        case VarType::Integer:
        case VarType::Long:
        case VarType::Currency:
        case VarType::Error:
        case VarType::Boolean:
        case VarType::Byte: ++integers; break;
        case VarType::Double:
        case VarType::Date: ++doubles; break;
        case VarType::Single: ++singles; break;
        case VarType::String: {
          const String& text = v.AsString();
          ++texts;
          units += text.size();
          if (!text.empty()) m_Charge += kStoreBytes + 2 * text.size();
          break;
        }
        case VarType::Decimal: m_Charge += kStoreBytes; break;
        case VarType::Empty:
        case VarType::Null:
        case VarType::Object:
        case VarType::Variant: break;
      }
    }
    m_Kinds.reserve(m_Kinds.size() + cells.size());
    m_Integers.Reserve(Capacity(m_Integers.size() + integers));
    m_Doubles.Reserve(Capacity(m_Doubles.size() + doubles));
    m_Singles.Reserve(Capacity(m_Singles.size() + singles));
    m_TextUnits.Reserve(Capacity(m_TextUnits.size() + texts));
    // One byte per unit, written in place at its final size, until a text needs more (Add then
    // widens what was written and goes on in UTF-16).
    m_Latin1 = (m_Forms & kCompactArrays) != 0 && units != 0;
    m_Units = units;
    if (m_Latin1) {
      std::string& latin1 = *m_Out.mutable_texts_latin1();
      latin1.resize(units);
      m_Latin1Data = latin1.data();
    } else {
      m_Out.mutable_texts_utf16()->reserve(m_Out.texts_utf16().size() + units * 2);
    }
  }

  // What a failure names from now on.
  void SetWhere(std::u16string_view where) { m_Where = where; }

  void Add(const Variant& v) {
    if (v.IsArray()) return AddNested(v, v.Type() == VarType::Byte ? kByteArray : kArray);
    switch (v.Type()) {
      case VarType::Empty: return Put(kEmpty);
      case VarType::Null: return Put(kNull);
      case VarType::Integer: return Integer(kInteger, v.AsInteger());
      case VarType::Long: return Integer(kLong, v.AsLong());
      case VarType::Currency: return Integer(kCurrency, v.AsCurrency().Scaled());
      case VarType::Error: return Integer(kError, v.AsError());
      case VarType::Boolean: return Integer(kBoolean, v.AsBoolean() ? 1 : 0);
      case VarType::Byte: return Integer(kByte, v.AsByte());
      case VarType::Single:
        Put(kSingle);
        m_Singles.Add(v.AsSingle());
        return;
      case VarType::Double:
        Put(kDouble);
        m_Doubles.Add(v.AsDouble());
        return;
      case VarType::Date:
        Put(kDate);
        m_Doubles.Add(v.AsDate().Serial());
        return;
      case VarType::String: {
        const String& text = v.AsString();
        if (text.size() > std::numeric_limits<uint32_t>::max() / 2) NotTransferable(m_Where, u"a String is too long");
        Put(kString);
        m_TextUnits.Add(static_cast<uint32_t>(text.size()));
        if (m_Latin1) {
          if (PutLatin1(text, m_Latin1Data + m_Latin1At)) {
            m_Latin1At += text.size();
            return;
          }
          WidenTexts();
        }
        AppendText(text, *m_Out.mutable_texts_utf16());
        return;
      }
      case VarType::Decimal: return AddNested(v, kDecimal);
      case VarType::Object:
        if (v.ObjectPointer() == nullptr) return Put(kNothing);
        NotTransferable(m_Where, u"it holds an object, and objects are not passed between machines");
      case VarType::Variant: break;
    }
    NotTransferable(m_Where, u"its type has no wire form");
  }

  // After the last Add of a two-dimensional array of width indices in its first dimension: the
  // kind bytes give way to one kind per index (the most frequent one of that index) and the cells
  // that differ, when the peer reads that form, it is smaller, and the array's charges stay
  // within kWriterChargeRatio times its bytes (an Empty cell of the pattern takes no byte at all,
  // so a sparse matrix keeps its kind bytes and no reader ever refuses what this writer sends).
  void Finish(size_t width) {
    const size_t n = m_Kinds.size();
    if ((m_Forms & kCompactArrays) == 0 || width == 0 || n < 2 * width) return;
    // The majority kind of each index over the first rows (the rest rarely differ from them).
    const size_t rows = n / width;
    const size_t voting = std::min<size_t>(rows, 64);
    std::string pattern(width, '\0');
    std::vector<uint32_t> votes(width, 0);
    for (size_t i = 0, c = 0; i < voting * width; ++i) {
      const char kind = m_Kinds[i];
      if (votes[c] == 0) {
        pattern[c] = kind;
        votes[c] = 1;
      } else if (pattern[c] == kind) {
        ++votes[c];
      } else {
        --votes[c];
      }
      if (++c == width) c = 0;
    }
    google::protobuf::RepeatedField<uint32_t>& steps = *m_Out.mutable_exception_steps();
    std::string& kinds = *m_Out.mutable_exception_kinds();
    size_t bytes = width, last = 0;
    for (size_t row = 0; row < rows && bytes < n; ++row) {
      const char* at = m_Kinds.data() + row * width;
      if (std::memcmp(at, pattern.data(), width) == 0) continue;  // most rows: all as the pattern
      for (size_t c = 0; c < width; ++c) {
        if (at[c] == pattern[c]) continue;
        const size_t i = row * width + c;
        const size_t step = i - last;
        bytes += VarintBytes(step) + 1;
        if (bytes >= n) break;
        steps.Add(static_cast<uint32_t>(step));
        kinds.push_back(at[c]);
        last = i;
      }
    }
    // WireBytes counts each stream entry as one byte at least: a lower bound of the array's bytes.
    const size_t compactBytes = WireBytes(m_Out) - m_NestedArrayBytes - n + width;
    if (bytes >= n || m_Charge > static_cast<size_t>(kWriterChargeRatio) * compactBytes) {
      m_Out.clear_exception_steps();
      m_Out.clear_exception_kinds();
      return;
    }
    m_Out.set_kind_pattern(std::move(pattern));
    m_Out.clear_kinds();
  }

 private:
  // From now on every text of the array travels in UTF-16, those written before too.
  void WidenTexts() {
    std::string& wide = *m_Out.mutable_texts_utf16();
    wide.reserve(2 * m_Units);
    WidenLatin1(m_Out.texts_latin1(), m_Latin1At, wide);
    m_Out.clear_texts_latin1();
    m_Latin1 = false;
  }
  static int Capacity(size_t n) {
    return static_cast<int>(std::min(n, static_cast<size_t>(std::numeric_limits<int>::max())));
  }
  void Put(uint8_t kind) { m_Kinds.push_back(static_cast<char>(kind)); }
  void Integer(uint8_t kind, int64_t n) {
    Put(kind);
    m_Integers.Add(n);
  }
  void AddNested(const Variant& v, uint8_t kind) {
    NestedScratch scratch(m_Depth);
    wire::Value& nested = scratch.Get();
    Encode(v, nested, m_Where, m_Depth, m_Forms);
    const size_t length = nested.ByteSizeLong();
    if (length > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
      NotTransferable(m_Where, u"an array inside it is larger than a message can hold");
    }
    // Written in place at its final size: a large nested array is copied once, never regrown.
    std::string& blob = *m_Out.mutable_nested();
    const size_t before = blob.size();
    blob.resize(before + length);
    nested.SerializeWithCachedSizesToArray(reinterpret_cast<uint8_t*>(blob.data() + before));
    Put(kind);
    m_Out.add_nested_lengths(static_cast<uint32_t>(length));
    // A nested array answers for its own charges with its own bytes.
    if (kind == kArray) m_NestedArrayBytes += length;
  }

  wire::PackedArray& m_Out;
  std::string& m_Kinds;
  google::protobuf::RepeatedField<int64_t>& m_Integers;
  google::protobuf::RepeatedField<double>& m_Doubles;
  google::protobuf::RepeatedField<float>& m_Singles;
  google::protobuf::RepeatedField<uint32_t>& m_TextUnits;
  std::u16string_view m_Where;
  int m_Depth;  // of the cells: the number of arrays around them
  uint32_t m_Forms;
  bool m_Latin1 = false;          // the texts go one byte per unit (so far)
  size_t m_Units = 0;             // of all texts of the array
  size_t m_Latin1At = 0;          // the one-byte units written
  char* m_Latin1Data = nullptr;   // of texts_latin1, sized for every unit of the array
  size_t m_Charge = 0;            // what a reader charges for this array, nested arrays aside
  size_t m_NestedArrayBytes = 0;  // of the arrays nested in it
};

void EncodeArray(const Array& a, wire::PackedArray& out, std::u16string_view where, int depth, uint32_t forms) {
  out.add_upper_bounds(a.UBound(1));
  if (a.Dims() == 2) out.add_upper_bounds(a.UBound(2));
  Packer packer(out, where, depth + 1, forms);
  packer.Reserve(a.Elements());
  for (const Variant& e : a.Elements()) packer.Add(e);
  if (a.Dims() == 2) packer.Finish(static_cast<size_t>(a.UBound(1)) + 1);
}

void Encode(const Variant& v, wire::Value& out, std::u16string_view where, int depth, uint32_t forms) {
  if (v.IsArray()) {
    if (depth >= kMaxArrayNesting) {
      NotTransferable(where, u"arrays are nested deeper than " + IntegerText(kMaxArrayNesting) + u" levels");
    }
    if (v.Type() == VarType::Byte) {
      const std::vector<uint8_t>& bytes = v.AsBytes();
      out.set_byte_array(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      return;
    }
    EncodeArray(v.AsArray(), *out.mutable_packed_array(), where, depth, forms);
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
    case VarType::Variant: break;
  }
  NotTransferable(where, u"its type has no wire form");
}

Variant Decode(const wire::Value& in, int depth, DecodeBudget& budget);

Variant DecimalOf(const wire::DecimalValue& d) {
  RefuseUnknownFields(d, u"a Decimal value");
  if (d.scale() > 28) throw BadMessage(u"a Decimal value has the scale " + IntegerText(d.scale()) + u" (at most 28)");
  const unsigned __int128 mantissa = (static_cast<unsigned __int128>(d.hi()) << 64) | d.lo();
  return Variant(Decimal::FromParts(mantissa, static_cast<int>(d.scale()), d.negative()));
}

Variant IntegerOf(int64_t n) {
  if (n < std::numeric_limits<int16_t>::min() || n > std::numeric_limits<int16_t>::max()) {
    throw BadMessage(u"an Integer value " + IntegerText(n) + u" lies outside -32768 to 32767");
  }
  return Variant(static_cast<int16_t>(n));
}

Variant ByteOf(int64_t n) {
  if (n < 0 || n > 255) throw BadMessage(u"a Byte value " + IntegerText(n) + u" lies outside 0 to 255");
  return Variant(static_cast<uint8_t>(n));
}

int32_t Int32Of(int64_t n, std::u16string_view what) {
  if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max()) {
    throw BadMessage(String(what) + u" " + IntegerText(n) + u" does not fit in 32 bits");
  }
  return static_cast<int32_t>(n);
}

Variant BytesOf(const std::string& b, DecodeBudget& budget) {
  budget.Take(b.size() + kStoreBytes);
  return Variant::Bytes(std::vector<uint8_t>(b.begin(), b.end()));
}

// Reads the cells of one PackedArray, in order, each from the next entry of its stream.
class Unpacker {
 public:
  Unpacker(const wire::PackedArray& in, int depth, DecodeBudget& budget)
      : m_In(in),
        m_Depth(depth),
        m_Budget(budget),
        m_Latin1(!in.texts_latin1().empty()),
        m_Texts(m_Latin1 ? in.texts_latin1() : in.texts_utf16()) {}

  // DecodeArray checked the kind forms against the bounds before.
  void Fill(std::span<Variant> cells) {
    const size_t width = m_In.upper_bounds_size() == 2 ? static_cast<size_t>(m_In.upper_bounds(0)) + 1 : 1;
    const bool hinted = static_cast<size_t>(m_In.text_units_size()) >= ColumnHints::kMinTexts;
    if (hinted) TakeHints(width);
    if (m_In.kind_pattern().empty()) {
      const std::string& kinds = m_In.kinds();
      for (size_t i = 0, c = 0; i < cells.size(); ++i) {
        Cell(static_cast<uint8_t>(kinds[i]), cells[i], c);
        if (++c == width) c = 0;
      }
    } else {
      FillFromPattern(cells);
    }
    if (m_Integer != m_In.integers_size() || m_Double != m_In.doubles_size() || m_Single != m_In.singles_size() ||
        m_Text != m_In.text_units_size() || m_TextAt != m_Texts.size() || m_Nested != m_In.nested_lengths_size() ||
        m_NestedAt != m_In.nested().size()) {
      throw BadMessage(u"an array carries more payload than its cells use");
    }
    if (hinted) LeaveHints(width);
  }

 private:
  // column: the index of the cell in the first dimension (0 for a vector), whose texts share
  // stores only while they repeat.
  void Cell(uint8_t kind, Variant& cell, size_t column) {
    if (kind == kString) {
      Text(cell, column);
    } else if (kind != kEmpty) {
      cell = Next(kind);
    }
  }

  // The kind of cell i is the pattern's for its first index, unless i is the next exception.
  void FillFromPattern(std::span<Variant> cells) {
    const std::string& pattern = m_In.kind_pattern();
    const google::protobuf::RepeatedField<uint32_t>& steps = m_In.exception_steps();
    const std::string& exceptions = m_In.exception_kinds();
    constexpr size_t kNone = std::numeric_limits<size_t>::max();
    const int count = steps.size();
    int e = 0;
    size_t next = count == 0 ? kNone : steps[0];
    const size_t width = pattern.size();
    for (size_t i = 0, c = 0; i < cells.size(); ++i) {
      uint8_t kind = static_cast<uint8_t>(pattern[c]);
      if (i == next) {
        kind = static_cast<uint8_t>(exceptions[static_cast<size_t>(e)]);
        next = ++e < count ? next + steps[e] : kNone;
      }
      Cell(kind, cells[i], c);
      if (++c == width) c = 0;
    }
  }

  [[noreturn]] static void Short(std::u16string_view stream) {
    throw BadMessage(u"an array's cells call for more " + String(stream) + u" than it carries");
  }
  int64_t Integer() {
    if (m_Integer >= m_In.integers_size()) Short(u"integers");
    return m_In.integers(m_Integer++);
  }
  double Double() {
    if (m_Double >= m_In.doubles_size()) Short(u"doubles");
    return m_In.doubles(m_Double++);
  }

  // A cell of any kind but String (Text) and Empty.
  Variant Next(uint8_t kind) {
    switch (kind) {
      case kNull: return Variant::Null();
      case kNothing: return Variant(ObjectRef());
      case kInteger: return IntegerOf(Integer());
      case kLong: return Variant(Int32Of(Integer(), u"a Long value"));
      case kCurrency: return Variant(Currency::FromScaled(Integer()));
      case kError: return Variant::ErrorValue(Int32Of(Integer(), u"an Error value"));
      case kByte: return ByteOf(Integer());
      case kBoolean: {
        const int64_t n = Integer();
        if (n != 0 && n != 1) throw BadMessage(u"a Boolean value " + IntegerText(n) + u" is neither 0 nor 1");
        return Variant(n == 1);
      }
      case kSingle:
        if (m_Single >= m_In.singles_size()) Short(u"singles");
        return Variant(m_In.singles(m_Single++));
      case kDouble: return Variant(Double());
      case kDate: return Variant(Date::FromSerial(Double()));
      case kDecimal:
      case kByteArray:
      case kArray: {
        if (m_Nested >= m_In.nested_lengths_size()) Short(u"nested values");
        const size_t length = m_In.nested_lengths(m_Nested++);
        const std::string& nested = m_In.nested();
        if (length > nested.size() - m_NestedAt) Short(u"nested bytes");
        NestedScratch scratch(m_Depth);
        scratch.ReadFrom(length);
        wire::Value& value = scratch.Get();
        if (!value.ParseFromArray(nested.data() + m_NestedAt, static_cast<int>(length))) {
          throw BadMessage(u"a value inside an array cannot be read");
        }
        m_NestedAt += length;
        RefuseUnknownFields(value, u"a value");
        if (static_cast<uint8_t>(value.kind_case()) != kind) {
          throw BadMessage(u"a value inside an array is not of the type its kind byte names");
        }
        return Decode(value, m_Depth, m_Budget);
      }
      default: break;
    }
    throw BadMessage(u"an array cell has the kind " + IntegerText(kind) + u", which this version does not know");
  }

  // The next String cell. A text equal to one decoded before in this array shares its store
  // (copy-on-write, so every cell still behaves as a value of its own): columns of codes, states
  // and names that repeat cost one allocation per distinct text, not one per cell. A column whose
  // first texts hardly repeat (a name or a note per row) stops being looked up, so that texts
  // which never repeat cost no hashing and no table.
  // cell: where the text goes, which stays in place while the array is filled (a later text
  // equal to it is a copy of that cell).
  void Text(Variant& cell, size_t column) {
    if (m_Text >= m_In.text_units_size()) Short(u"texts");
    const size_t units = m_In.text_units(m_Text++);
    const size_t unitBytes = m_Latin1 ? 1 : 2;
    if (units > (m_Texts.size() - m_TextAt) / unitBytes) Short(u"text bytes");
    const char* bytes = m_Texts.data() + m_TextAt;
    m_TextAt += units * unitBytes;
    if (units == 0) {
      if (m_EmptyText.IsEmpty()) m_EmptyText = Variant(String());
      cell = m_EmptyText;
      return;
    }
    // Charged whether or not it shares a store below, so that the charge follows from the message.
    m_Budget.Take(units * 2 + kStoreBytes);
    ColumnSharing& sharing = m_Sharing[column % kSharingColumns];
    if (!sharing.Shares()) {
      cell = Variant(m_Latin1 ? Latin1At(bytes, units) : TextAt(bytes, units));
      return;
    }
    const size_t length = units * unitBytes;
    const size_t hash = std::hash<std::string_view>{}(std::string_view(bytes, length));
    if (const Variant* seen = m_Seen.Find(bytes, length, hash)) {
      sharing.Count(true);
      // Every store the table points at was made by this decoder, and no other thread reaches
      // the array before it is returned.
      cell = detail::CopyUnpublished(*seen);
      return;
    }
    sharing.Count(false);
    cell = Variant(m_Latin1 ? Latin1At(bytes, units) : TextAt(bytes, units));
    m_Seen.Keep(cell, bytes, length, hash, static_cast<size_t>(m_In.text_units_size()));
  }

  static String Latin1At(const char* bytes, size_t units) {
    // Each byte is the code unit of the same value; built in one pass, without zeroing first.
    const auto* first = reinterpret_cast<const unsigned char*>(bytes);
    return String(first, first + units);
  }

  // Whether the texts of one column are worth looking up: once a sample of them were looked up,
  // a column that found fewer than one in kMinHitShare of its texts among the texts before stops
  // looking. The full sample is long enough to see a column of a thousand distinct texts repeat;
  // a column whose texts hardly repeated in the last array of its shape gets the short one.
  // Sharing only saves stores, so the decoded values are the same either way.
  class ColumnSharing {
   public:
    static constexpr uint64_t kSample = 2048;
    static constexpr uint64_t kShortSample = 64;
    static constexpr uint64_t kMinHitShare = 16;

    void SampleShort() { m_Sample = kShortSample; }
    bool Shares() const { return m_Looked < m_Sample || m_Hits * kMinHitShare >= m_Looked; }
    void Count(bool hit) {
      ++m_Looked;
      m_Hits += hit ? 1 : 0;
    }
    // Whether this column's texts were looked up and hardly repeated.
    bool Rare() const { return m_Looked >= kShortSample && m_Hits * kMinHitShare < m_Looked; }

   private:
    uint64_t m_Sample = kSample;
    uint64_t m_Looked = 0;
    uint64_t m_Hits = 0;
  };
  // Columns beyond this many share the counts of an earlier one (index modulo), which keeps the
  // state of a very wide array small.
  static constexpr size_t kSharingColumns = 32;

  // What the last array of many texts taught this thread about the text columns of its width: a
  // paging client decodes block after block of the same columns, and a column whose texts hardly
  // repeated in one block is sampled only briefly in the next. Every kRecheck-th array of the
  // width samples every column fully again, so that a column which starts repeating is found.
  struct ColumnHints {
    static constexpr size_t kMinTexts = 256;  // smaller arrays neither follow nor leave hints
    static constexpr uint32_t kRecheck = 8;
    size_t width = 0;     // 0: no hints yet
    uint32_t rare = 0;    // bit c: the texts of column c hardly repeated
    uint32_t arrays = 0;  // arrays of this width since the hints were left
  };
  static ColumnHints& Hints() {
    thread_local ColumnHints hints;
    return hints;
  }
  void TakeHints(size_t width) {
    ColumnHints& hints = Hints();
    if (hints.width != width || ++hints.arrays % ColumnHints::kRecheck == 0) return;
    for (size_t c = 0; c < kSharingColumns; ++c) {
      if (hints.rare & (uint32_t{1} << c)) m_Sharing[c].SampleShort();
    }
  }
  void LeaveHints(size_t width) {
    ColumnHints& hints = Hints();
    if (hints.width != width) hints = ColumnHints{.width = width};
    hints.rare = 0;
    for (size_t c = 0; c < kSharingColumns; ++c) {
      if (m_Sharing[c].Rare()) hints.rare |= uint32_t{1} << c;
    }
  }

  // The texts decoded so far, found by their wire bytes through an open-addressing table sized
  // for the array's texts. At most kMaxKept are kept, so texts that never repeat cost a look-up
  // each and bounded memory.
  class SeenTexts {
   public:
    static constexpr size_t kMaxKept = 4096;

    // bytes: the wire bytes of a text of the array (all of them in one form), which the message
    // holds for as long as the decoder runs; text: the cell that holds it, which stays in place
    // while the array is filled (so the table holds no reference of its own).
    const Variant* Find(const char* bytes, size_t length, size_t hash) const {
      if (m_Slots.empty()) return nullptr;
      for (size_t i = hash & m_Mask;; i = (i + 1) & m_Mask) {
        const uint32_t at = m_Slots[i];
        if (at == 0) return nullptr;
        const Entry& e = m_Kept[at - 1];
        if (e.hash == hash && e.length == length && std::memcmp(e.bytes, bytes, length) == 0) return e.text;
      }
    }
    // texts: the number of texts of the array, which sizes the table.
    void Keep(const Variant& text, const char* bytes, size_t length, size_t hash, size_t texts) {
      if (m_Kept.size() >= kMaxKept) return;
      if (m_Slots.empty()) {
        size_t slots = 16;
        while (slots < 2 * std::min(texts, kMaxKept)) slots *= 2;
        m_Slots.assign(slots, 0);
        m_Mask = slots - 1;
      }
      size_t i = hash & m_Mask;
      while (m_Slots[i] != 0) i = (i + 1) & m_Mask;
      m_Kept.push_back({&text, bytes, length, hash});
      m_Slots[i] = static_cast<uint32_t>(m_Kept.size());
    }

   private:
    struct Entry {
      const Variant* text;
      const char* bytes;
      size_t length;
      size_t hash;
    };
    std::vector<uint32_t> m_Slots;  // 1 + index into m_Kept, 0 for a free slot
    std::vector<Entry> m_Kept;
    size_t m_Mask = 0;
  };

  const wire::PackedArray& m_In;
  int m_Depth;  // of the cells
  DecodeBudget& m_Budget;
  SeenTexts m_Seen;
  ColumnSharing m_Sharing[kSharingColumns];
  Variant m_EmptyText;  // the one store of the array's empty texts
  bool m_Latin1;        // the texts travel one byte per unit
  const std::string& m_Texts;
  int m_Integer = 0, m_Double = 0, m_Single = 0, m_Text = 0, m_Nested = 0;
  size_t m_TextAt = 0, m_NestedAt = 0;
};

// Refuses an array whose kinds do not say exactly one kind for each of its count cells, or which
// carries its texts in both forms.
void CheckForms(const wire::PackedArray& in, int64_t count) {
  if (!in.texts_utf16().empty() && !in.texts_latin1().empty()) {
    throw BadMessage(u"an array carries its texts both as UTF-16 and one byte per unit");
  }
  const std::string& pattern = in.kind_pattern();
  const int exceptions = in.exception_steps_size();
  if (pattern.empty()) {
    if (exceptions != 0 || !in.exception_kinds().empty()) {
      throw BadMessage(u"an array carries exceptions to a kind pattern but no kind pattern");
    }
    if (static_cast<size_t>(count) != in.kinds().size()) {
      throw BadMessage(u"an array's bounds call for " + IntegerText(count) + u" elements but it carries " +
                       IntegerText(static_cast<int64_t>(in.kinds().size())));
    }
    return;
  }
  if (!in.kinds().empty()) throw BadMessage(u"an array carries both kind bytes and a kind pattern");
  if (in.upper_bounds_size() != 2) throw BadMessage(u"a kind pattern in an array of one dimension");
  const int64_t width = static_cast<int64_t>(in.upper_bounds(0)) + 1;
  if (static_cast<int64_t>(pattern.size()) != width) {
    throw BadMessage(u"an array's kind pattern has " + IntegerText(static_cast<int64_t>(pattern.size())) +
                     u" kinds for the " + IntegerText(width) + u" indices of its first dimension");
  }
  if (static_cast<size_t>(exceptions) != in.exception_kinds().size()) {
    throw BadMessage(u"an array has " + IntegerText(exceptions) + u" exception steps but " +
                     IntegerText(static_cast<int64_t>(in.exception_kinds().size())) + u" exception kinds");
  }
  int64_t at = 0;
  for (int k = 0; k < exceptions; ++k) {
    const uint32_t step = in.exception_steps(k);
    if (k > 0 && step == 0) throw BadMessage(u"an array's exceptions are not in cell order");
    at += step;
    if (at >= count) {
      throw BadMessage(u"an array's exception at cell " + IntegerText(at) + u" lies beyond its " + IntegerText(count) +
                       u" cells");
    }
  }
}

// An array of the packed form; depth counts the arrays around it.
Array DecodeArray(const wire::PackedArray& in, int depth, DecodeBudget& budget) {
  if (depth >= kMaxArrayNesting) TooDeep();
  RefuseUnknownFields(in, u"an array");
  const int dims = in.upper_bounds_size();
  if (dims != 1 && dims != 2) {
    throw BadMessage(u"an array has " + IntegerText(dims) + u" dimensions (one or two are allowed)");
  }
  // Each extent is at most 2^31 - 1, so the product is computed in 64 bits without overflow.
  int64_t count = 1;
  for (int k = 0; k < dims; ++k) {
    const int32_t ub = in.upper_bounds(k);
    if (ub < -1) throw BadMessage(u"an array has the upper bound " + IntegerText(ub) + u" (at least -1)");
    if (ub == std::numeric_limits<int32_t>::max()) {
      throw BadMessage(u"an array has the upper bound " + IntegerText(ub) +
                       u", whose element count does not fit in 32 bits");
    }
    count *= static_cast<int64_t>(ub) + 1;
  }
  if (count > std::numeric_limits<int32_t>::max()) {
    throw BadMessage(u"an array's bounds call for " + IntegerText(count) + u" elements, more than an array can hold");
  }
  CheckForms(in, count);
  budget.Take(kStoreBytes + static_cast<size_t>(count) * kCellBytes);
  Array a = dims == 1 ? Array::Vector(in.upper_bounds(0)) : Array::Matrix(in.upper_bounds(0), in.upper_bounds(1));
  Unpacker(in, depth + 1, budget).Fill(a.Elements());
  return a;
}

Variant Decode(const wire::Value& in, int depth, DecodeBudget& budget) {
  RefuseUnknownFields(in, u"a value");
  switch (in.kind_case()) {
    case wire::Value::kEmpty: return Variant();
    case wire::Value::kNullValue: return Variant::Null();
    case wire::Value::kNothing: return Variant(ObjectRef());
    case wire::Value::kInteger: return IntegerOf(in.integer());
    case wire::Value::kLongValue: return Variant(static_cast<int32_t>(in.long_value()));
    case wire::Value::kSingleValue: return Variant(in.single_value());
    case wire::Value::kDoubleValue: return Variant(in.double_value());
    case wire::Value::kCurrency: return Variant(Currency::FromScaled(in.currency()));
    case wire::Value::kDate: return Variant(Date::FromSerial(in.date()));
    case wire::Value::kStringUtf16:
      budget.Take(in.string_utf16().size() + kStoreBytes);
      return Variant(DecodeText(in.string_utf16(), u"a String value"));
    case wire::Value::kErrorCode: return Variant::ErrorValue(in.error_code());
    case wire::Value::kBoolean: return Variant(in.boolean());
    case wire::Value::kByteValue: return ByteOf(in.byte_value());
    case wire::Value::kDecimal: budget.Take(kStoreBytes); return DecimalOf(in.decimal());
    case wire::Value::kByteArray:
      if (depth >= kMaxArrayNesting) TooDeep();
      return BytesOf(in.byte_array(), budget);
    case wire::Value::kPackedArray: return Variant(DecodeArray(in.packed_array(), depth, budget));
    case wire::Value::KIND_NOT_SET: break;
  }
  throw BadMessage(u"a value has no type tag");
}

size_t Saturating(size_t a, size_t b) {
  return a > std::numeric_limits<size_t>::max() - b ? std::numeric_limits<size_t>::max() : a + b;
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
      text[i] =
          static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
    }
  }
  return text;
}

String DecodeName(const std::string& bytes, std::u16string_view what) {
  if (bytes.empty()) throw BadMessage(String(what) + u" is empty");
  if (bytes.size() > kMaxNameUnits * 2) {
    throw BadMessage(String(what) + u" is longer than " + IntegerText(kMaxNameUnits) + u" characters");
  }
  return DecodeText(bytes, what);
}

void EncodeValue(const Variant& value, wire::Value& out, std::u16string_view where, uint32_t forms) {
  Encode(value, out, where, 0, forms);
}

void EncodeArguments(std::span<const Variant> args, wire::PackedArray& out, std::u16string_view member,
                     uint32_t forms) {
  out.add_upper_bounds(static_cast<int32_t>(args.size()) - 1);
  Packer packer(out, member, 0, forms);
  packer.Reserve(args);
  for (size_t i = 0; i < args.size(); ++i) {
    const String where = u"argument " + IntegerText(static_cast<int64_t>(i) + 1) + u" of " + String(member);
    packer.SetWhere(where);
    packer.Add(args[i]);
  }
}

size_t WireBytes(const wire::PackedArray& a) {
  size_t n = static_cast<size_t>(a.upper_bounds_size()) + a.kinds().size();
  n = Saturating(n, static_cast<size_t>(a.integers_size()) + static_cast<size_t>(a.text_units_size()) +
                        static_cast<size_t>(a.nested_lengths_size()));
  n = Saturating(n, static_cast<size_t>(a.doubles_size()) * 8 + static_cast<size_t>(a.singles_size()) * 4);
  n = Saturating(n, a.kind_pattern().size() + static_cast<size_t>(a.exception_steps_size()));
  n = Saturating(n, a.exception_kinds().size() + a.texts_latin1().size());
  return Saturating(Saturating(n, a.texts_utf16().size()), a.nested().size());
}

size_t WireBytes(const wire::Value& v) {
  switch (v.kind_case()) {
    case wire::Value::kStringUtf16: return v.string_utf16().size() + 2;
    case wire::Value::kByteArray: return v.byte_array().size() + 2;
    case wire::Value::kPackedArray: return Saturating(WireBytes(v.packed_array()), 2);
    case wire::Value::kEmpty:
    case wire::Value::kNullValue:
    case wire::Value::kNothing:
    case wire::Value::kInteger:
    case wire::Value::kLongValue:
    case wire::Value::kSingleValue:
    case wire::Value::kDoubleValue:
    case wire::Value::kCurrency:
    case wire::Value::kDate:
    case wire::Value::kErrorCode:
    case wire::Value::kBoolean:
    case wire::Value::kByteValue:
    case wire::Value::kDecimal:
    case wire::Value::KIND_NOT_SET: break;
  }
  return 2;
}

Variant DecodeValue(const wire::Value& in, DecodeBudget& budget) { return Decode(in, 0, budget); }

Variant DecodeValue(const wire::Value& in) {
  DecodeBudget budget = ClientBudget(in.ByteSizeLong());
  return Decode(in, 0, budget);
}

std::vector<Variant> DecodeArguments(const wire::PackedArray& in, DecodeBudget& budget) {
  if (in.upper_bounds_size() == 0 && WireBytes(in) == 0) return {};  // no arguments at all
  if (in.upper_bounds_size() != 1) {
    throw BadMessage(u"the arguments have " + IntegerText(in.upper_bounds_size()) + u" dimensions (one is allowed)");
  }
  Array a = DecodeArray(in, 0, budget);
  std::vector<Variant> args;
  args.reserve(a.Count());
  for (Variant& v : a.Elements()) args.push_back(std::move(v));
  return args;
}

namespace {

// text, or its first kMaxFaultTextUnits code units with a marker of what was cut.
String FaultText(const String& text) {
  if (text.size() <= kMaxFaultTextUnits) return text;
  size_t keep = kMaxFaultTextUnits;
  if (text[keep - 1] >= 0xD800 && text[keep - 1] <= 0xDBFF) --keep;  // a pair stays whole or goes
  return text.substr(0, keep) + u" [... " + detail::IntegerText(static_cast<int64_t>(text.size() - keep)) +
         u" more characters cut]";
}

}  // namespace

void RefuseRetiredFields(const wire::InvokeRequest& request) {
  const google::protobuf::UnknownFieldSet& unknown = request.GetReflection()->GetUnknownFields(request);
  for (int i = 0; i < unknown.field_count(); ++i) {
    if (unknown.field(i).number() == kRetiredArgsField) {
      throw BadMessage(
          u"the per-argument form (InvokeRequest field 4) is retired; the arguments travel as one "
          u"packed array (field 5)");
    }
  }
}

void EncodeFault(const ErrorInfo& error, wire::Fault& out) {
  out.set_number(error.Number());
  EncodeText(FaultText(error.Source()), *out.mutable_source_utf16());
  EncodeText(FaultText(error.Description()), *out.mutable_description_utf16());
  out.set_line(error.Line());
}

// Text of odd length throws BadMessage here, so the caller then gets that error as an exception
// instead of the sender's as a result.
ErrorInfo DecodeFault(const wire::Fault& in) {
  return ErrorInfo(in.number(), DecodeText(in.source_utf16(), u"an error's source"),
                   DecodeText(in.description_utf16(), u"an error's description"), in.line());
}

}  // namespace dadaz::remote
