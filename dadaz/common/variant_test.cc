/*
 * Checks Variant, Decimal and Array through their public members. Failing calls run in a lambda
 * under ErrorNumber, which yields the platform error number to compare: 6 for overflow, 9 for a
 * bad subscript or bound, 13 for a type mismatch. The growth tests judge the element store from
 * outside, by watching the address of the first element. The tests share no state, so their order
 * does not matter.
 */
#include "dadaz/common/variant.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>

#include "dadaz/services/object.h"
#include "dadaz/testing/raised.h"

namespace dadaz {
namespace {

class Thing : public Object {
 public:
  String ClassName() const override { return u"Thing"; }
};

using testing::ErrorNumber;

TEST(Variant, ConstructorsPickTheAutomationType) {
  struct Case {
    const char* name;
    Variant value;
    VarType type;
  };
  const Case cases[] = {
      {"default", Variant(), VarType::Empty},
      {"Null", Variant::Null(), VarType::Null},
      {"Missing", Variant::Missing(), VarType::Error},
      {"int16", Variant(int16_t{1}), VarType::Integer},
      {"plain 5", Variant(5), VarType::Long},
      {"float", Variant(1.5f), VarType::Single},
      {"double", Variant(1.5), VarType::Double},
      {"Currency", Variant(Currency::FromScaled(1)), VarType::Currency},
      {"Date", Variant(Date::FromSerial(1)), VarType::Date},
      {"bool", Variant(true), VarType::Boolean},
      {"uint8", Variant(uint8_t{7}), VarType::Byte},
      {"Decimal", Variant(Decimal::Parse("1.5")), VarType::Decimal},
      {"u16 literal", Variant(u"x"), VarType::String},
      {"UTF-8 literal", Variant("x"), VarType::String},
      {"object", Variant(std::make_shared<Thing>()), VarType::Object},
      {"Nothing", Variant(ObjectRef()), VarType::Object},
      {"array", Variant(Array{Variant(1)}), VarType::Variant},
      {"bytes", Variant::Bytes({1}), VarType::Byte},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.value.Type(), c.type);
  }
  // Missing is an Error value, so Type cannot tell it from ErrorValue(5); IsMissing can. Likewise
  // a byte array and a single byte both report Byte, and IsArray separates them, even for an array
  // without elements.
  EXPECT_TRUE(Variant::Missing().IsMissing());
  EXPECT_FALSE(Variant::ErrorValue(5).IsMissing());
  EXPECT_TRUE(Variant::Bytes({}).IsArray());
  EXPECT_FALSE(Variant::Bytes({}).IsNull());
}

// An accessor converts nothing: the text 12 is not read as a number, and even the lossless step
// from Integer to Long is refused.
TEST(Variant, AccessorsRefuseOtherTypesWithTypeMismatch) {
  const Variant text(u"12");
  EXPECT_EQ(ErrorNumber([&] { (void)text.AsLong(); }), 13);
  EXPECT_EQ(ErrorNumber([&] { (void)Variant(5).AsString(); }), 13);
  EXPECT_EQ(ErrorNumber([&] { (void)Variant(int16_t{5}).AsLong(); }), 13);
  EXPECT_EQ(ErrorNumber([&] { (void)Variant::Bytes({1}).AsArray(); }), 13);
  EXPECT_EQ(ErrorNumber([&] { (void)Variant(Array()).AsBytes(); }), 13);
  EXPECT_EQ(Variant(u"").AsString(), u"");
  EXPECT_EQ(Variant(ObjectRef()).AsObject(), nullptr);
}

TEST(Variant, CopiesAreIndependentValues) {
  Variant a(Array{Variant(u"one"), Variant(2)});
  Variant b = a;
  b.AsArray()(0) = Variant(u"changed");
  EXPECT_EQ(a.AsArray()(0).AsString(), u"one");
  EXPECT_EQ(b.AsArray()(0).AsString(), u"changed");

  Variant bytes = Variant::Bytes({1, 2});
  Variant copy = bytes;
  copy.AsBytes()[0] = 9;
  EXPECT_EQ(bytes.AsBytes()[0], 1);

  // Nested arrays: changing the inner array of a copy leaves the original alone.
  Variant outer(Array{Variant(Array{Variant(1)})});
  Variant outerCopy = outer;
  outerCopy.AsArray()(0).AsArray()(0) = Variant(2);
  EXPECT_EQ(outer.AsArray()(0).AsArray()(0).AsLong(), 1);
}

TEST(Variant, CopyingSharesTheStoreUntilAWrite) {
  Variant a(Array::Vector(99999));
  Variant b = a;
  // as_const selects the read-only accessor. The plain AsArray counts as a write and would detach
  // the shared store before the addresses are compared.
  EXPECT_EQ(&std::as_const(a).AsArray(), &std::as_const(b).AsArray());
  b.AsArray();  // a write access takes a private copy
  EXPECT_NE(&std::as_const(a).AsArray(), &std::as_const(b).AsArray());
}

TEST(Variant, MoveLeavesEmpty) {
  Variant a(u"text");
  Variant b = std::move(a);
  EXPECT_TRUE(a.IsEmpty());  // NOLINT(bugprone-use-after-move): moved-from state is specified
  EXPECT_EQ(b.AsString(), u"text");
  const Variant& same = b;
  b = same;  // self-assignment keeps the value
  EXPECT_EQ(b.AsString(), u"text");
}

TEST(Decimal, ParseAndCompare) {
  EXPECT_TRUE(Decimal::Parse("-12.50") == Decimal::Parse("-12.5"));
  EXPECT_TRUE(Decimal::Parse("0") == Decimal::Parse("-0.000"));
  EXPECT_FALSE(Decimal::Parse("1") == Decimal::Parse("-1"));
  // This is 2^96 - 1, the largest mantissa; the blanks around it are accepted. One more overflows
  // with 6 below, while malformed text gives 13.
  const Decimal d = Decimal::Parse(" 79228162514264337593543950335 ");
  EXPECT_EQ(d.Mantissa(), Decimal::kMaxMantissa);
  EXPECT_EQ(d.Scale(), 0);
  EXPECT_EQ(Decimal::Parse("1.00000000000000000000000000005").Scale(), 28);  // rounded to 28 places
  EXPECT_EQ(ErrorNumber([] { Decimal::Parse("79228162514264337593543950336"); }), 6);
  EXPECT_EQ(ErrorNumber([] { Decimal::Parse("12a"); }), 13);
  EXPECT_EQ(ErrorNumber([] { Decimal::Parse(""); }), 13);
  EXPECT_EQ(ErrorNumber([] { Decimal::Parse("1.2.3"); }), 13);
}

TEST(Array, BoundsAndIndexing) {
  // Vector takes the upper bound, not the count: Vector(2) has the three elements 0 to 2, and
  // Vector(-1) has none.
  Array v = Array::Vector(2);
  EXPECT_EQ(v.Dims(), 1);
  EXPECT_EQ(v.LBound(), 0);
  EXPECT_EQ(v.UBound(), 2);
  EXPECT_TRUE(v(2).IsEmpty());
  EXPECT_EQ(ErrorNumber([&] { v(3); }), 9);
  EXPECT_EQ(ErrorNumber([&] { v(-1); }), 9);
  EXPECT_EQ(ErrorNumber([&] { v(0, 0); }), 9);
  EXPECT_EQ(ErrorNumber([&] { (void)v.UBound(2); }), 9);
  EXPECT_EQ(Array::Vector(-1).UBound(), -1);
  EXPECT_EQ(Array().UBound(), -1);

  Array m = Array::Matrix(2, 1);
  m(2, 1) = Variant(21);
  EXPECT_EQ(m.UBound(1), 2);
  EXPECT_EQ(m.UBound(2), 1);
  // m has 3 rows and 2 columns, so m(2, 1) lies at 2 + 1 * 3 = 5, the last of its 6 elements.
  EXPECT_EQ(m.Elements()[2 + 1 * 3].AsLong(), 21);  // first index varies fastest
  EXPECT_EQ(ErrorNumber([&] { m(3, 0); }), 9);
  EXPECT_EQ(ErrorNumber([&] { m(0); }), 9);
  EXPECT_EQ(Array::Matrix(-1, 3).Count(), 0u);
}

// An upper bound of kMax means kMax + 1 elements along that dimension, which a signed 32-bit count
// cannot hold, so it gives 6 even when the other dimension is empty and the product would be zero.
// With bounds of 65535 both extents fit, but 65536 * 65536 = 2^32 elements do not, which gives 7.
TEST(Array, BoundsWhoseCountOrArithmeticCannotHoldAreRefused) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  struct Case {
    const char* name;
    std::function<void()> build;
    int number;
  };
  const Case cases[] = {
      {"empty matrix, last bound at the limit", [] { Array::Matrix(-1, kMax); }, 6},
      {"empty matrix, first bound at the limit", [] { Array::Matrix(kMax, -1); }, 6},
      {"vector at the limit", [] { Array::Vector(kMax); }, 6},
      {"grown to the limit", [] { Array::Matrix(-1, 0).ReDimPreserve(kMax); }, 6},
      {"reserved to the limit", [] { Array().Reserve(kMax); }, 6},
      {"more elements than 32 bits count", [] { Array::Matrix(65535, 65535); }, 7},
      {"bound below -1", [] { Array::Matrix(-2, 0); }, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorNumber(c.build), c.number);
  }
  // The largest extents that hold still give bounds that their callers can step past by one.
  Array wide = Array::Matrix(-1, kMax - 1);
  // The extent is now exactly kMax, the largest that fits, and the empty first dimension keeps the
  // count at zero.
  EXPECT_EQ(wide.UBound(2), kMax - 1);
  EXPECT_EQ(wide.Count(), 0u);
}

