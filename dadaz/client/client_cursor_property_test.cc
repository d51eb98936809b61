/*
 * Checks that a cursor transport value's block state is changed and read in the Variant itself,
 * and that values of the wrong shape are tolerated without an error. Transport values built by
 * hand go through SetCursorProperty and GetCursorProperty of a new Client; the tests then inspect
 * element 2 of the value and the events recorded by the fixture's host. An empty event list proves
 * that nothing was logged or shown.
 */
#include <gtest/gtest.h>

#include "dadaz/client/client.h"
#include "dadaz/testing/client_fixture.h"

namespace dadaz {
namespace {

using testing::ClientFixture;

// A transport value as a cursor packs it: columns, rows, and the block state (True, True, 0).
Variant PackedValue() {
  Array columns{Variant(Array{Variant(u"ID"), Variant(1), Variant(10)}), Variant(Array{Variant(), Variant(0), Variant(0)})};
  return Variant(Array{Variant(std::move(columns)), Variant(Array::Matrix(1, 0)),
                       Variant(Array{Variant(true), Variant(true), Variant(0)})});
}

// Makes no shape check of its own, so it is meant for values known to carry a block state.
const Array& StateOf(const Variant& value) { return value.AsArray()(2).AsArray(); }

class ClientCursorPropertyTest : public ClientFixture {
 protected:
  void SetUp() override {
    ClientFixture::SetUp();
    m_Client = std::make_shared<Client>();
  }
  std::shared_ptr<Client> m_Client;
};

TEST_F(ClientCursorPropertyTest, SetAndGetAddressTheBlockStateInTheValueItself) {
  Variant value = PackedValue();
  const Variant before = value;  // a copy shares the store; it must keep the old state
  m_Client->SetCursorProperty(value, CP_LoadMethod, MM_Next);
  m_Client->SetCursorProperty(value, CP_LastBlock, false);
  // A text in a flag's slot shows that NewValue is stored as it comes, not converted to Boolean.
  m_Client->SetCursorProperty(value, CP_FirstBlock, u"kept as given");
  const Array& state = StateOf(value);
  EXPECT_EQ(state(0).AsString(), u"kept as given");
  EXPECT_FALSE(state(1).AsBoolean());
  EXPECT_EQ(state(2).AsLong(), 1);
  // The write passes through two nested arrays. Both levels must part from the shared store, or
  // this True would have become False.
  EXPECT_TRUE(StateOf(before)(1).AsBoolean());

  EXPECT_EQ(m_Client->GetCursorProperty(value, CP_LoadMethod).AsLong(), 1);
  EXPECT_FALSE(m_Client->GetCursorProperty(value, CP_LastBlock).AsBoolean());
  EXPECT_EQ(m_Client->GetCursorProperty(value, CP_FirstBlock).AsString(), u"kept as given");
  EXPECT_TRUE(m_Host->Events.empty());
}

TEST_F(ClientCursorPropertyTest, ValuesWithoutABlockStateAreLeftAloneAndReadAsEmpty) {
  struct Case {
    const char* name;
    Variant value;
  };
  // The entries fail BlockState at successive checks: no outer array, UBound 1 below 2, element 2
  // not an array, inner UBound 1 below index 2; the matrix fails on its two dimensions.
  const Case cases[] = {
      {"Empty", Variant()},
      {"text", Variant(u"cursor")},
      {"two elements", Variant(Array{Variant(1), Variant(2)})},
      {"state not an array", Variant(Array{Variant(), Variant(), Variant(5)})},
      {"short state", Variant(Array{Variant(), Variant(), Variant(Array{Variant(true), Variant(true)})})},
      {"matrix", Variant(Array::Matrix(2, 2))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Variant value = c.value;
    m_Client->SetCursorProperty(value, CP_LoadMethod, 1);
    EXPECT_EQ(value.Type(), c.value.Type());
    EXPECT_TRUE(m_Client->GetCursorProperty(value, CP_LoadMethod).IsEmpty());
  }
  // Taken by position, so an entry inserted before "short state" would shift it. Its inner UBound
  // is 1, which refuses CP_LoadMethod (index 2) but admits CP_LastBlock (index 1).
  Variant shortState = cases[4].value;
  m_Client->SetCursorProperty(shortState, CP_LastBlock, false);
  EXPECT_FALSE(StateOf(shortState)(1).AsBoolean()) << "an element that exists is still written";
  EXPECT_TRUE(m_Host->Events.empty());
}

TEST_F(ClientCursorPropertyTest, UnsupportedIdentifiersAreShownByGetAndIgnoredBySet) {
  const std::pair<TParametersID, String> unsupported[] = {
      {CP_ColumnCount, u"GetCursorProperty ParametersID=CP_ColumnCount No Support"},
      {CP_RowCount, u"GetCursorProperty ParametersID=CP_RowCount No Support"},
      {CP_ColumnName, u"GetCursorProperty ParametersID=CP_ColumnName No Support"},
      {CP_Cmd_AddColumn, u"GetCursorProperty ParametersID=CP_Cmd_AddColumn No Support"},
      {CP_Cmd_CreateCursor, u"GetCursorProperty ParametersID=CP_Cmd_CreateCursor No Support"},
  };
  for (const auto& [id, text] : unsupported) {
    SCOPED_TRACE(ToUtf8(text));
    m_Host->Clear();
    Variant value = PackedValue();
    // Even an Empty value brings up the message, because the identifier alone decides it.
    EXPECT_TRUE(m_Client->GetCursorProperty(Variant(), id).IsEmpty());
    ASSERT_EQ(m_Host->Messages().size(), 1u);
    EXPECT_EQ(m_Host->Messages()[0].Text, text);
    EXPECT_EQ(m_Host->Messages()[0].Style, 0);
    EXPECT_EQ(m_Host->Messages()[0].Title, u"DADAZ.Client=>GetCursorProperty");
    m_Client->SetCursorProperty(value, id, 5);
    EXPECT_EQ(m_Host->Messages().size(), 1u);
  }

  // Identifier 0 is in neither switch, so it has no index and no text: Get returns Empty silently
  // and Set changes nothing.
  m_Host->Clear();
  Variant value = PackedValue();
  m_Client->SetCursorProperty(value, static_cast<TParametersID>(0), 5);
  EXPECT_TRUE(m_Client->GetCursorProperty(value, static_cast<TParametersID>(0)).IsEmpty());
  EXPECT_EQ(StateOf(value)(2).AsLong(), 0);
  EXPECT_TRUE(m_Host->Events.empty());
}

}  // namespace
}  // namespace dadaz
