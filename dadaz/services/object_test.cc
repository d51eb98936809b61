/*
 * Runs late-bound calls against a three-entry member table and checks which entry is picked, how
 * arguments are padded and written back, and which error number a bad call raises. Counter
 * overrides ClassName and Members but not Invoke, so its calls take the default route through
 * Object into kCounterMembers, whose thunks cast the Object back to Counter and work on m_Value.
 * The registry tests create objects by name through factories and unregister the names they added.
 */
#include "dadaz/services/object.h"

#include <gtest/gtest.h>

#include <memory>

#include "dadaz/common/convert.h"
#include "dadaz/services/class_registry.h"
#include "dadaz/testing/raised.h"

namespace dadaz {
namespace {

// A small class with one member of each kind, a by-reference parameter and an optional one.
class Counter : public Object {
 public:
  String ClassName() const override { return u"Counter"; }
  const MemberTable* Members() const override;
  int32_t m_Value = 0;
};

// Both Value entries share one name and dispatch id 0, so each index holds two candidates for them
// and the call kind decides. The lambdas must stay captureless, since MemberInfo::Call is a plain
// function pointer.
const MemberTable kCounterMembers{
    {.Name = u"Value",
     .DispId = 0,
     .Kind = CallKind::PropertyGet,
     .Call = [](Object& o, std::vector<Variant>&) { return Variant(static_cast<Counter&>(o).m_Value); },
     .UiDefault = true},
    {.Name = u"Value",
     .DispId = 0,
     .Kind = CallKind::PropertyLet,
     .Params = {{u"RHS"}},
     .Call =
         [](Object& o, std::vector<Variant>& a) {
           // RHS is not optional, so MemberTable::Invoke has already refused a call without it and
           // a[0] exists.
           static_cast<Counter&>(o).m_Value = CLng(a[0]);
           return Variant();
         }},
    {.Name = u"AddTo",
     .DispId = 7,
     .Params = {{u"Target", true}, {u"Step", false, true}},
     .Call =
         [](Object& o, std::vector<Variant>& a) {
           // args is padded to two entries before the thunk runs, so a[1] can be read even when
           // the caller passed only Target.
           const int32_t step = a[1].IsMissing() ? 1 : CLng(a[1]);
           a[0] = Variant(CLng(a[0]) + step * static_cast<Counter&>(o).m_Value);
           return Variant(true);
         },
     .HelpString = u"adds the value to Target",
     .Hidden = true},
};

// Defined below the table because it needs kCounterMembers, whose thunks in turn need the complete
// Counter.
const MemberTable* Counter::Members() const { return &kCounterMembers; }


TEST(MemberTable, CallsByNameAndByIdRunTheSameMember) {
  auto counter = std::make_shared<Counter>();
  CallByName(counter, u"value", CallKind::PropertyLet, {Variant(3)});
  EXPECT_EQ(CallByName(counter, u"VALUE", CallKind::PropertyGet).AsLong(), 3);
  EXPECT_EQ(CallByName(counter, u"Value", CallKind::Method).AsLong(), 3);  // a get answers a method call
  // InvokeById takes args by non-const reference, so even a call without arguments needs a named
  // vector.
  std::vector<Variant> none;
  EXPECT_EQ(counter->InvokeById(0, CallKind::PropertyGet, none).AsLong(), 3);
}

TEST(MemberTable, ByReferenceArgumentsComeBackAndOptionalOnesMayBeLeftOut) {
  auto counter = std::make_shared<Counter>();
  counter->m_Value = 2;
  std::vector<Variant> args{Variant(10)};
  EXPECT_TRUE(counter->Invoke(u"addto", CallKind::Method, args).AsBoolean());
  // The call grows args to two entries for Step and then cuts it back to the one given, while slot
  // 0 keeps the write: 10 + 1 * 2 = 12.
  ASSERT_EQ(args.size(), 1u);
  EXPECT_EQ(args[0].AsLong(), 12);
  std::vector<Variant> withStep{Variant(10), Variant(5)};
  counter->InvokeById(7, CallKind::Method, withStep);
  EXPECT_EQ(withStep[0].AsLong(), 20);
}

TEST(MemberTable, WrongCallsRaiseThePlatformErrors) {
  auto counter = std::make_shared<Counter>();
  // One empty vector serves several calls, as each throws before the table resizes args.
  std::vector<Variant> none;
  std::vector<Variant> three{Variant(1), Variant(2), Variant(3)};
  std::vector<Variant> missingRequired{Variant::Missing()};
  EXPECT_EQ(testing::ErrorNumber([&] { counter->Invoke(u"Nope", CallKind::Method, none); }), 438);
  // AddTo exists only as a method and a let accepts only a let, so the lookup fails with 438
  // before the arguments are counted.
  EXPECT_EQ(testing::ErrorNumber([&] { counter->Invoke(u"AddTo", CallKind::PropertyLet, none); }), 438);
  EXPECT_EQ(testing::ErrorNumber([&] { counter->InvokeById(99, CallKind::Method, none); }), 438);
  EXPECT_EQ(testing::ErrorNumber([&] { counter->Invoke(u"AddTo", CallKind::Method, none); }), 449);
  // An explicit Missing in a required slot counts as not passed.
  EXPECT_EQ(testing::ErrorNumber([&] { counter->Invoke(u"AddTo", CallKind::Method, missingRequired); }), 449);
  EXPECT_EQ(testing::ErrorNumber([&] { counter->Invoke(u"AddTo", CallKind::Method, three); }), 450);
  EXPECT_EQ(testing::ErrorNumber([&] { CallByName(nullptr, u"Value", CallKind::PropertyGet); }), 91);
}

TEST(MemberTable, PublishesFlagsAndHelpStrings) {
  const MemberInfo* add = kCounterMembers.Find(7, CallKind::Method);
  ASSERT_NE(add, nullptr);
  EXPECT_TRUE(add->Hidden);
  EXPECT_EQ(add->HelpString, u"adds the value to Target");
  const MemberInfo* value = kCounterMembers.Find(u"value", CallKind::PropertyGet);
  ASSERT_NE(value, nullptr);
  EXPECT_TRUE(value->UiDefault);
  EXPECT_EQ(kCounterMembers.Members().size(), 3u);
}

TEST(ClassRegistry, CreatesByCaseInsensitiveProgIdAndLaterRegistrationsReplace) {
  RegisterClass(u"Test.Counter", [] { return std::make_shared<Counter>(); });
  EXPECT_EQ(CreateObject(u"TEST.counter")->ClassName(), u"Counter");
  // The name differs from the first only in case, so it takes over that entry; the 9 tells the new
  // factory from the old one, whose counter starts at 0.
  RegisterClass(u"test.COUNTER", [] {
    auto c = std::make_shared<Counter>();
    c->m_Value = 9;
    return c;
  });
  EXPECT_EQ(CallByName(CreateObject(u"Test.Counter"), u"Value", CallKind::PropertyGet).AsLong(), 9);
  UnregisterClass(u"Test.Counter");
  EXPECT_EQ(testing::ErrorNumber([] { CreateObject(u"Test.Counter"); }), 429);
  // A factory that is found but returns an empty reference gives the same error as an unknown
  // name.
  RegisterClass(u"Test.Null", [] { return ObjectRef(); });
  EXPECT_EQ(testing::ErrorNumber([] { CreateObject(u"Test.Null"); }), 429);
  UnregisterClass(u"Test.Null");
}

TEST(ClassRegistry, TheLibraryRegistersItsOwnClasses) {
  EXPECT_EQ(CreateObject(u"DADAz.Pack")->ClassName(), u"Pack");
  EXPECT_TRUE(IsClassRegistered(u"dadaz.pack"));
}

}  // namespace
}  // namespace dadaz