TEST(Array, ReDimPreserveKeepsCellsAndGrowsAmortised) {
  Array m = Array::Matrix(1, 0);
  const Variant* store = nullptr;
  int reallocations = 0;
  for (int32_t row = 0; row < 10000; ++row) {
    m.ReDimPreserve(row);
    m(0, row) = Variant(row);
    m(1, row) = Variant(-row);
    // A changed address stands for a reallocation; one that extends the block in place goes
    // unnoticed. The first pass counts as well, because store starts as null.
    if (m.Elements().data() != store) {
      ++reallocations;
      store = m.Elements().data();
    }
  }
  EXPECT_LT(reallocations, 40);
  EXPECT_EQ(m.UBound(2), 9999);
  EXPECT_EQ(m(0, 1234).AsLong(), 1234);
  EXPECT_EQ(m(1, 9999).AsLong(), -9999);
  m.ReDimPreserve(-1);
  EXPECT_EQ(m.UBound(2), -1);
  EXPECT_EQ(m.UBound(1), 1);
}

TEST(Array, InsertingBeforeTheFirstSlotIsAmortised) {
  Array m = Array::Matrix(1, -1);
  const Variant* store = nullptr;
  int reallocations = 0;
  for (int32_t k = 0; k < 3000; ++k) {
    m.InsertLast(0, 2);
    for (int32_t p = 0; p < 2; ++p) {
      m(0, p) = Variant(-(2 * k + 2 - p));  // slot p of this block holds -(2k + 2 - p)
      m(1, p) = Variant(u"s" + FromUtf8(std::to_string(2 * k + 2 - p)));
    }
    // Without a reallocation the cells stay in place and the store starts four cells earlier.
    if (store == nullptr || m.Elements().data() + 4 != store) ++reallocations;
    store = m.Elements().data();
  }
  EXPECT_LT(reallocations, 60);
  ASSERT_EQ(m.UBound(2), 5999);
  for (int32_t p = 0; p <= 5999; ++p) {
    // The block inserted last, k = 2999, sits in front: its slot 0 holds -(5998 + 2) = -6000,
    // which is p - 6000. ASSERT stops at the first wrong cell instead of reporting thousands.
    ASSERT_EQ(m(0, p).AsLong(), p - 6000);
    ASSERT_EQ(m(1, p).AsString(), u"s" + FromUtf8(std::to_string(6000 - p)));
  }
  // Insertions nearer either end move the nearer part; growing at the end keeps the front room.
  Array v = Array::Vector(9);
  for (int32_t i = 0; i <= 9; ++i) v(i) = Variant(i);
  // Slot 2 of 10 is nearer the front, so slots 0 and 1 move into front room; slot 9 of 11 is
  // nearer the end, so the values 8 and 9 move back. ReDimPreserve then makes 21 slots and the
  // last insertion 22, hence the upper bound 21. In expected, -1 marks an Empty slot.
  v.InsertLast(2, 1);
  v.InsertLast(9, 2);
  v.ReDimPreserve(20);
  v.InsertLast(1, 1);
  const int32_t expected[] = {0, -1, 1, -1, 2, 3, 4, 5, 6, 7, -1, -1, 8, 9};
  for (int32_t i = 0; i < 14; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(v(i).IsEmpty() ? -1 : v(i).AsLong(), expected[i]);
  }
  EXPECT_EQ(v.UBound(), 21);
  Array copy = v;
  EXPECT_EQ(copy(13).AsLong(), 9);
}

