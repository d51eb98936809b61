/*
 * Checks how a Cursor and its event sinks work together, from connecting a sink to the error a
 * caller sees when a handler fails. Assigning a block to ICursor raises CursorChange, and DBMove
 * raises LoadNextBlock when it needs rows that are not loaded. JournalSink and ScriptedSink take
 * the events as C++ overrides, while NamedSink and InvokeOnlySink are plain objects reached by
 * member name, one with a member table and one without. The sinks record what they receive, and
 * the tests compare these records with the state of the cursor.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dadaz/cursor/cursor.h"
#include "dadaz/cursor/cursor_test_util.h"

namespace dadaz {
namespace {

using testing::Raised;
using testing::Rows;
using testing::ScriptedSink;
using testing::Table;
using testing::TextRows;
using Methods = std::vector<TMoveMethod>;

// A sink that logs "<name>:<method>" for every CursorChange into a shared journal.
class JournalSink : public CursorEvents {
 public:
  // The journal is held by reference, so that several sinks write into one list and their relative
  // order shows; it must outlive the sinks.
  JournalSink(std::string name, std::vector<std::string>& journal) : m_Name(std::move(name)), m_Journal(journal) {}
  void CursorChange(TMoveMethod LoadMethod) override {
    m_Journal.push_back(m_Name + ":" + std::to_string(LoadMethod));
    // The entry is written before OnChange runs, so a sink that disconnects itself in OnChange
    // still leaves its own call in the journal.
    if (OnChange) OnChange();
  }
  std::function<void()> OnChange;

 private:
  std::string m_Name;
  std::vector<std::string>& m_Journal;
};

TEST(CursorEvents, EverySinkHearsEachEventInAdviseOrderUntilUnadvised) {
  std::vector<std::string> journal;
  Cursor cursor;
  auto first = std::make_shared<JournalSink>("first", journal);
  const uint32_t a = cursor.Advise(first);
  const uint32_t b = cursor.Advise(std::make_shared<JournalSink>("second", journal));
  const uint32_t c = cursor.Advise(first);  // the same sink twice is two connections
  EXPECT_NE(a, b);
  EXPECT_NE(a, c);
  EXPECT_NE(a, 0u);
  // MM_Last is logged as 3 and MM_Next as 1, which tells the two rounds apart in the journal.
  cursor.ICursor(Table(1, TextRows({u"x"}), MM_Last));
  cursor.Unadvise(a);
  cursor.Unadvise(a);    // already gone: ignored
  cursor.Unadvise(999);  // never advised: ignored
  cursor.ICursor(Table(1, TextRows({u"x"}), MM_Next));
  // The first round reaches three connections in advise order. Unadvise(a) removes only the first
  // of the two connections of the same sink, so the second round starts with "second" and ends
  // with the remaining "first".
  EXPECT_EQ(journal, (std::vector<std::string>{"first:3", "second:3", "first:3", "second:1", "first:1"}));
}

TEST(CursorEvents, AHandlerMayUnadviseItselfOrALaterSinkWhileTheEventIsRaised) {
  std::vector<std::string> journal;
  Cursor cursor;
  auto self = std::make_shared<JournalSink>("self", journal);
  auto later = std::make_shared<JournalSink>("later", journal);
  const uint32_t selfCookie = cursor.Advise(self);
  const uint32_t laterCookie = cursor.Advise(later);
  cursor.Advise(std::make_shared<JournalSink>("last", journal));
  // The running handler is itself a member of the sink that it disconnects. The copy of the
  // connections made for the raise keeps the sink, and with it this function object, alive until
  // the call returns.
  self->OnChange = [&] {
    cursor.Unadvise(selfCookie);
    cursor.Unadvise(laterCookie);
  };
  self.reset();  // the cursor's connection holds the only reference: it must survive its handler
  later.reset();
  cursor.ICursor(Table(1, TextRows({u"x"})));
  cursor.ICursor(Table(1, TextRows({u"x"})));
  // In the first round "later" is skipped, because its cookie is gone when its turn comes, while
  // "last" is still reached. The second round finds only "last".
  EXPECT_EQ(journal, (std::vector<std::string>{"self:0", "last:0", "last:0"}));
}

TEST(CursorEvents, HandlersCallBackIntoTheRaisingCursorAndSeeTheMergedState) {
  auto cursor = std::make_shared<Cursor>();
  auto sink = std::make_shared<ScriptedSink>();
  cursor->Advise(sink);
  // The block is marked as not reaching the bottom, so that a move past its two rows raises a
  // request instead of stopping at the end.
  cursor->ICursor(Table(1, TextRows({u"k1", u"k2"}), MM_First, false));
  std::vector<String> keys;
  std::vector<int32_t> counts;
  // The cursor is captured by reference: a copied shared_ptr would let the sink own the cursor
  // that owns the sink, and neither would be released.
  sink->OnRequest = [&](TMoveMethod method, Variant& answer) {
    // The usual server call: the key of the last loaded row tells where the next block starts.
    keys.push_back(cursor->GetValueList(u"A", method));
    answer = Table(1, TextRows({u"k3"}), MM_Next, true);
  };
  sink->OnChange = [&](TMoveMethod) { counts.push_back(cursor->LoadedRowCount()); };
  // Two rows on from the first is position 2, counted from 0, which is no longer below the end row
  // 2. LoadAfter asks once, the answer raises the end row to 3, and position 2 is then a loaded
  // row.
  cursor->DBMove(MM_Next, 2);
  EXPECT_EQ(keys, std::vector<String>{u"k2"});
  // CursorChange already sees three rows, because it is raised after the merge.
  EXPECT_EQ(counts, std::vector<int32_t>{3});
  EXPECT_EQ(cursor->LoadedRowCount(), 3);
}

TEST(CursorEvents, AHandlerMayDropTheLastReferenceToTheCursor) {
  auto cursor = std::make_shared<Cursor>();
  auto sink = std::make_shared<ScriptedSink>();
  cursor->Advise(sink);
  // The call goes through a raw pointer, since the handler empties the shared pointer while
  // ICursor is still running. The cursor has to keep itself alive until that member returns.
  Cursor* raw = cursor.get();
  sink->OnChange = [&](TMoveMethod) { cursor.reset(); };
  raw->ICursor(Table(1, TextRows({u"x"})));
  EXPECT_EQ(cursor, nullptr);
}

TEST(CursorEvents, HandlerErrorsReachTheCallerUnderTheMovingMember) {
  Cursor cursor;
  auto sink = std::make_shared<ScriptedSink>();
  cursor.Advise(sink);
  sink->OnRequest = [](TMoveMethod, Variant&) { throw ErrorInfo(1234, u"Server", u"down"); };
  // A cursor without declared columns asks for a block at once on MM_First, so the handler throws
  // inside DBMove.
  const ErrorInfo e = Raised([&] { cursor.DBMove(MM_First); });
  EXPECT_EQ(e.Number(), 1234);
  EXPECT_EQ(e.Source(), u"Cursor.DBMove");
  // The number passes unchanged, the member that was called becomes the source, and the former
  // source moves into parentheses behind the description.
  EXPECT_EQ(e.Description(), u"down(Server)");
}

TEST(CursorEvents, NullSinksAreRefused) {
  Cursor cursor;
  const ErrorInfo e = Raised([&] { cursor.Advise(std::shared_ptr<CursorEvents>()); });
  EXPECT_EQ(e.Number(), 5);
  EXPECT_EQ(e.Source(), u"Cursor.Advise");
  // An empty object reference is refused with the same error 5 as an empty sink pointer.
  EXPECT_EQ(Raised([&] { cursor.Advise(ObjectRef()); }).Number(), 5);
}

// A sink bound by name, as a host without the event interface would connect one: its members
// answer LoadNextBlock through the by-reference argument and record CursorChange.
class NamedSink : public Object {
 public:
  String ClassName() const override { return u"NamedSink"; }
  // Both tables are static, so the returned pointer stays valid after the call. HandlesRequests
  // chooses between them and so decides whether LoadNextBlock can be found at all.
  const MemberTable* Members() const override {
    static const MemberTable table{
        {.Name = u"LoadNextBlock",
         .DispId = 1,
         .Params = {{u"LoadMethod"}, {u"ICursor", true, false}},
         .Call = [](Object& o, std::vector<Variant>& a) {
           auto& self = static_cast<NamedSink&>(o);
           self.Requests.push_back(a[0].AsLong());
           // With no answer left, a[1] keeps the value it came with. For a single sink that is
           // Empty, which the cursor takes as no more rows.
           if (!self.Answers.empty()) {
             a[1] = self.Answers.front();
             self.Answers.erase(self.Answers.begin());
           }
           return Variant();
         }},
        {.Name = u"CursorChange",
         .DispId = 2,
         .Params = {{u"LoadMethod"}},
         .Call = [](Object& o, std::vector<Variant>& a) {
           static_cast<NamedSink&>(o).Changes.push_back(a[0].AsLong());
           return Variant();
         }},
    };
    return HandlesRequests ? &table : &ChangesOnly();
  }
  // The same CursorChange entry without LoadNextBlock, which makes the lookup in
  // LateBoundCursorEvents::Call fail before anything is invoked.
  static const MemberTable& ChangesOnly() {
    static const MemberTable table{{.Name = u"CursorChange",
                                    .DispId = 2,
                                    .Params = {{u"LoadMethod"}},
                                    .Call = [](Object& o, std::vector<Variant>& a) {
                                      static_cast<NamedSink&>(o).Changes.push_back(a[0].AsLong());
                                      return Variant();
                                    }}};
    return table;
  }

  bool HandlesRequests = true;
  std::vector<Variant> Answers;
  std::vector<int32_t> Requests;
  std::vector<int32_t> Changes;
};

TEST(CursorEvents, LateBoundSinksAnswerThroughTheByReferenceArgument) {
  Cursor cursor;
  auto sink = std::make_shared<NamedSink>();
  sink->Answers.push_back(Table(1, TextRows({u"a", u"b"}), MM_First, false));
  const uint32_t cookie = cursor.Advise(ObjectRef(sink));
  cursor.DBMove(MM_First);
  // Position 0 plus 5 lies past the two loaded rows. The request comes back Empty, so the bottom
  // counts as loaded and the position is cut from 5 to the end row 2, which is EOF.
  cursor.DBMove(MM_Next, 5);  // the sink has no more answers: the bottom becomes loaded
  EXPECT_EQ(sink->Requests, (std::vector<int32_t>{MM_First, MM_Next}));
  // Two requests but one change: an Empty answer merges nothing and raises no CursorChange.
  EXPECT_EQ(sink->Changes, (std::vector<int32_t>{MM_First}));
  EXPECT_EQ(cursor.LoadedRowCount(), 2);
  EXPECT_TRUE(cursor.IsEOF());

  cursor.Unadvise(cookie);
  cursor.ICursor(Table(1, TextRows({u"c"})));
  EXPECT_EQ(sink->Changes.size(), 1u);
}

TEST(CursorEvents, ALateBoundSinkWithoutAHandlerLeavesTheEventUnanswered) {
  Cursor cursor;
  auto sink = std::make_shared<NamedSink>();
  sink->HandlesRequests = false;
  cursor.Advise(ObjectRef(sink));
  cursor.DBMove(MM_First);  // unanswered: the top becomes loaded
  EXPECT_TRUE(cursor.IsBOF());
  cursor.ICursor(Table(1, TextRows({u"c"}), MM_Last));
  // The missing LoadNextBlock does not disconnect the sink; it still receives the other event.
  EXPECT_EQ(sink->Changes, (std::vector<int32_t>{MM_Last}));
}

// An object that answers Invoke by itself, without a member table.
class InvokeOnlySink : public Object {
 public:
  String ClassName() const override { return u"InvokeOnlySink"; }
  Variant Invoke(const String& member, CallKind, std::vector<Variant>& args) override {
    // The name is recorded before any throw, so refused calls appear in Calls too.
    Calls.push_back(member);
    if (member == u"CursorChange" && Fail) throw ErrorInfo(77, u"Sink", u"refused");
    if (member == u"LoadNextBlock") throw PlatformError(err::kNotSupported);
    (void)args;
    return Variant();
  }
  bool Fail = false;
  std::vector<String> Calls;
};

TEST(CursorEvents, AnObjectWithoutMemberTableIsCalledByNameAndItsErrorsCount) {
  Cursor cursor;
  auto sink = std::make_shared<InvokeOnlySink>();
  cursor.Advise(ObjectRef(sink));
  cursor.DBMove(MM_Last);  // 438 from LoadNextBlock: not handled, not an error
  cursor.ICursor(Table(1, TextRows({u"c"})));
  EXPECT_EQ(sink->Calls, (std::vector<String>{u"LoadNextBlock", u"CursorChange"}));
  sink->Fail = true;
  // Error 77 is not the number for a missing member, so Call rethrows it and it reaches the
  // assignment that raised the event.
  const ErrorInfo e = Raised([&] { cursor.ICursor(Table(1, TextRows({u"c"}))); });
  EXPECT_EQ(e.Number(), 77);
  EXPECT_EQ(e.Source(), u"Cursor.ICursor(Let)");
  EXPECT_EQ(e.Description(), u"refused(Sink)");
  EXPECT_EQ(cursor.LoadedRowCount(), 1);  // merged before the event
}

}  // namespace
}  // namespace dadaz
