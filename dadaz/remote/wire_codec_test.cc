#include "dadaz/remote/wire_codec.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dadaz/common/array.h"
#include "dadaz/common/convert.h"
#include "dadaz/common/integer_text.h"
#include "dadaz/remote/remote_errors.h"
#include "dadaz/services/object.h"
#include "dadaz/testing/raised.h"

namespace dadaz::remote {
namespace {

// Same type and the same value bit for bit (so -0.0 differs from 0.0 and NaN equals its own bits),
// arrays with the same dimensions, bounds and elements.
::testing::AssertionResult Same(const Variant& a, const Variant& b, const std::string& path = "value") {
  auto fail = [&](const std::string& why) { return ::testing::AssertionFailure() << path << ": " << why; };
  if (a.IsArray() != b.IsArray() || a.Type() != b.Type()) return fail("type differs");
  if (a.IsArray()) {
    if (a.Type() == VarType::Byte)
      return a.AsBytes() == b.AsBytes() ? ::testing::AssertionSuccess() : fail("bytes differ");
    const Array& x = a.AsArray();
    const Array& y = b.AsArray();
    if (x.Dims() != y.Dims()) return fail("dimensions differ");
    for (int d = 1; d <= x.Dims(); ++d) {
      if (x.UBound(d) != y.UBound(d)) return fail("bounds differ");
    }
    for (size_t i = 0; i < x.Count(); ++i) {
      auto r = Same(x.Elements()[i], y.Elements()[i], path + "[" + std::to_string(i) + "]");
      if (!r) return r;
    }
    return ::testing::AssertionSuccess();
  }
  bool equal = true;
  switch (a.Type()) {
    case VarType::Empty:
    case VarType::Null: break;
    case VarType::Integer: equal = a.AsInteger() == b.AsInteger(); break;
    case VarType::Long: equal = a.AsLong() == b.AsLong(); break;
    case VarType::Single: {
      float x = a.AsSingle(), y = b.AsSingle();
      equal = std::memcmp(&x, &y, sizeof x) == 0;
      break;
    }
    case VarType::Double: {
      double x = a.AsDouble(), y = b.AsDouble();
      equal = std::memcmp(&x, &y, sizeof x) == 0;
      break;
    }
    case VarType::Date: {
      double x = a.AsDate().Serial(), y = b.AsDate().Serial();
      equal = std::memcmp(&x, &y, sizeof x) == 0;
      break;
    }
    case VarType::Currency: equal = a.AsCurrency() == b.AsCurrency(); break;
    case VarType::String: equal = a.AsString() == b.AsString(); break;
    case VarType::Error: equal = a.AsError() == b.AsError(); break;
    case VarType::Boolean: equal = a.AsBoolean() == b.AsBoolean(); break;
    case VarType::Byte: equal = a.AsByte() == b.AsByte(); break;
    case VarType::Decimal: {
      Decimal x = a.AsDecimal(), y = b.AsDecimal();
      equal = x.Mantissa() == y.Mantissa() && x.Scale() == y.Scale() && x.Negative() == y.Negative();
      break;
    }
    case VarType::Object: equal = a.ObjectPointer() == b.ObjectPointer(); break;
    default: return fail("unexpected type");
  }
  return equal ? ::testing::AssertionSuccess() : fail("value differs");
}

// Through the codec and the protobuf bytes, as a value crosses the network.
Variant RoundTrip(const Variant& v, uint32_t forms = kClassicForms) {
  wire::Value out;
  EncodeValue(v, out, u"the test value", forms);
  wire::Value in;
  EXPECT_TRUE(in.ParseFromString(out.SerializeAsString()));
  return DecodeValue(in);
}

// Wraps a Long in depth one-element arrays. Depth 0 is the bare scalar, so the argument equals the
// nesting the codec counts.
Variant Nested(int depth) {
  Variant v(int32_t{7});
  for (int i = 0; i < depth; ++i) v = Variant(Array{v});
  return v;
}

// Each cell encodes its own position as 10 * row + column, so (1, 2) holds 12 and a mix-up of rows
// and columns shows in the value.
Array Matrix23() {
  Array m = Array::Matrix(1, 2);
  for (int i = 0; i <= 1; ++i)
    for (int j = 0; j <= 2; ++j) m(i, j) = Variant(int32_t{10 * i + j});
  return m;
}

struct Sample {
  const char* name;
  Variant value;
};

// Three columns of every type in a row of its own, first index fastest, then rows of texts at the
// edges of one byte per unit (NUL, 0xFF) and a spare row of Empty cells.
Array EveryTypeMatrix() {
  const std::vector<Variant> kinds = {
      Variant(),
      Variant::Null(),
      Variant(ObjectRef()),
      Variant(int16_t{-32768}),
      Variant(std::numeric_limits<int32_t>::min()),
      Variant(-0.0f),
      Variant(std::bit_cast<double>(uint64_t{0x7FF0000000000BADu})),  // a NaN with a payload
      Variant(-0.0),
      Variant(Currency::FromScaled(std::numeric_limits<int64_t>::min())),
      Variant(Date::FromSerial(-1.25)),
      Variant::Missing(),
      Variant(true),
      Variant(Decimal::Parse("-12.50")),
      Variant(uint8_t{255}),
      Variant::Bytes({0, 255}),
      Variant(Array{Variant(u"inner \xFF")}),
      Variant(String(u"\0\xFF\x7F", 3)),
      Variant(String()),
  };
  const int32_t rows = static_cast<int32_t>(kinds.size()) + 1;
  Array m = Array::Matrix(2, rows);
  for (int32_t j = 0; j < rows - 1; ++j) {
    for (int32_t i = 0; i <= 2; ++i) m(i, j) = kinds[static_cast<size_t>(j)];
  }
  return m;
}

TEST(WireCodec, EveryTypeRoundTripsExactly) {
  const Decimal bigDecimal = Decimal::FromParts(Decimal::kMaxMantissa, 28, true);
  const std::vector<Sample> samples = {
      {"Empty", Variant()},
      {"Null", Variant::Null()},
      {"Nothing", Variant(ObjectRef())},
      {"Integer min", Variant(int16_t{-32768})},
      {"Integer max", Variant(int16_t{32767})},
      {"Long min", Variant(std::numeric_limits<int32_t>::min())},
      {"Single -0", Variant(-0.0f)},
      {"Single NaN", Variant(std::numeric_limits<float>::quiet_NaN())},
      {"Double denormal", Variant(std::numeric_limits<double>::denorm_min())},
      {"Double -inf", Variant(-std::numeric_limits<double>::infinity())},
      {"Currency min", Variant(Currency::FromScaled(std::numeric_limits<int64_t>::min()))},
      {"Currency max", Variant(Currency::FromScaled(std::numeric_limits<int64_t>::max()))},
      {"Date with time", Variant(Date::FromSerial(45000.75))},
      {"Date before 1899", Variant(Date::FromSerial(-657434.0))},
      {"String empty", Variant(String())},
      {"String unpaired surrogates", Variant(String(u"\xD800"
                                                    u"a"
                                                    u"\xDC00"
                                                    u"\xDBFF"))},
      {"String pair and NUL", Variant(String(u"x\0\U0001F600y", 5))},
      {"Missing marker", Variant::Missing()},
      {"Error value", Variant::ErrorValue(static_cast<int32_t>(0x800A0009u))},
      {"Boolean True", Variant(true)},
      {"Boolean False", Variant(false)},
      {"Decimal 96 bits scale 28", Variant(bigDecimal)},
      {"Decimal -12.50", Variant(Decimal::Parse("-12.50"))},
      {"Byte 255", Variant(uint8_t{255})},
      {"Byte array", Variant::Bytes({0, 1, 254, 255})},
      {"Byte array empty", Variant::Bytes({})},
      {"Array empty", Variant(Array())},
      {"Array mixed", Variant(Array{Variant(int16_t{1}), Variant(u"two"), Variant::Null(), Variant::Bytes({3})})},
      {"Matrix 2x3", Variant(Matrix23())},
      {"Matrix without rows keeps its bounds", Variant(Array::Matrix(-1, 4))},
      {"Matrix without columns keeps its bounds", Variant(Array::Matrix(3, -1))},
      {"Array nested 32 deep", Nested(kMaxArrayNesting)},
      {"Matrix of every type", Variant(EveryTypeMatrix())},
  };
  for (const uint32_t forms : {uint32_t{kClassicForms}, uint32_t{kCompactArrays}}) {
    for (const Sample& s : samples) {
      SCOPED_TRACE(std::string(s.name) + (forms == kClassicForms ? ", classic forms" : ", compact forms"));
      EXPECT_TRUE(Same(RoundTrip(s.value, forms), s.value));
    }
  }
}

// Same walks the elements in storage order; this test reads them through two indexes, as callers
// do, and so also ties each value to its row and column.
TEST(WireCodec, MatrixElementsKeepTheirIndexes) {
  const Variant back = RoundTrip(Variant(Matrix23()));
  const Array& m = back.AsArray();
  ASSERT_EQ(m.Dims(), 2);
  EXPECT_EQ(m.UBound(1), 1);
  EXPECT_EQ(m.UBound(2), 2);
  EXPECT_EQ(m(1, 2).AsLong(), 12);
  EXPECT_EQ(m(0, 1).AsLong(), 1);
}

// Texts that repeat share their store once decoded; every cell still reads, and changes, as a
// value of its own, also beyond the number of distinct texts the decoder keeps.
TEST(WireCodec, RepeatedTextsDecodeExactlyAndStayIndependent) {
  const int32_t rows = 12000;
  Array sent = Array::Matrix(2, rows - 1);
  for (int32_t j = 0; j < rows; ++j) {
    sent(0, j) = Variant(u"code " + FromUtf8(std::to_string(j % 7)));
    // Distinct texts beyond what is kept, some differing from another in their last unit only.
    sent(1, j) = Variant(u"name " + FromUtf8(std::to_string(j % 6000)) + (j % 2 == 0 ? u"a" : u"b"));
  }
  sent(2, 0) = Variant(u"code 3");  // equal to texts of another column
  Variant back = RoundTrip(Variant(sent));
  ASSERT_TRUE(Same(back, Variant(sent)));
  Array& got = back.AsArray();
  got(0, 10) = Variant(u"changed");  // rows 3 and 10 held the same text
  EXPECT_EQ(got(0, 3).AsString(), u"code 3");
  EXPECT_EQ(got(2, 0).AsString(), u"code 3");
}

// A block of three text columns: an order number of its own per row, a customer of 997 that
// repeats only after 997 rows, and a state of two; column `like` is filled as column `as`.
Array OrderTexts(int32_t rows, int as = 0, int like = 0) {
  Array a = Array::Matrix(2, rows - 1);
  for (int32_t j = 0; j < rows; ++j) {
    a(0, j) = Variant(u"order " + FromUtf8(std::to_string(j)));
    a(1, j) = Variant(u"customer " + FromUtf8(std::to_string(j * 940 % 997)));
    a(2, j) = Variant(j % 3 == 0 ? u"OPEN" : u"SHIPPED");
  }
  for (int32_t j = 0; j < rows; ++j) a(like, j) = Variant(a(as, j).AsString());
  return a;
}

// Rows [from, to) of column c whose text has a store of its own.
int32_t Unshared(const Variant& block, int32_t c, int32_t from, int32_t to) {
  int32_t n = 0;
  for (int32_t j = from; j < to; ++j) n += block.AsArray()(c, j).IsSoleOwner();
  return n;
}

// What the decoder learns about the columns of one block it applies to the next of the same
// width on its thread; each of these runs on a thread of its own, which starts without hints.
void OnFreshThread(const std::function<void()>& body) { std::thread(body).join(); }

// Each column of a matrix decides for itself whether its texts are looked up: a column of texts
// that never repeat beside them does not stop the others from sharing, nor does a column whose
// thousand distinct texts first repeat after a thousand rows. Both kind forms order the cells
// alike.
TEST(WireCodec, RepeatingColumnsShareBesideColumnsThatNeverRepeat) {
  for (const uint32_t forms : {uint32_t{kClassicForms}, uint32_t{kCompactArrays}}) {
    SCOPED_TRACE(forms == kClassicForms ? "classic forms" : "compact forms");
    OnFreshThread([&] {
      const Array sent = OrderTexts(6000);
      const Variant back = RoundTrip(Variant(sent), forms);
      ASSERT_TRUE(Same(back, Variant(sent)));
      EXPECT_EQ(Unshared(back, 1, 4000, 6000) + Unshared(back, 2, 4000, 6000), 0);
    });
  }
}

// A column whose texts did not repeat in one block is looked at briefly in the next: texts that
// now repeat often share at once, and ones that repeat only after a thousand rows share again
// within a few blocks. Every value stays exact meanwhile.
TEST(WireCodec, AColumnThatStartsRepeatingSharesAgain) {
  OnFreshThread([] {
    ASSERT_TRUE(Same(RoundTrip(Variant(OrderTexts(3000)), kCompactArrays), Variant(OrderTexts(3000))));
    const Array often = OrderTexts(3000, 2, 0);  // column 0 now holds the states
    const Variant back = RoundTrip(Variant(often), kCompactArrays);
    ASSERT_TRUE(Same(back, Variant(often)));
    EXPECT_EQ(Unshared(back, 0, 100, 3000), 0);

    RoundTrip(Variant(OrderTexts(3000)), kCompactArrays);
    const Array late = OrderTexts(3000, 1, 0);  // column 0 now holds the customers
    bool shared = false;
    for (int block = 0; block < 10 && !shared; ++block) {
      const Variant again = RoundTrip(Variant(late), kCompactArrays);
      ASSERT_TRUE(Same(again, Variant(late)));
      shared = Unshared(again, 0, 2500, 3000) == 0;
    }
    EXPECT_TRUE(shared);
  });
}
class Dummy : public Object {
 public:
  String ClassName() const override { return u"Dummy"; }
};

TEST(WireCodec, ValuesWithoutWireFormAreRefusedNamingThePlace) {
  const std::vector<Sample> cases = {
      {"object", Variant(std::make_shared<Dummy>())},
      {"object inside an array", Variant(Array{Variant(int32_t{1}), Variant(std::make_shared<Dummy>())})},
      {"nesting 33 deep", Nested(kMaxArrayNesting + 1)},
  };
  for (const Sample& s : cases) {
    SCOPED_TRACE(s.name);
    wire::Value out;
    const ErrorInfo e = testing::Raised([&] { EncodeValue(s.value, out, u"argument 1 of ServerCheck"); });
    EXPECT_EQ(e.Number(), ErrRemoteNotTransferable);
    EXPECT_NE(e.Description().find(u"argument 1 of ServerCheck"), String::npos);
  }
}

// ---- Hostile input ----

// A packed array of the given bounds whose cells are Longs 0, 1, ... (elements of them).
wire::Value ArrayOf(std::vector<int32_t> bounds, int elements) {
  // Bounds and cell count are set independently so that they can contradict each other:
  // ArrayOf({2}, 2) declares indexes 0 to 2, three cells, but carries two.
  wire::Value v;
  wire::PackedArray& a = *v.mutable_packed_array();
  for (int32_t b : bounds) a.add_upper_bounds(b);
  for (int i = 0; i < elements; ++i) {
    // A cell's kind byte is the field number that the same type has in wire::Value.
    a.mutable_kinds()->push_back(static_cast<char>(wire::Value::kLongValueFieldNumber));
    a.add_integers(i);
  }
  return v;
}

// A one-element array holding inner.
wire::Value Around(const wire::Value& inner) {
  wire::Value outer;
  wire::PackedArray& a = *outer.mutable_packed_array();
  a.add_upper_bounds(0);
  a.mutable_kinds()->push_back(static_cast<char>(inner.kind_case()));
  inner.AppendToString(a.mutable_nested());
  // The nested stream was empty before the append, so its whole size is the length of this one
  // cell.
  a.add_nested_lengths(static_cast<uint32_t>(a.nested().size()));
  return outer;
}

// The leaf is itself an array of depth 1, so the loop starts at 1 and depth 33 wraps it 32 times.
// Nested starts at 0 because its leaf is a scalar.
wire::Value NestedWire(int depth, wire::Value leaf = ArrayOf({0}, 1)) {
  wire::Value v = leaf;
  for (int i = 1; i < depth; ++i) v = Around(v);
  return v;
}

// Matching a piece of the description makes sure that a message is refused for the intended fault
// and not for some other one.
struct Hostile {
  const char* name;
  wire::Value value;
  const char16_t* expected;  // a piece of the description
};

// One array of one cell of the given kind, with payload streams set by fill.
template <typename Fill>
wire::Value OneCell(wire::Value::KindCase kind, Fill fill) {
  wire::Value v;
  v.mutable_packed_array()->add_upper_bounds(0);
  v.mutable_packed_array()->mutable_kinds()->push_back(static_cast<char>(kind));
  fill(*v.mutable_packed_array());
  return v;
}

TEST(WireCodec, MalformedValuesAreRefusedWithAClearError) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  std::vector<Hostile> cases;
  cases.push_back({"no type tag", wire::Value(), u"no type tag"});
  {
    // Field 99 is unknown to this version: it parses as an unknown field, so no tag is set.
    wire::Value v;
    ASSERT_TRUE(v.ParseFromString(std::string("\x98\x06\x01", 3)));
    cases.push_back({"unknown type tag", v, u"a value carries field 99, which this version does not know"});
  }
  {
    // The retired one-message-per-element array (field 15, one element): kept as unread bytes.
    wire::Value v;
    ASSERT_TRUE(v.ParseFromString(std::string("\x7a\x07\x0a\x01\x00\x12\x02\x08\x01", 9)));
    cases.push_back({"retired array form", v, u"(Value field 15) is retired"});
  }
  {
    wire::Value v;
    v.set_integer(40000);
    cases.push_back({"Integer out of range", v, u"Integer"});
  }
  {
    wire::Value v;
    v.set_byte_value(256);
    cases.push_back({"Byte out of range", v, u"Byte"});
  }
  {
    wire::Value v;
    v.set_string_utf16("abc");
    cases.push_back({"odd text", v, u"odd number of bytes"});
  }
  {
    wire::Value v;
    v.mutable_decimal()->set_scale(29);
    cases.push_back({"Decimal scale 29", v, u"scale"});
  }
  cases.push_back({"array without dimensions", ArrayOf({}, 0), u"0 dimensions"});
  cases.push_back({"array with three dimensions", ArrayOf({0, 0, 0}, 1), u"3 dimensions"});
  cases.push_back({"upper bound below -1", ArrayOf({-2}, 0), u"upper bound -2"});
  cases.push_back({"too few elements", ArrayOf({2}, 2), u"call for 3 elements but it carries 2"});
  cases.push_back({"too many elements", ArrayOf({1, 1}, 5), u"call for 4 elements but it carries 5"});
  cases.push_back({"huge bounds, no elements", ArrayOf({kMax - 1, kMax - 1}, 0), u"more than an array can hold"});
  cases.push_back({"0 elements, upper bound 2147483647", ArrayOf({-1, kMax}, 0), u"does not fit in 32 bits"});
  cases.push_back({"vector upper bound 2147483647", ArrayOf({kMax}, 0), u"does not fit in 32 bits"});
  cases.push_back({"first bound 2147483647, second empty", ArrayOf({kMax, -1}, 0), u"does not fit in 32 bits"});
  cases.push_back({"nesting 33 deep", NestedWire(kMaxArrayNesting + 1), u"nested deeper than 32"});
  {
    wire::Value bytes;
    bytes.set_byte_array("x");
    cases.push_back({"byte array at depth 33", NestedWire(kMaxArrayNesting + 1, bytes), u"nested deeper than 32"});
  }
  using K = wire::Value;
  cases.push_back({"cell without its integer", OneCell(K::kLongValue, [](auto&) {}), u"more integers"});
  cases.push_back({"integer left over", OneCell(K::kEmpty, [](auto& a) { a.add_integers(1); }), u"more payload"});
  cases.push_back({"text bytes left over",
                   OneCell(K::kStringUtf16,
                           [](auto& a) {
                             a.add_text_units(1);
                             a.set_texts_utf16("abcd");
                           }),
                   u"more payload"});
  cases.push_back({"text longer than its bytes",
                   OneCell(K::kStringUtf16,
                           [](auto& a) {
                             a.add_text_units(3);
                             a.set_texts_utf16("abcd");
                           }),
                   u"more text bytes"});
  cases.push_back({"text of 2^32-1 units",
                   OneCell(K::kStringUtf16,
                           [](auto& a) {
                             a.add_text_units(0xFFFFFFFFu);
                             a.set_texts_utf16("ab");
                           }),
                   u"more text bytes"});
  cases.push_back({"Long beyond 32 bits", OneCell(K::kLongValue, [](auto& a) { a.add_integers(int64_t{1} << 40); }),
                   u"does not fit in 32 bits"});
  cases.push_back(
      {"Integer cell out of range", OneCell(K::kInteger, [](auto& a) { a.add_integers(-40000); }), u"Integer"});
  cases.push_back({"Boolean cell 2", OneCell(K::kBoolean, [](auto& a) { a.add_integers(2); }), u"Boolean"});
  cases.push_back({"Byte cell 256", OneCell(K::kByteValue, [](auto& a) { a.add_integers(256); }), u"Byte"});
  cases.push_back({"unknown cell kind", OneCell(static_cast<K::KindCase>(15), [](auto&) {}), u"kind 15"});
  cases.push_back({"nested value beyond its bytes",
                   OneCell(K::kPackedArray,
                           [](auto& a) {
                             a.add_nested_lengths(10);
                             a.set_nested("abc");
                           }),
                   u"more nested bytes"});
  {
    // The second of two nested values claims as many bytes as both hold: within the whole nested
    // field, so only a bound that counts the bytes already read refuses it (a read of that length
    // would run past the buffer by the first value's size).
    const std::string one = ArrayOf({0}, 1).SerializeAsString();
    wire::Value v;
    wire::PackedArray& a = *v.mutable_packed_array();
    a.add_upper_bounds(1);
    a.set_kinds(std::string(2, static_cast<char>(K::kPackedArray)));
    a.set_nested(one + one);
    a.add_nested_lengths(static_cast<uint32_t>(one.size()));
    a.add_nested_lengths(static_cast<uint32_t>(2 * one.size()));
    cases.push_back({"second nested value beyond its bytes", v, u"more nested bytes"});
  }
  {
    wire::Value v = Around(ArrayOf({0}, 1));
    v.mutable_packed_array()->set_kinds(std::string(1, static_cast<char>(K::kDecimal)));
    cases.push_back({"nested value of another type than its kind", v, u"not of the type"});
  }
  // The compact forms.
  auto text = [](uint32_t units, const char* latin1, const char* utf16) {
    return OneCell(K::kStringUtf16, [=](auto& a) {
      a.add_text_units(units);
      a.set_texts_latin1(latin1);
      a.set_texts_utf16(utf16);
    });
  };
  cases.push_back({"texts in both forms", text(1, "a", "ab"), u"both as UTF-16 and one byte per unit"});
  cases.push_back({"one-byte text longer than its bytes", text(3, "ab", ""), u"more text bytes"});
  cases.push_back({"one-byte text bytes left over", text(1, "ab", ""), u"more payload"});
  const char kEmptyKind = static_cast<char>(K::kEmpty);
  // An array of Empty cells in the pattern form.
  auto pattern = [&](std::vector<int32_t> bounds, size_t kinds, std::vector<uint32_t> steps, size_t exceptions) {
    wire::Value v = ArrayOf(std::move(bounds), 0);
    wire::PackedArray& a = *v.mutable_packed_array();
    a.set_kind_pattern(std::string(kinds, kEmptyKind));
    for (const uint32_t step : steps) a.add_exception_steps(step);
    a.set_exception_kinds(std::string(exceptions, kEmptyKind));
    return v;
  };
  {
    wire::Value v = pattern({1, 1}, 2, {}, 0);
    v.mutable_packed_array()->set_kinds(std::string(4, kEmptyKind));
    cases.push_back({"kind bytes and a kind pattern", v, u"both kind bytes and a kind pattern"});
  }
  cases.push_back({"kind pattern in one dimension", pattern({1}, 2, {}, 0), u"one dimension"});
  cases.push_back({"kind pattern short of the first dimension", pattern({2, 1}, 2, {}, 0), u"2 kinds for the 3"});
  cases.push_back({"kind pattern beyond the first dimension", pattern({0, 3}, 2, {}, 0), u"2 kinds for the 1"});
  {
    wire::Value v = ArrayOf({1}, 0);
    v.mutable_packed_array()->set_kinds(std::string(2, kEmptyKind));
    v.mutable_packed_array()->add_exception_steps(0);
    v.mutable_packed_array()->set_exception_kinds(std::string(1, kEmptyKind));
    cases.push_back({"exceptions without a pattern", v, u"but no kind pattern"});
  }
  cases.push_back({"exception steps without kinds", pattern({1, 1}, 2, {1}, 0), u"1 exception steps but 0"});
  cases.push_back({"exception kinds without steps", pattern({1, 1}, 2, {}, 1), u"0 exception steps but 1"});
  cases.push_back({"exceptions out of order", pattern({1, 1}, 2, {1, 0}, 2), u"not in cell order"});
  cases.push_back({"exception beyond the cells", pattern({1, 1}, 2, {4}, 1), u"at cell 4 lies beyond its 4 cells"});
  cases.push_back(
      {"exception steps past 32 bits", pattern({1, 1}, 2, {3, 0xFFFFFFFFu}, 2), u"lies beyond its 4 cells"});
  {
    wire::Value v = pattern({1, 1}, 2, {}, 0);
    (*v.mutable_packed_array()->mutable_kind_pattern())[1] = 15;
    cases.push_back({"unknown kind in a pattern", v, u"kind 15"});
  }
  {
    wire::Value v = pattern({1, 1}, 2, {2}, 1);
    v.mutable_packed_array()->set_exception_kinds(std::string(1, static_cast<char>(K::kLongValue)));
    cases.push_back({"exception cell without its integer", v, u"more integers"});
  }
  for (const Hostile& h : cases) {
    SCOPED_TRACE(h.name);
    const ErrorInfo e = testing::Raised([&] { DecodeValue(h.value); });
    EXPECT_EQ(e.Number(), ErrRemoteBadMessage);
    EXPECT_NE(e.Description().find(h.expected), String::npos) << e.what();
  }
}

TEST(WireCodec, ArraysTravelPackedWithoutAMessagePerCell) {
  // Three rows of 1000 columns; the last row is left unfilled, so the array mixes numbers, texts
  // and default cells.
  Array rows = Array::Matrix(2, 999);
  for (int32_t j = 0; j <= 999; ++j) {
    rows(0, j) = Variant(j);
    rows(1, j) = Variant(u"customer " + String(1, static_cast<char16_t>(u'A' + j % 26)));
  }
  wire::Value out;
  EncodeValue(Variant(rows), out, u"rows");
  ASSERT_TRUE(out.has_packed_array());
  EXPECT_EQ(out.packed_array().nested_lengths_size(), 0) << "scalar cells carry no nested message";
  // 3,000 cells: a kind byte each, a varint per Long, 20 bytes per text: well under 30 bytes a cell.
  EXPECT_LT(out.ByteSizeLong(), 30u * 3000u);
  EXPECT_TRUE(Same(RoundTrip(Variant(rows)), Variant(rows)));
}

TEST(WireCodec, ArgumentsTravelAsOnePackedVector) {
  const std::vector<Variant> args = {Variant(u"ServerCheck"), Variant(Matrix23()), Variant::Missing(), Variant()};
  wire::InvokeRequest request;
  EncodeArguments(args, *request.mutable_arguments(), u"Echo");
  wire::InvokeRequest parsed;
  ASSERT_TRUE(parsed.ParseFromString(request.SerializeAsString()));
  DecodeBudget budget = ClientBudget(parsed.ByteSizeLong());
  const std::vector<Variant> back = DecodeArguments(parsed.arguments(), budget);
  ASSERT_EQ(back.size(), args.size());
  for (size_t i = 0; i < args.size(); ++i) EXPECT_TRUE(Same(back[i], args[i]));

  DecodeBudget none = DecodeBudget::Fixed(0);
  EXPECT_TRUE(DecodeArguments(wire::PackedArray(), none).empty()) << "a call without arguments";
  wire::PackedArray matrix = ArrayOf({0, 0}, 1).packed_array();
  EXPECT_THROW(DecodeArguments(matrix, none), ErrorInfo) << "arguments are one-dimensional";

  const std::vector<Variant> object = {Variant(int32_t{1}), Variant(std::make_shared<Dummy>())};
  wire::PackedArray refused;
  const ErrorInfo e = testing::Raised([&] { EncodeArguments(object, refused, u"ServerCheck"); });
  EXPECT_EQ(e.Number(), ErrRemoteNotTransferable);
  EXPECT_NE(e.Description().find(u"argument 2 of ServerCheck"), String::npos) << e.what();
}

// ---- Compact forms ----

// The highest field number set in an array of value or inside it (0 for none): above 9, a reader
// of the classic forms only refuses the value as one with an unknown field.
int HighestArrayField(const wire::Value& v) {
  if (!v.has_packed_array()) return 0;
  const wire::PackedArray& a = v.packed_array();
  std::vector<const google::protobuf::FieldDescriptor*> fields;
  a.GetReflection()->ListFields(a, &fields);
  int highest = 0;
  for (const auto* f : fields) highest = std::max(highest, f->number());
  size_t at = 0;
  for (const uint32_t length : a.nested_lengths()) {
    wire::Value nested;
    EXPECT_TRUE(nested.ParseFromArray(a.nested().data() + at, static_cast<int>(length)));
    at += length;
    highest = std::max(highest, HighestArrayField(nested));
  }
  return highest;
}

// A matrix of columns x rows whose cell (i, j) is cell(i, j).
template <typename Cell>
Variant MatrixOf(int32_t columns, int32_t rows, Cell cell) {
  Array m = Array::Matrix(columns - 1, rows - 1);
  for (int32_t j = 0; j < rows; ++j)
    for (int32_t i = 0; i < columns; ++i) m(i, j) = cell(i, j);
  return Variant(std::move(m));
}

// Rows of a result: a Long, a text and a Double per row, and a spare row of Empty cells.
Variant ResultRows(const String& text) {
  return MatrixOf(3, 101, [&](int32_t i, int32_t j) {
    if (j == 100) return Variant();
    return i == 0 ? Variant(j) : i == 1 ? Variant(text + FromUtf8(std::to_string(j))) : Variant(0.5 * j);
  });
}

TEST(WireCodec, CompactFormsAreTakenWhereTheyFitAndNeverTowardAClassicPeer) {
  const struct {
    const char* name;
    Variant value;
    bool latin1;
    bool pattern;
    int exceptions;
  } cases[] = {
      {"texts below 0x100 in a vector", Variant(Array{Variant(u"abc"), Variant(String(u"\xFF\0", 2))}), true, false, 0},
      {"one unit 0x100 keeps every text of the array UTF-16", Variant(Array{Variant(u"abc"), Variant(u"\x100")}), false,
       false, 0},
      {"an unpaired surrogate keeps UTF-16", ResultRows(u"\xD800"), false, true, 3},
      {"rows of a result: a pattern, the spare row as exceptions", ResultRows(u"customer "), true, true, 3},
      {"a single row keeps its kind bytes", MatrixOf(3, 1, [](int32_t, int32_t) { return Variant(1); }), false, false,
       0},
      {"kinds that change every cell keep their kind bytes",
       MatrixOf(2, 100, [](int32_t i, int32_t j) { return (i + j) % 2 ? Variant(1) : Variant(0.5); }), false, false, 0},
      // An Empty cell of a pattern takes no byte: the kind bytes keep such an array decodable.
      {"a matrix of Empty cells keeps its kind bytes", Variant(Array::Matrix(9, 999)), false, false, 0},
      {"a matrix of one-unit texts keeps its kind bytes",
       MatrixOf(4, 1000, [](int32_t, int32_t) { return Variant(u"Y"); }), true, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    wire::Value classic, compact;
    EncodeValue(c.value, classic, u"value");
    EncodeValue(c.value, compact, u"value", kCompactArrays);
    EXPECT_LE(HighestArrayField(classic), 9) << "a classic peer refuses fields it does not know";
    const wire::PackedArray& a = compact.packed_array();
    EXPECT_EQ(!a.texts_latin1().empty(), c.latin1);
    EXPECT_EQ(a.texts_latin1().empty() || a.texts_utf16().empty(), true);
    EXPECT_EQ(!a.kind_pattern().empty(), c.pattern);
    EXPECT_EQ(a.kinds().empty(), c.pattern);
    EXPECT_EQ(a.exception_steps_size(), c.exceptions);
    EXPECT_LE(compact.ByteSizeLong(), classic.ByteSizeLong());
    EXPECT_TRUE(Same(RoundTrip(c.value, kCompactArrays), c.value));
  }
  // The forms reach arrays nested inside others too.
  wire::Value nested;
  EncodeValue(Variant(Array{ResultRows(u"x")}), nested, u"value", kCompactArrays);
  EXPECT_GT(HighestArrayField(nested), 9);
}

// The writer keeps every array within kWriterChargeRatio times its bytes, so a reader at that
// ratio never refuses what it sends, however small the message (no floor at all here); the host
// skips its own check of what it sends at that ratio.
TEST(DecodeBudget, NothingTheWriterSendsIsChargedBeyondTheWriterRatio) {
  const std::vector<Sample> worst = {
      {"Empty cells", Variant(Array::Matrix(9, 999))},
      {"one-unit texts", MatrixOf(4, 1000, [](int32_t, int32_t) { return Variant(u"Y"); })},
      {"one-unit UTF-16 texts", MatrixOf(4, 1000, [](int32_t, int32_t) { return Variant(u"\x100"); })},
      {"empty texts", MatrixOf(4, 1000, [](int32_t, int32_t) { return Variant(String()); })},
      {"Decimals", MatrixOf(4, 1000, [](int32_t, int32_t) { return Variant(Decimal()); })},
      {"empty Byte arrays", MatrixOf(4, 1000, [](int32_t, int32_t) { return Variant::Bytes({}); })},
      {"empty arrays", MatrixOf(4, 1000, [](int32_t, int32_t) { return Variant(Array()); })},
      {"one-unit texts and Empty cells",
       MatrixOf(4, 1000, [](int32_t i, int32_t) { return i == 0 ? Variant(u"Y") : Variant(); })},
      {"rows of a result", ResultRows(u"c")},
      {"a result inside an array", Variant(Array{ResultRows(u"c"), Variant(Array::Matrix(9, 999))})},
  };
  for (const uint32_t forms : {uint32_t{kClassicForms}, uint32_t{kCompactArrays}}) {
    for (const Sample& s : worst) {
      SCOPED_TRACE(std::string(s.name) + (forms == kClassicForms ? ", classic forms" : ", compact forms"));
      wire::Value out;
      EncodeValue(s.value, out, u"value", forms);
      DecodeBudget budget(out.ByteSizeLong(), kWriterChargeRatio, u"X", 0);
      EXPECT_NO_THROW(DecodeValue(out, budget));
    }
  }
  // A message of another writer may say a million cells in a few bytes: the budget still holds.
  wire::Value sparse;
  sparse.mutable_packed_array()->add_upper_bounds(9);
  sparse.mutable_packed_array()->add_upper_bounds(9'999'999);
  sparse.mutable_packed_array()->set_kind_pattern(std::string(10, static_cast<char>(wire::Value::kEmptyFieldNumber)));
  const ErrorInfo e = testing::Raised([&] { DecodeValue(sparse); });
  EXPECT_EQ(e.Number(), ErrRemoteTooLarge) << e.what();
}

TEST(WireCodec, CompactArgumentsOnlyTowardAHostThatReadsThem) {
  const std::vector<Variant> args = {Variant(u"caf\xE9"), ResultRows(u"r"), Variant::Missing()};
  for (const uint32_t forms : {uint32_t{kClassicForms}, uint32_t{kCompactArrays}}) {
    wire::InvokeRequest request;
    EncodeArguments(args, *request.mutable_arguments(), u"Echo", forms);
    wire::Value asValue;
    *asValue.mutable_packed_array() = request.arguments();
    if (forms == kClassicForms) {
      EXPECT_LE(HighestArrayField(asValue), 9);
    } else {
      EXPECT_FALSE(request.arguments().texts_latin1().empty());
    }
    DecodeBudget budget = ClientBudget(request.ByteSizeLong());
    const std::vector<Variant> back = DecodeArguments(request.arguments(), budget);
    ASSERT_EQ(back.size(), args.size());
    for (size_t i = 0; i < args.size(); ++i) EXPECT_TRUE(Same(back[i], args[i]));
  }
}

Variant EmptyCells(size_t count, DecodeBudget& budget) {
  wire::Value v;
  v.mutable_packed_array()->add_upper_bounds(static_cast<int32_t>(count) - 1);
  v.mutable_packed_array()->set_kinds(std::string(count, static_cast<char>(wire::Value::kEmptyFieldNumber)));
  return DecodeValue(v, budget);
}

TEST(DecodeBudget, IsTheFloorOrTheRatioTimesTheMessageSize) {
  const struct {
    size_t bytes;
    uint32_t ratio;
    size_t limit;
  } cases[] = {{0, 32, DecodeBudget::kFloorBytes},
               {1u << 20, 32, DecodeBudget::kFloorBytes},
               {(2u << 20) + 1, 32, (size_t{64} << 20) + 32},
               {36'000'000, 32, 1'152'000'000},
               {36'000'000, 1, DecodeBudget::kFloorBytes},
               {std::numeric_limits<size_t>::max() / 2, 4, std::numeric_limits<size_t>::max()}};
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeBudget(c.bytes, c.ratio, u"X").Limit(), c.limit) << c.bytes << " bytes, ratio " << c.ratio;
  }
  for (const char* bad : {"", "0", "4097", "-1", "12x", " 8"}) EXPECT_EQ(ParseDecodeRatio(bad), 0u) << bad;
  EXPECT_EQ(ParseDecodeRatio("4096"), 4096u);
  EXPECT_EQ(ParseDecodeRatio("1"), 1u);
}

// An array of 4,194,301 cells is charged 48 + 16 * 4,194,301 bytes: exactly the 64 MiB floor.
TEST(DecodeBudget, ATotalExactlyAtTheBudgetPassesOneCellMoreIsRefused) {
  constexpr size_t kAtFloor = ((size_t{64} << 20) - DecodeBudget::kStoreBytes) / DecodeBudget::kCellBytes;
  static_assert(DecodeBudget::kStoreBytes + kAtFloor * DecodeBudget::kCellBytes == DecodeBudget::kFloorBytes);
  DecodeBudget at(kAtFloor, 1, u"THE_SETTING");
  EXPECT_EQ(EmptyCells(kAtFloor, at).AsArray().Count(), kAtFloor);
  EXPECT_EQ(at.Left(), 0u);
  DecodeBudget over(kAtFloor + 1, 1, u"THE_SETTING");
  const ErrorInfo e = testing::Raised([&] { EmptyCells(kAtFloor + 1, over); });
  EXPECT_EQ(e.Number(), ErrRemoteTooLarge);
  EXPECT_EQ(ToUtf8(e.Description()),
            "message too large: its values would take more than 67108864 bytes once decoded, the budget of a message "
            "of 4194302 bytes (1 times its size, at least 67108864 bytes; the ratio is set by THE_SETTING)");
}

// Six million Longs of five varint bytes each: a 36 MB request whose cells take 96 MB decoded,
// which the default ratio lets through and ratio 2 refuses at twice the request's size.
TEST(DecodeBudget, ALargeNumericArrayPassesUnderTheDefaultRatio) {
  constexpr int32_t kCells = 6'000'000;
  wire::InvokeRequest request;
  wire::PackedArray& a = *request.mutable_arguments();
  a.add_upper_bounds(kCells - 1);
  a.set_kinds(std::string(kCells, static_cast<char>(wire::Value::kLongValueFieldNumber)));
  a.mutable_integers()->Reserve(kCells);
  for (int32_t i = 0; i < kCells; ++i) a.add_integers(int64_t{1} << 30 | i);
  const size_t size = request.ByteSizeLong();
  ASSERT_GT(size, 36'000'000u);
  DecodeBudget standard(size, DecodeBudget::kDefaultRatio, u"X");
  EXPECT_EQ(DecodeArguments(request.arguments(), standard).size(), static_cast<size_t>(kCells));
  DecodeBudget tight(size, 2, u"X");
  const ErrorInfo e = testing::Raised([&] { DecodeArguments(request.arguments(), tight); });
  EXPECT_EQ(e.Number(), ErrRemoteTooLarge);
  EXPECT_NE(e.Description().find(u"more than " + detail::IntegerText(static_cast<int64_t>(2 * size)) + u" bytes"),
            String::npos)
      << e.what();
}

// Every part of a value is charged to one budget: nested arrays, their stores, and texts whether
// or not they share a store with an earlier cell.
TEST(DecodeBudget, ChargesFollowFromTheMessageAlone) {
  wire::Value nested = Around(Around(ArrayOf({2}, 3)));
  DecodeBudget budget = DecodeBudget::Fixed(DecodeBudget::kFloorBytes);
  DecodeValue(nested, budget);
  // Three arrays (48 each) of one, one and three cells (16 each).
  EXPECT_EQ(budget.Limit() - budget.Left(), 3 * 48u + 5 * 16u);

  wire::Value texts;
  wire::PackedArray& t = *texts.mutable_packed_array();
  t.add_upper_bounds(3);
  t.set_kinds(std::string(4, static_cast<char>(wire::Value::kStringUtf16FieldNumber)));
  for (const char16_t* text : {u"ab", u"ab", u"ab", u""}) {
    t.add_text_units(static_cast<uint32_t>(std::u16string_view(text).size()));
    t.mutable_texts_utf16()->append(EncodeText(text));
  }
  DecodeBudget forTexts = DecodeBudget::Fixed(DecodeBudget::kFloorBytes);
  DecodeValue(texts, forTexts);
  // The array and its four cells, three texts of two units, the empty text nothing.
  EXPECT_EQ(forTexts.Limit() - forTexts.Left(), 48u + 4 * 16u + 3 * (48u + 4u));

  DecodeBudget small = DecodeBudget::Fixed(100);
  wire::Value text;
  text.set_string_utf16(std::string(54, 'a'));
  const ErrorInfo e = testing::Raised([&] { DecodeValue(text, small); });
  EXPECT_EQ(e.Number(), ErrRemoteTooLarge);
  DecodeBudget enough = DecodeBudget::Fixed(48 + 52);
  wire::Value fits;
  fits.set_string_utf16(std::string(52, 'a'));
  EXPECT_EQ(CStr(DecodeValue(fits, enough)).size(), 26u);
}

// Text cells of an array are charged for their characters as a String value is: two distinct
// texts of 1,000 units take at least their 4,000 bytes from the budget.
TEST(WireCodec, TextCellsOfAnArrayAreChargedToTheBudget) {
  wire::Value v;
  wire::PackedArray& a = *v.mutable_packed_array();
  a.add_upper_bounds(1);
  a.set_kinds(std::string(2, static_cast<char>(wire::Value::kStringUtf16FieldNumber)));
  for (char16_t fill : {u'a', u'b'}) {
    a.add_text_units(1000);
    a.mutable_texts_utf16()->append(EncodeText(String(1000, fill)));
  }
  DecodeBudget budget = DecodeBudget::Fixed(DecodeBudget::kFloorBytes);
  const Variant back = DecodeValue(v, budget);
  ASSERT_EQ(back.AsArray().Count(), 2u);
  EXPECT_EQ(CStr(back.AsArray().Elements()[1]), String(1000, u'b'));
  EXPECT_GE(budget.Limit() - budget.Left(), 2 * 2000u);
}

TEST(WireCodec, NamesMustBeNonEmptyAndBounded) {
  EXPECT_EQ(DecodeName(EncodeText(u"OVRAServer.PrivateServer"), u"the ProgID"), u"OVRAServer.PrivateServer");
  for (const std::string& bad : {std::string(), std::string(2 * kMaxNameUnits + 2, 'a'), std::string("abc")}) {
    const ErrorInfo e = testing::Raised([&] { DecodeName(bad, u"the ProgID"); });
    EXPECT_EQ(e.Number(), ErrRemoteBadMessage);
    EXPECT_NE(e.Description().find(u"the ProgID"), String::npos);
  }
}

TEST(WireCodec, HugeFaultTextsAreCutWithAMarkerAndNeverInsideASurrogatePair) {
  const String pair = u"\U0001F600";  // two code units
  const struct {
    const char* name;
    String description;
    String expected;
  } cases[] = {
      {"at the bound", String(kMaxFaultTextUnits, u'a'), String(kMaxFaultTextUnits, u'a')},
      {"one beyond", String(kMaxFaultTextUnits + 1, u'a'),
       String(kMaxFaultTextUnits, u'a') + u" [... 1 more characters cut]"},
      {"8 Mi units", String(8u << 20, u'a'),
       String(kMaxFaultTextUnits, u'a') + u" [... " + FromUtf8(std::to_string((8u << 20) - kMaxFaultTextUnits)) +
           u" more characters cut]"},
      {"a pair across the bound", String(kMaxFaultTextUnits - 1, u'a') + pair + u"b",
       String(kMaxFaultTextUnits - 1, u'a') + u" [... 3 more characters cut]"},
  };
  for (const auto& c : cases) {
    wire::Fault f;
    EncodeFault(ErrorInfo(5, String(40000, u's'), c.description, 7), f);
    const ErrorInfo back = DecodeFault(f);
    EXPECT_EQ(back.Description(), c.expected) << c.name;
    EXPECT_EQ(back.Number(), 5) << c.name;
    EXPECT_EQ(back.Line(), 7) << c.name;
    EXPECT_EQ(back.Source().size(), kMaxFaultTextUnits + String(u" [... 7232 more characters cut]").size()) << c.name;
  }
}

TEST(WireCodec, FaultsKeepEveryField) {
  // The number is negative as an int32_t, and the description holds an unpaired surrogate that
  // valid UTF-8 cannot carry, so both show whether a field is altered on the way.
  const ErrorInfo original(static_cast<int32_t>(0x80044001u), u"Pack.InParam(Let)", u"無效 \xD800", 70);
  wire::Fault f;
  EncodeFault(original, f);
  wire::Fault parsed;
  ASSERT_TRUE(parsed.ParseFromString(f.SerializeAsString()));
  const ErrorInfo back = DecodeFault(parsed);
  EXPECT_EQ(back.Number(), original.Number());
  EXPECT_EQ(back.Source(), original.Source());
  EXPECT_EQ(back.Description(), original.Description());
  EXPECT_EQ(back.Line(), 70);
}

}  // namespace
}  // namespace dadaz::remote