TEST(Array, InsertAndEraseMoveWholeSlotsOfTheLastDimension) {
  Array m = Array::Matrix(1, 2);
  for (int32_t p = 0; p <= 2; ++p) {
    m(0, p) = Variant(p);
    m(1, p) = Variant(u"r" + FromUtf8(std::to_string(p)));
  }
  m.InsertLast(0, 2);
  EXPECT_EQ(m.UBound(2), 4);
  EXPECT_TRUE(m(0, 0).IsEmpty());
  EXPECT_TRUE(m(1, 1).IsEmpty());
  EXPECT_EQ(m(0, 2).AsLong(), 0);
  EXPECT_EQ(m(1, 4).AsString(), u"r2");
  // Removes slot 1, inserted above, and slot 2, the former slot 0. The former slots 1 and 2 close
  // up behind the remaining Empty slot 0, so r1 is now in slot 1.
  m.EraseLast(1, 2);
  EXPECT_EQ(m.UBound(2), 2);
  EXPECT_TRUE(m(0, 0).IsEmpty());
  EXPECT_EQ(m(1, 1).AsString(), u"r1");
  // With slots 0 to 2 left, erasing two from slot 2 would need a slot 3, and position 4 lies
  // beyond the end.
  EXPECT_EQ(ErrorNumber([&] { m.EraseLast(2, 2); }), 9);
  EXPECT_EQ(ErrorNumber([&] { m.InsertLast(4, 1); }), 9);
}

}  // namespace
}  // namespace dadaz
