/*
 * GoogleTest cases that drive a Pack from both ends of a call and read the resulting arrays
 * element by element. Packet, Request and Reply build input arrays by hand, so InParam can be fed
 * odd types and malformed shapes that a Pack would not produce itself; Raised hands back the error
 * a call raised. Name look-up is checked against Scanned, a plain scan written independently of
 * the index inside Pack, with Looked turning the answer of Pack into the same Answer form. The
 * last cases carry a packet through late-bound calls, by name and by dispatch id, where the order
 * InParam, answers, OutParam matters.
 */
#include "dadaz/packet/pack.h"

#include <gtest/gtest.h>

#include <memory>

#include "dadaz/common/array.h"
#include "dadaz/common/convert.h"
#include "dadaz/common/text_case.h"
#include "dadaz/services/class_registry.h"
#include "dadaz/testing/raised.h"

namespace dadaz {
namespace {

// Error code of the missing-argument value, which a new Pack stores as its GUID element. The
// constant does not fit a signed 32-bit literal, hence the cast from unsigned.
constexpr int32_t kMissingCode = static_cast<int32_t>(0x80020004u);

// A packet as a server or client would receive it: id, guid, names, result, values.
Variant Packet(Variant id, Variant guid, Variant names, Variant result, std::vector<Variant> values = {}) {
  // The four fixed elements come first, so value i lands at index 4 + i, which is where GetInParam
  // reads the value of name i.
  std::vector<Variant> elements{std::move(id), std::move(guid), std::move(names), std::move(result)};
  for (auto& v : values) elements.push_back(std::move(v));
  return Variant(Array(std::move(elements)));
}

Variant Request(std::vector<Variant> names = {}, std::vector<Variant> values = {}) {
  // No names gives an Empty element 2 instead of an array without elements, the same form OutParam
  // leaves when nothing was sent.
  Variant list = names.empty() ? Variant() : Variant(Array(std::move(names)));
  // Names and values pair up by position alone; nothing here checks that both lists have the same
  // length.
  return Packet(RequestIdCode, u"{G}", std::move(list), u"", std::move(values));
}

// The result is passed as given, so a case can put text, a number or a (code, message) array into
// element 3.
Variant Reply(Variant result, std::vector<Variant> names = {}, std::vector<Variant> values = {}) {
  Variant list = names.empty() ? Variant() : Variant(Array(std::move(names)));
  return Packet(ReplyIdCode, u"{G}", std::move(list), std::move(result), std::move(values));
}

const Array& Elements(const Variant& packet) { return packet.AsArray(); }

using testing::Raised;

// The constructor goes through ClearOutParam, so a new Pack can take parameters at once. The upper
// bound is 3 because only the fixed elements exist, and element 2 stays Empty because OutParam
// fills it in only when at least one name was sent.
TEST(PackOutput, NewPackHoldsAnOpenRequestWithTheMissingGuid) {
  Pack pack;
  const Variant out = pack.OutParam();
  const Array& e = Elements(out);
  ASSERT_EQ(e.UBound(), 3);
  EXPECT_EQ(e(0).AsLong(), 0x55AA0101);
  EXPECT_EQ(e(1).AsError(), kMissingCode);
  EXPECT_TRUE(e(2).IsEmpty());
  EXPECT_EQ(e(3).AsString(), u"");
}

// userName takes index 0 and Other index 1. USERNAME then equals the stored name 0 as text, so
// element 4 + 0 is overwritten and neither count grows: two parameters give an upper bound of 3 +
// 2 = 5.
TEST(PackOutput, SameNameInAnotherCaseReplacesTheValueInPlace) {
  Pack pack;
  EXPECT_EQ(pack.ClearOutParam(Variant(u"X")), u"");
  pack.SendOutParam(u"userName", Variant(5));
  pack.SendOutParam(u"Other", Variant(u"o"));
  pack.SendOutParam(u"USERNAME", Variant(7));
  const Variant out = pack.OutParam();
  const Array& e = Elements(out);
  ASSERT_EQ(e.UBound(), 5);
  EXPECT_EQ(e(1).AsString(), u"X");
  const Array& names = e(2).AsArray();
  ASSERT_EQ(names.UBound(), 1);
  EXPECT_EQ(names(0).AsString(), u"USERNAME");
  EXPECT_EQ(names(1).AsString(), u"OTHER");
  EXPECT_EQ(e(4).AsLong(), 7);
  EXPECT_EQ(e(5).AsString(), u"o");
}

// Upper-casing turns ß into SS, so the stored name is already STRASSE when the second call
// compares against it, and the packet keeps a single parameter holding the later value.
TEST(PackOutput, NamesAreUpperCasedWithUnicodeRules) {
  Pack pack;
  pack.SendOutParam(u"straße", Variant(1));
  pack.SendOutParam(u"STRASSE", Variant(2));  // equal under case folding: same parameter
  const Array& e = Elements(pack.OutParam());
  ASSERT_EQ(e.UBound(), 4);
  EXPECT_EQ(e(2).AsArray()(0).AsString(), u"STRASSE");
  EXPECT_EQ(e(4).AsLong(), 2);
}

// An array sent as a value remains one nested element, and an array of Byte can still be read with
// AsBytes, so neither is flattened or converted on its way into the packet.
TEST(PackOutput, ValuesOfAnyTypeTravelUnchanged) {
  Pack pack;
  pack.SendOutParam(u"empty", Variant());
  pack.SendOutParam(u"list", Variant(Array{Variant(1), Variant(u"two")}));
  pack.SendOutParam(u"bytes", Variant::Bytes({1, 2, 3}));
  const Array& e = Elements(pack.OutParam());
  EXPECT_TRUE(e(4).IsEmpty());
  EXPECT_EQ(e(5).AsArray()(1).AsString(), u"two");
  EXPECT_EQ(e(6).AsBytes(), (std::vector<uint8_t>{1, 2, 3}));
}

// The Pack goes on writing into its own output array after handing it out. The packet returned
// first must keep its value 1 and its upper bound 4 while the Pack moves on to 2 and a second
// parameter.
TEST(PackOutput, ReturnedPacketIsAnIndependentValue) {
  Pack pack;
  pack.SendOutParam(u"a", Variant(1));
  Variant first = pack.OutParam();
  pack.SendOutParam(u"a", Variant(2));
  pack.SendOutParam(u"b", Variant(3));
  EXPECT_EQ(Elements(first).UBound(), 4);
  EXPECT_EQ(Elements(first)(4).AsLong(), 1);
  EXPECT_EQ(Elements(pack.OutParam())(4).AsLong(), 2);
}

TEST(PackOutput, OutParamWithoutParametersLeavesTheNameListEmpty) {
  Pack pack;
  pack.ClearOutParam(Variant(u"G"));
  EXPECT_TRUE(Elements(pack.OutParam())(2).IsEmpty());
  // A cleared packet forgets the names of the previous request.
  pack.SendOutParam(u"a", Variant(1));
  // Restarting shrinks the array to nothing before growing it to four elements again. Without that
  // step the name list filled in for the earlier request would still sit in element 2, since
  // OutParam does not touch that element when the name count is 0.
  pack.ClearOutParam(Variant(u"G"));
  const Variant out = pack.OutParam();
  EXPECT_EQ(Elements(out).UBound(), 3);
  EXPECT_TRUE(Elements(out)(2).IsEmpty());
}

// A hundred names pass the threshold of 32 at which SendOutParam stops scanning and builds its
// index by folded name. Replacements must hit the same slots as before: name7 goes to element 11
// and NAME99 to element 103.
TEST(PackOutput, LargePacketsStillReplaceByName) {
  Pack pack;
  for (int i = 0; i < 100; ++i) pack.SendOutParam(u"Name" + FromUtf8(std::to_string(i)), Variant(i));
  pack.SendOutParam(u"name7", Variant(u"seven"));
  pack.SendOutParam(u"NAME99", Variant(u"last"));
  // This name is added while the index already exists, so it also tests that new entries get into
  // it. It becomes index 100 under the folded form of its stored name; STRASSE folds to the same
  // key and replaces element 104 instead of adding a 102nd parameter.
  pack.SendOutParam(u"straße", Variant(1));
  pack.SendOutParam(u"STRASSE", Variant(2));
  const Array& e = Elements(pack.OutParam());
  ASSERT_EQ(e.UBound(), 4 + 100);
  EXPECT_EQ(e(4 + 7).AsString(), u"seven");
  EXPECT_EQ(e(4 + 99).AsString(), u"last");
  EXPECT_EQ(e(4 + 100).AsLong(), 2);
  EXPECT_EQ(e(2).AsArray()(100).AsString(), u"STRASSE");
}

TEST(PackOutput, TooManyParametersOverflow) {
  Pack pack;
  // The element count starts at 4 for the fixed elements, and 4 + 32763 = 32767 is the largest
  // value its 16-bit counter can hold.
  for (int i = 0; i < 32763; ++i) pack.SendOutParam(u"P" + FromUtf8(std::to_string(i)), Variant(i));
  // The limit is tested before either counter or array changes, so the refused call leaves a valid
  // packet whose upper bound is still 32766. The name has to be a new one: replacing an existing
  // parameter returns before that test.
  const ErrorInfo e = Raised([&] { pack.SendOutParam(u"ONE_MORE", Variant(0)); });
  EXPECT_EQ(e.Number(), 6);
  // The error leaves with the name of the Pack member as its source, while the source it was
  // raised with moves to the end of the description in parentheses. The same pattern shows in the
  // other expected texts.
  EXPECT_EQ(e.Source(), u"Pack.SendOutParam(Let)");
  EXPECT_EQ(e.Description(), u"Overflow(DADAz)");
  EXPECT_EQ(Elements(pack.OutParam()).UBound(), 32766);
}

// The server does not call ClearOutParam: accepting the request starts the reply, copies the GUID
// from element 1 and presets the result to (0, Success), so a server that records no failure
// reports success.
TEST(PackServer, AcceptingARequestOpensAReplyWithTheSameGuid) {
  Pack server;
  server.InParam(Request());
  const Array& e = Elements(server.OutParam());
  ASSERT_EQ(e.UBound(), 3);
  EXPECT_EQ(e(0).AsLong(), static_cast<int32_t>(0xAA550101u));
  EXPECT_EQ(e(1).AsString(), u"{G}");
  EXPECT_TRUE(e(2).IsEmpty());
  EXPECT_EQ(e(3).AsArray()(0).AsLong(), 0);
  EXPECT_EQ(e(3).AsArray()(1).AsString(), u"Success");
  EXPECT_EQ(server.hCode().AsString(), u"{G}");
}

// The ID code is compared as a Double, which represents each 32-bit integer exactly, so the
// numeric type chosen by the sender does not matter. 1437204737 is RequestIdCode in decimal.
TEST(PackServer, IdCodeMatchesByNumericValueOfAnyNumericType) {
  struct Case {
    const char* name;
    Variant id;
    bool accepted;
  };
  // Currency is built from its value times 10000. A fraction of .5 is enough to fail, Empty counts
  // as 0 and so matches neither ID code, and text is refused even when its digits are right
  // because it is not a number.
  const Case cases[] = {
      {"Long", Variant(RequestIdCode), true},
      {"Double", Variant(1437204737.0), true},
      {"Decimal", Variant(Decimal::Parse("1437204737")), true},
      {"Currency", Variant(Currency::FromScaled(int64_t{1437204737} * 10000)), true},
      {"Double off by a fraction", Variant(1437204737.5), false},
      {"Empty", Variant(), false},
      {"Null", Variant::Null(), false},
      {"String", Variant(u"1437204737"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pack server;
    Variant packet = Packet(c.id, u"G", Variant(Array{Variant(u"A")}), u"", {Variant(42)});
    if (c.accepted) {
      server.InParam(packet);
      EXPECT_EQ(Elements(server.OutParam())(0).AsLong(), ReplyIdCode);
    } else {
      // The ID check is the last step of InParam, after the input array and its name list have
      // been stored, which is why the parameter can be read below although the call raised.
      const ErrorInfo e = Raised([&] { server.InParam(packet); });
      EXPECT_EQ(e.Number(), ErrInvalidInParam);
      EXPECT_EQ(e.Source(), u"Pack.InParam(Let)");
      EXPECT_EQ(e.Description(), u"InParameters (ID Code Check Fail)(InParam)");
      // The refused packet is nevertheless the current input.
      EXPECT_EQ(server.GetInParam(u"a").AsLong(), 42);
    }
  }
}

// Passing String as the data type must not convert the Currency value: its scaled form 125000,
// meaning 12.5, comes back intact.
TEST(PackServer, GetInParamFindsNamesCaseInsensitivelyAndKeepsTheirType) {
  Pack server;
  server.InParam(
      Request({Variant(u"USERNAME"), Variant(u"AMOUNT")}, {Variant(u"ann"), Variant(Currency::FromScaled(125000))}));
  EXPECT_EQ(server.GetInParam(u"username").AsString(), u"ann");
  EXPECT_EQ(server.GetInParam(u"Amount", u"String").AsCurrency().Scaled(), 125000);
  EXPECT_EQ(server.GetInParam(u"missing", u"Auto", Variant(0)).AsLong(), 0);
}

// Numeric entries match by their text, so 7 answers to "7". For an array of Byte that text is the
// number and not the character: 66 is found as "66", while "B" finds nothing and yields the
// default.
TEST(PackServer, NameEntriesOfAnyTypeAreComparedAsText) {
  Pack server;
  server.InParam(
      Packet(RequestIdCode, u"G", Variant(Array{Variant(7), Variant(u"B")}), u"", {Variant(u"seven"), Variant(u"b")}));
  EXPECT_EQ(server.GetInParam(u"7").AsString(), u"seven");
  // A name list sent as an array of Byte is read entry by entry as well.
  server.InParam(Packet(RequestIdCode, u"G", Variant::Bytes({65, 66}), u"", {Variant(1), Variant(2)}));
  EXPECT_EQ(server.GetInParam(u"66").AsLong(), 2);
  EXPECT_EQ(server.GetInParam(u"B", u"Auto", Variant(0)).AsLong(), 0);
}

// Which entry a look-up by name answers: its index, or the number of the error it raises.
struct Answer {
  // Position of the matching name, or -1 when nothing matched or an error was raised.
  int32_t index;
  // 0 when nothing was raised. The pair {-1, 0} therefore means the name is absent, which differs
  // from {-1, n} for a look-up that failed with error n.
  int32_t error;
  bool operator==(const Answer&) const = default;
};

// GoogleTest uses this operator to print both answers when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Answer& a) { return os << "{" << a.index << ", " << a.error << "}"; }

// The answer of a plain scan from the front: the first entry equal to name as text; an entry that
// has no text raises its error when the scan reaches it.
Answer Scanned(const std::vector<Variant>& names, const String& name) {
  for (size_t i = 0; i < names.size(); ++i) {
    String text;
    try {
      // Taking the text is the step that can fail, so it sits inside the try block; an error there
      // ends the scan at once, even if a later entry would have matched.
      text = names[i].IsString() ? names[i].AsString() : CStr(names[i]);
    } catch (const ErrorInfo& e) {
      return {-1, e.Number()};
    }
    if (TextEquals(text, name)) return {static_cast<int32_t>(i), 0};
  }
  return {-1, 0};
}

// The answer of Pack for a packet whose value i is i.
Answer Looked(Pack& pack, const String& name) {
  try {
    // The default of -1 keeps an absent name from raising ErrParamNotFound, and it cannot be
    // confused with a hit because the values in the packet are the indexes 0 and up.
    return {pack.GetInParam(name, u"Auto", Variant(-1)).AsLong(), 0};
  } catch (const ErrorInfo& e) {
    return {-1, e.Number()};
  }
}

// Value i is the number i, so what GetInParam returns tells which entry of the name list was
// matched.
Variant NumberedPacket(Variant names, size_t count) {
  std::vector<Variant> values;
  for (size_t i = 0; i < count; ++i) values.emplace_back(static_cast<int32_t>(i));
  return Packet(RequestIdCode, u"G", std::move(names), u"", std::move(values));
}

// FindInName has to give the answer of a scan from the front, errors included, even though it
// indexes lists of 32 or more entries. Each list here is queried through Pack and through Scanned,
// and the two answers must be equal.
TEST(PackServer, LongNameListsAnswerExactlyAsTheScanFromTheFront) {
  // An entry of this type has no fixed text that could be folded once, so the indexed part of a
  // name list ends in front of it.
  class Named : public Object {
   public:
    String ClassName() const override { return u"Named"; }
  };
  // Such text is not valid UTF-16, yet folding it and comparing it must still agree on which names
  // are equal.
  const String lone(1, static_cast<char16_t>(0xD801));  // an unpaired surrogate
  // Mostly groups whose members differ as stored but can meet as text: ß and SS, the Kelvin sign
  // and k, a ligature and its letters, letters outside the 16-bit range, the two forms of sigma,
  // Empty and "", 7 and "7". Where two entries are equal, the earlier one must win. The list has
  // 26 entries, so used alone it stays below the index threshold.
  const std::vector<Variant> tricky = {
      Variant(u"straße"), Variant(u"STRASSE"), Variant(u"ǅ"),        Variant(u"ǆ"),
      Variant(u"\u212A"), Variant(u"k"),       Variant(u"ﬀ"),        Variant(u"FF"),
      Variant(u"𐐀"),      Variant(u"𐐨"),       Variant(lone),        Variant(lone + u"x"),
      Variant(u""),       Variant(),           Variant(7),           Variant(u"7"),
      Variant(1.5),       Variant(true),       Variant(uint8_t{65}), Variant(Currency::FromScaled(25000)),
      Variant(u"ς"),      Variant(u"Σ"),       Variant(u"İ"),        Variant(u"i\u0307"),
      Variant(u"Name"),   Variant(u"NAME")};
  // The 40 fillers F0 to F39 take a list past the threshold of 32 whatever surrounds them. With
  // the 26 tricky names in front they occupy 26 to 65, and the entries of back start at 66.
  auto withFillers = [&](std::vector<Variant> front, std::vector<Variant> back) {
    for (int i = 0; i < 40; ++i) front.emplace_back(u"F" + FromUtf8(std::to_string(i)));
    front.insert(front.end(), back.begin(), back.end());
    return front;
  };
  struct List {
    const char* name;
    std::vector<Variant> names;
  };
  // In the third list Null stands at 66: the entries before it are indexed, and a name not found
  // among them goes to a scan from 66, which fails there before it reaches AFTER at 67. In the
  // fourth the object at 41 cuts the index off in the same way. The short list takes the plain
  // scan throughout.
  const List lists[] = {
      {"tricky names first", withFillers(tricky, {})},
      {"tricky names last", withFillers({}, tricky)},
      {"a Null among them", withFillers(tricky, {Variant::Null(), Variant(u"AFTER")})},
      {"an object among them",
       withFillers({Variant(u"before")}, {Variant(std::make_shared<Named>()), Variant(u"AFTER")})},
      {"short list", tricky},
  };
  const String queries[] = {u"STRASSE", u"strasse", u"STRAßE", u"ǅ",   u"Ǆ",     u"dž",       u"K",       u"\u212A",
                            u"ff",      u"ﬀ",       u"𐐨",      u"𐐀",   lone,     lone + u"X", u"",        u"7",
                            u"1.5",     u"TRUE",    u"65",     u"2.5", u"σ",     u"ς",        u"i\u0307", u"İ",
                            u"I",       u"name",    u"f10",    u"F39", u"after", u"Before",   u"missing"};
  for (const List& list : lists) {
    // The index grows as look-ups walk the list, so the order of queries changes its state. Asked
    // forwards it fills in steps; asked backwards, "missing" comes first and walks as far as the
    // list can be indexed before the other names are tried.
    for (bool reversed : {false, true}) {
      SCOPED_TRACE(std::string(list.name) + (reversed ? ", reversed queries" : ""));
      // One Pack serves all queries of a pass, so later look-ups meet the index that earlier ones
      // left behind.
      Pack pack;
      pack.InParam(NumberedPacket(Variant(Array(list.names)), list.names.size()));
      for (size_t q = 0; q < std::size(queries); ++q) {
        const String& query = queries[reversed ? std::size(queries) - 1 - q : q];
        SCOPED_TRACE(ToUtf8(query));
        EXPECT_EQ(Looked(pack, query), Scanned(list.names, query));
      }
    }
  }
  // A list of Byte is read as the numbers' texts, looked up the same way.
  std::vector<uint8_t> bytes;
  // The same numbers as single Variants, because Scanned takes a vector of entries and not an
  // array of Byte.
  std::vector<Variant> byteNames;
  // The remainder makes 0 to 29 occur twice, so "0" stands at 0 and at 70 and must be answered
  // with 0. "70" and "A" match no entry.
  for (int i = 0; i < 100; ++i) {
    bytes.push_back(static_cast<uint8_t>(i % 70));
    byteNames.emplace_back(static_cast<uint8_t>(i % 70));
  }
  Pack pack;
  pack.InParam(NumberedPacket(Variant::Bytes(bytes), bytes.size()));
  for (const String query : {u"65", u"0", u"69", u"70", u"A"}) {
    SCOPED_TRACE(ToUtf8(query));
    EXPECT_EQ(Looked(pack, query), Scanned(byteNames, query));
  }
}

TEST(PackServer, ASecondLongInputIsLookedUpAfreshInTheSamePack) {
  // The first input is looked up to its end, so that all of its names are known; the second holds
  // them in the opposite order after names of its own, and every look-up answers from it alone.
  std::vector<Variant> first, second;
  for (int i = 0; i < 40; ++i) first.emplace_back(u"N" + FromUtf8(std::to_string(i)));
  for (int i = 0; i < 3; ++i) second.emplace_back(u"NEW" + FromUtf8(std::to_string(i)));
  // N39 now stands at 3, N20 at 22 and N0 at 42.
  second.insert(second.end(), first.rbegin(), first.rend());
  Pack pack;
  pack.InParam(NumberedPacket(Variant(Array(first)), first.size()));
  // N39 is the last entry, so this look-up indexes the whole first list. Were that index kept when
  // the next packet is accepted, the loop below would get 39 for N39 instead of 3.
  EXPECT_EQ(Looked(pack, u"N39"), Scanned(first, u"N39"));
  pack.InParam(NumberedPacket(Variant(Array(second)), second.size()));
  for (const String query : {u"NEW0", u"new2", u"N39", u"N38", u"N0", u"N20", u"missing"}) {
    SCOPED_TRACE(ToUtf8(query));
    EXPECT_EQ(Looked(pack, query), Scanned(second, query));
  }
}

// Names that differ only in case are the same parameter to a reader, so the second value cannot be
// reached by name.
TEST(PackServer, FirstMatchingNameWins) {
  Pack server;
  server.InParam(Request({Variant(u"A"), Variant(u"a")}, {Variant(1), Variant(2)}));
  EXPECT_EQ(server.GetInParam(u"A").AsLong(), 1);
}

TEST(PackServer, MissingParameterErrors) {
  Pack server;
  // With no input accepted there is no name list at all, which gives a different message from a
  // list that lacks the name, as tested further down. Both errors are raised with an empty source,
  // hence the bare () at the end of the descriptions.
  ErrorInfo none = Raised([&] { server.GetInParam(u"X"); });
  EXPECT_EQ(none.Number(), ErrParamNotFound);
  EXPECT_EQ(none.Source(), u"Pack.GetInParam");
  EXPECT_EQ(none.Description(), u"沒有DefaultValue參數可用(X)()");

  server.InParam(Request({Variant(u"A")}, {Variant(1)}));
  ErrorInfo missing = Raised([&] { server.GetInParam(u"B"); });
  EXPECT_EQ(missing.Number(), ErrParamNotFound);
  EXPECT_EQ(missing.Source(), u"Pack.GetInParam");
  EXPECT_EQ(missing.Description(), u"找不到你所指定的參數名稱(B),且沒有DefaultValue()");
}

TEST(PackServer, SetErrRecordsFailuresButNeverResetsToSuccess) {
  Pack server;
  server.InParam(Request());
  // Code 0 is refused, so a failure already recorded cannot be overwritten with success; the
  // return value tells the caller that nothing was stored.
  EXPECT_FALSE(server.SetErr(0, u"ignored"));
  EXPECT_EQ(Elements(server.OutParam())(3).AsArray()(1).AsString(), u"Success");
  EXPECT_TRUE(server.SetErr(-1, u"careful"));
  const Array& result = Elements(server.OutParam())(3).AsArray();
  EXPECT_EQ(result(0).AsLong(), -1);
  EXPECT_EQ(result(1).AsString(), u"careful");
}

// InParam tests the type and the presence of elements before it clears any state, so the request
// accepted earlier stays readable after each refusal. This differs from a packet that is refused
// for its ID code, which does replace the input.
TEST(PackInput, RefusedInputsNameTheirTypeAndChangeNothing) {
  struct Case {
    const char* name;
    Variant value;
    const char16_t* description;
  };
  const Case cases[] = {
      {"String", Variant(u"abc"), u"InParameters 為一個無效的值(String)(InParam)"},
      {"Empty", Variant(), u"InParameters 為一個無效的值(Empty)(InParam)"},
      {"no elements", Variant(Array()), u"InParameters 為一個無效的值(Variant())(InParam)"},
      {"zero", Variant(0), u"InParameters 為一個無效的值(Long)(InParam)"},
      // Numbers and other scalars are no packet, even where HasItems answers True for them.
      {"Long", Variant(42), u"InParameters 為一個無效的值(Long)(InParam)"},
      {"Integer", Variant(int16_t{7}), u"InParameters 為一個無效的值(Integer)(InParam)"},
      {"Double", Variant(2.5), u"InParameters 為一個無效的值(Double)(InParam)"},
      {"Currency", Variant(Currency::FromScaled(10000)), u"InParameters 為一個無效的值(Currency)(InParam)"},
      {"Boolean", Variant(true), u"InParameters 為一個無效的值(Boolean)(InParam)"},
      {"Null", Variant::Null(), u"InParameters 為一個無效的值(Null)(InParam)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pack pack;
    // A valid input is put in first so that there is something to lose: KEEP must still be found
    // after the refused call.
    pack.InParam(Request({Variant(u"KEEP")}, {Variant(1)}));
    const ErrorInfo e = Raised([&] { pack.InParam(c.value); });
    EXPECT_EQ(e.Number(), ErrInvalidInParam);
    EXPECT_EQ(e.Source(), u"Pack.InParam(Let)");
    EXPECT_EQ(e.Description(), c.description);
    EXPECT_EQ(pack.GetInParam(u"keep").AsLong(), 1);
  }
}

TEST(PackInput, ErrorValueRaisesItsSixteenBitNumberWithItsText) {
  Pack pack;
  // Only the low 16 bits count: 0x800A000D gives 0x000D, error 13, and the standard text of that
  // number goes into the message.
  const ErrorInfo mismatch = Raised([&] { pack.InParam(Variant::ErrorValue(static_cast<int32_t>(0x800A000Du))); });
  EXPECT_EQ(mismatch.Number(), 13);
  EXPECT_EQ(mismatch.Source(), u"Pack.InParam(Let)");
  EXPECT_EQ(mismatch.Description(), u"InParameters 傳回一個錯誤 MSG=Type mismatch(InParam)");

  // 0xFFFF read as a signed 16-bit number is -1.
  const ErrorInfo negative = Raised([&] { pack.InParam(Variant::ErrorValue(0x0000FFFF)); });
  EXPECT_EQ(negative.Number(), -1);
  EXPECT_EQ(negative.Description(),
            u"InParameters 傳回一個錯誤 MSG=Application-defined or object-defined error(InParam)");

  // An Error value whose low 16 bits are 0 still raises a failure, never number 0.
  const ErrorInfo zero = Raised([&] { pack.InParam(Variant::ErrorValue(static_cast<int32_t>(0x800A0000u))); });
  EXPECT_EQ(zero.Number(), 5);
  EXPECT_EQ(zero.Description(), u"InParameters 傳回一個錯誤 MSG=Invalid procedure call or argument(InParam)");
}

// Two elements are enough to pass as an array with items, so the array is stored and the old name
// list dropped before the read of element 2 fails with error 9. From then on A is unknown and the
// default comes back.
TEST(PackInput, ArrayWithoutNameElementFailsAfterReplacingTheInput) {
  Pack pack;
  pack.InParam(Request({Variant(u"A")}, {Variant(1)}));
  const ErrorInfo e = Raised([&] { pack.InParam(Variant(Array{Variant(RequestIdCode), Variant(u"G")})); });
  EXPECT_EQ(e.Number(), 9);
  EXPECT_EQ(e.Source(), u"Pack.InParam(Let)");
  EXPECT_EQ(e.Description(), u"Subscript out of range(DADAz)");
  EXPECT_TRUE(pack.hCode().IsEmpty());  // the two-element input replaced the old one
  EXPECT_EQ(pack.GetInParam(u"A", u"Auto", Variant(u"gone")).AsString(), u"gone");
}

TEST(PackClient, ResultElementForms) {
  struct Case {
    const char* name;
    Variant result;
    int32_t code;
    const char16_t* message;
  };
  // A code counts only as Integer or Long, so the text "12" is reported as undefined, while the
  // message beside it goes through CStr and 3.5 becomes "3.5". A result that is plain text serves
  // as the message itself; empty text and other scalars get a substitute message.
  const Case cases[] = {
      {"success", Variant(Array{Variant(0), Variant(u"Success")}), 0, u"Success"},
      {"Integer code", Variant(Array{Variant(int16_t{-1}), Variant(u"warn")}), -1, u"warn"},
      {"String code", Variant(Array{Variant(u"12"), Variant(3.5)}), ErrCodeUndefined, u"3.5"},
      {"text", Variant(u"plain text"), ErrCodeUndefined, u"plain text"},
      {"empty text", Variant(u""), ErrCodeUndefined, u"Undefined Error Message !!"},
      {"Integer", Variant(int16_t{4}), ErrCodeUndefined, u"Undefined Error Message !!(Integer)!!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pack client;
    client.InParam(Reply(c.result));
    EXPECT_EQ(client.ErrCode(), c.code);
    EXPECT_EQ(client.ErrMsg(), c.message);
  }
}

// The input is still Empty, and reading element 3 of something that is no array raises error 13.
// Clients therefore need an accepted packet before they ask for the result.
TEST(PackClient, ResultBeforeAnyInputFailsWithThePlatformError) {
  Pack client;
  const ErrorInfo code = Raised([&] { client.ErrCode(); });
  EXPECT_EQ(code.Number(), 13);
  EXPECT_EQ(code.Source(), u"Pack.ErrCode");
  EXPECT_EQ(code.Description(), u"Type mismatch(DADAz)");
  const ErrorInfo msg = Raised([&] { client.ErrMsg(); });
  EXPECT_EQ(msg.Source(), u"Pack.ErrMsg");
}

TEST(PackClient, HCodeNeverRaises) {
  Pack pack;
  EXPECT_TRUE(pack.hCode().IsEmpty());
  try {
    // The call fails but leaves the two-element array as the input. Its upper bound of 1 is too
    // low for hCode to read a GUID from it, so hCode answers Empty although element 1 is there.
    pack.InParam(Variant(Array{Variant(RequestIdCode), Variant(u"G")}));
  } catch (const ErrorInfo&) {
  }
  EXPECT_TRUE(pack.hCode().IsEmpty());
}

TEST(PackClient, ClosedOutputMustBeClearedBeforeTheNextRequest) {
  Pack client;
  client.ClearOutParam(Variant(u"G1"));
  client.SendOutParam(u"A", Variant(1));
  // Accepting a reply sets the output count to 0, and SendOutParam takes that as closed. Until
  // ClearOutParam runs, the array still holds the request sent before.
  client.InParam(Reply(Variant(Array{Variant(0), Variant(u"Success")})));

  const ErrorInfo e = Raised([&] { client.SendOutParam(u"B", Variant(2)); });
  EXPECT_EQ(e.Number(), ErrInvalidInParam);
  EXPECT_EQ(e.Source(), u"Pack.SendOutParam(Let)");

  client.ClearOutParam(Variant(u"G2"));
  client.SendOutParam(u"B", Variant(2));
  const Array& out = Elements(client.OutParam());
  // One parameter after the restart: A from the first request is gone, and B takes its place at
  // element 4.
  ASSERT_EQ(out.UBound(), 4);
  EXPECT_EQ(out(0).AsLong(), RequestIdCode);
  EXPECT_EQ(out(1).AsString(), u"G2");
  EXPECT_EQ(out(2).AsArray()(0).AsString(), u"B");
  EXPECT_EQ(out(4).AsLong(), 2);
}

// One whole call between the two ends, the server reached through late binding.
class EchoServer : public Object {
 public:
  String ClassName() const override { return u"EchoServer"; }
  Variant Invoke(const String& member, CallKind, std::vector<Variant>& args) override {
    if (member != u"Echo") throw PlatformError(err::kNotSupported);
    // A fresh Pack for each call, since it holds the state of a single call. It is created by its
    // registered name, as a late-bound program would do it.
    ObjectRef pack = CreateObject(u"dadaz.pack");
    // InParam has to come first. It starts the reply from nothing, so answers or a result recorded
    // earlier would be thrown away.
    CallByName(pack, u"InParam", CallKind::PropertyLet, {args.at(0)});
    Variant name = CallByName(pack, u"GetInParam", CallKind::Method, {Variant(u"name")});
    CallByName(pack, u"SendOutParam", CallKind::PropertyLet,
               {Variant(u"Greeting"), Variant(u"Hello, " + name.AsString())});
    CallByName(pack, u"SetErr", CallKind::Method, {Variant(-1), Variant(u"just a warning")});
    // OutParam comes last because it fills in the name list and returns the packet as it stands at
    // that moment.
    return CallByName(pack, u"OutParam", CallKind::PropertyGet);
  }
};

TEST(PackRoundTrip, ClientAndServerExchangeAPacketThroughALateBoundCall) {
  Pack client;
  client.ClearOutParam(Variant(u"{GUID}"));
  client.SendOutParam(u"Name", Variant(u"Ann"));
  auto server = std::make_shared<EchoServer>();
  // The request travels as an ordinary argument and the returned reply becomes the input of the
  // same Pack, which closes the client's output. The GUID makes the round trip through element 1
  // of both packets.
  client.InParam(CallByName(server, u"Echo", CallKind::Method, {client.OutParam()}));
  EXPECT_EQ(client.hCode().AsString(), u"{GUID}");
  EXPECT_EQ(client.GetInParam(u"GREETING").AsString(), u"Hello, Ann");
  // A negative code such as -1 does not hold back the answers: the greeting above is readable
  // beside the warning.
  EXPECT_EQ(client.ErrCode(), -1);
  EXPECT_EQ(client.ErrMsg(), u"just a warning");
}

TEST(PackMembers, TableGivesDispatchIdsAndHelpStrings) {
  Pack pack;
  const MemberTable& table = *pack.Members();
  const MemberInfo* clear = table.Find(0x60030004, CallKind::Method);
  ASSERT_NE(clear, nullptr);
  EXPECT_EQ(clear->Name, u"ClearOutParam");
  EXPECT_EQ(clear->HelpString, u"建立一個參數值(由Client 建立)");
  // InParam has a let and a get entry under one name, so the call kind decides which is found.
  // Names are matched whatever their case, and a kind the member lacks, such as reading
  // SendOutParam, gives a null pointer.
  EXPECT_EQ(table.Find(u"inparam", CallKind::PropertyLet)->DispId, 0x68030001);
  EXPECT_EQ(table.Find(u"INPARAM", CallKind::PropertyGet)->Kind, CallKind::PropertyGet);
  EXPECT_EQ(table.Find(u"SendOutParam", CallKind::PropertyGet), nullptr);
}

TEST(PackMembers, CallsByIdAndByNameReachTheSameMember) {
  auto pack = std::make_shared<Pack>();
  // In a property let with an index the new value is the last argument, after the parameter name.
  std::vector<Variant> send{Variant(u"k"), Variant(9)};
  pack->InvokeById(0x68030000, CallKind::PropertyLet, send);
  std::vector<Variant> none;
  Variant out = pack->InvokeById(0x68030002, CallKind::PropertyGet, none);
  EXPECT_EQ(Elements(out)(4).AsLong(), 9);

  std::vector<Variant> in{out};
  // The Pack accepts its own output: out is a request, so it becomes the input and the output
  // turns into a reply. That leaves k readable through GetInParam.
  pack->Invoke(u"inparam", CallKind::PropertyLet, in);
  std::vector<Variant> get{Variant(u"K")};  // DataType and DefaultValue left out
  EXPECT_EQ(pack->Invoke(u"GetInParam", CallKind::Method, get).AsLong(), 9);
  std::vector<Variant> tooMany{Variant(1), Variant(2), Variant(3), Variant(4)};
  // GetInParam takes three arguments at most, so four raise 450. Leaving out the required Name
  // raises 449, and an unknown member raises 438.
  EXPECT_EQ(Raised([&] { pack->Invoke(u"GetInParam", CallKind::Method, tooMany); }).Number(), 450);
  std::vector<Variant> noArgs;
  EXPECT_EQ(Raised([&] { pack->Invoke(u"GetInParam", CallKind::Method, noArgs); }).Number(), 449);
  EXPECT_EQ(Raised([&] { pack->Invoke(u"Nope", CallKind::Method, noArgs); }).Number(), 438);
}

}  // namespace
}  // namespace dadaz
