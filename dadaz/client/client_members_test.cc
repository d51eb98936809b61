/*
 * Drives the client object through late binding: the fixture creates it by ProgID, and the tests
 * reach its members by name or dispatch id with Variant arguments. The first test compares the
 * member table entry by entry. The others make calls whose effects show in the returned Variants,
 * in the arguments written back, or in the messages and logs recorded by m_Host. Handlers
 * registered on m_Server play the server side, so each must be in place before the call that needs
 * it.
 */
#include <gtest/gtest.h>

#include "dadaz/client/client.h"
#include "dadaz/common/convert.h"
#include "dadaz/services/class_registry.h"
#include "dadaz/testing/client_fixture.h"

namespace dadaz {
namespace {

using testing::ClientFixture;

class ClientMembersTest : public ClientFixture {
 protected:
  // The user id set here is what GetUserValue later answers in upper case as sys.username, and
  // UserGuid is what StringCode returns.
  void SetUp() override {
    ClientFixture::SetUp();
    SetSession(u"UserGuid", u"{G}");
    SetSession(u"UserID", u"alice");
    m_Object = CreateObject(u"DADAz.Client");
  }

  // The arguments are taken by value, so whatever a member writes back lands in this copy and is
  // lost. Tests that check a by-reference result keep their own vector and call Invoke or
  // InvokeById directly. Properties need an explicit kind.
  Variant Call(const String& member, std::vector<Variant> args = {}, CallKind kind = CallKind::Method) {
    return m_Object->Invoke(member, kind, args);
  }

  ObjectRef m_Object;
};

TEST_F(ClientMembersTest, TheTableListsEveryMemberWithItsDispatchIdAndFlags) {
  struct Row {
    const char16_t* name;
    int32_t dispId;
    CallKind kind;
  };
  // The order is the interface order, not ascending dispatch ids. ProjectName takes two rows with
  // the same id 0x68030003, Let before Get, so neither name nor id identifies an entry without the
  // kind.
  const Row rows[] = {
      {u"CreateGUID", 0x60030008, CallKind::Method},        {u"CreateServerObject", 0x60030009, CallKind::Method},
      {u"StringCode", 0x68030004, CallKind::PropertyGet},   {u"GetUserValue", 0x6003000B, CallKind::Method},
      {u"SetUserValue", 0x6003000C, CallKind::Method},      {u"ProjectName", 0x68030003, CallKind::PropertyLet},
      {u"ProjectName", 0x68030003, CallKind::PropertyGet},  {u"GetUserRight", 0x6003000D, CallKind::Method},
      {u"ClientInitilize", 0x6003000E, CallKind::Method},   {u"GetParam", 0x6003000F, CallKind::Method},
      {u"SendParam", 0x68030002, CallKind::PropertyLet},    {u"GetParams", 0x68030001, CallKind::PropertyLet},
      {u"SendParams", 0x68030000, CallKind::PropertyGet},   {u"IsSuccess", 0x60030010, CallKind::Method},
      {u"ErrorCode", 0x60030011, CallKind::Method},         {u"ErrorHandle", 0x60030012, CallKind::Method},
      {u"SetCursorProperty", 0x60030013, CallKind::Method}, {u"GetCursorProperty", 0x60030014, CallKind::Method},
      {u"ErrorMsg", 0x60030015, CallKind::Method},          {u"ERPLogin", 0x60030016, CallKind::Method},
      {u"ERPLogout", 0x60030017, CallKind::Method},         {u"IsLogin", 0x60030018, CallKind::Method},
      {u"ERPServerName", 0x60030019, CallKind::Method},     {u"UserName", 0x6003001A, CallKind::Method},
      {u"CloseFormControl", 0x6003001F, CallKind::Method},
  };
  const MemberTable* table = m_Object->Members();
  ASSERT_NE(table, nullptr);
  // Must be fatal, because the loop below indexes the table by row number.
  ASSERT_EQ(table->Members().size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(ToUtf8(String(row.name)));
    const MemberInfo& member = table->Members()[i];
    EXPECT_EQ(member.Name, row.name) << "interface order";
    EXPECT_EQ(member.DispId, row.dispId);
    EXPECT_EQ(member.Kind, row.kind);
    // Comparing addresses proves that both lookups reach this very entry; for ProjectName that
    // means the Let or the Get row, not merely one with equal fields.
    EXPECT_EQ(table->Find(row.name, row.kind), &member);
    EXPECT_EQ(table->Find(row.dispId, row.kind), &member);
    const String name(row.name);
    EXPECT_EQ(member.Hidden, name == u"CreateGUID" || name == u"StringCode");
    EXPECT_EQ(member.HelpString, name == u"CreateServerObject" ? u"建立 Application Server 物件" : u"");
  }
  // The four ids between UserName (0x6003001A) and CloseFormControl (0x6003001F) belong to no
  // member and must stay unanswered, so later ids do not move up.
  for (int32_t unused = 0x6003001B; unused <= 0x6003001E; ++unused) {
    EXPECT_EQ(table->Find(unused, CallKind::Method), nullptr);
  }
}

TEST_F(ClientMembersTest, LateBoundCallsConvertArgumentsAndWriteBackByReference) {
  // The name matches in any case, and the number 42 is stored as text.
  Call(u"projectname", {Variant(42)}, CallKind::PropertyLet);
  EXPECT_EQ(Call(u"ProjectName", {}, CallKind::PropertyGet).AsString(), u"42");

  // Answers one rights set for the key SALES. The bounds (1, 0) give two rows and a single column,
  // so READ sits in column 0.
  m_Server->On(u"UserRight2", [](Pack& pack) {
    Array table = Array::Matrix(1, 0);
    table(0, 0) = Variant(u"READ");
    pack.SendOutParam(u"ResultArray", Array{Variant(u"SALES"), Variant(u""), Variant(2), Variant(std::move(table))});
  });
  // The text before the first dot is the key and the text up to the second is the right, so
  // SALES.READ.X asks for READ under SALES and the argument is cut to READ. READ is listed, but
  // column 0 of a numeric rights value grants nothing, hence False.
  std::vector<Variant> right{Variant(u"SALES.READ.X")};
  EXPECT_FALSE(m_Object->InvokeById(0x6003000D, CallKind::Method, right).AsBoolean());
  EXPECT_EQ(right[0].AsString(), u"READ");

  // Element 2 of the outer array holds the property array, whose own element 2 starts at 0 and is
  // overwritten with MM_Last through the reference.
  std::vector<Variant> cursor{Variant(Array{Variant(), Variant(), Variant(Array{Variant(true), Variant(true), Variant(0)})}),
                              Variant(CP_LoadMethod), Variant(MM_Last)};
  m_Object->Invoke(u"SetCursorProperty", CallKind::Method, cursor);
  EXPECT_EQ(cursor[0].AsArray()(2).AsArray()(2).AsLong(), MM_Last);
  // The property number may come as text; a text that is not a number yields Empty instead of an
  // error.
  EXPECT_EQ(Call(u"GetCursorProperty", {cursor[0], Variant(u"65539")}).AsLong(), MM_Last);
  EXPECT_TRUE(Call(u"GetCursorProperty", {cursor[0], Variant(u"not a number")}).IsEmpty());

  EXPECT_EQ(Call(u"GetUserValue", {Variant(u"sys.username")}).AsString(), u"ALICE");
  // Stored under a bare name, the value is found again with the pm. prefix and in another case.
  Call(u"SetUserValue", {Variant(u"Discount"), Variant(5)});
  EXPECT_EQ(Call(u"GetUserValue", {Variant(u"pm.discount")}).AsLong(), 5);
  // A null object counts as a given argument; only leaving it out raises.
  EXPECT_TRUE(Call(u"CloseFormControl", {Variant(ObjectRef())}).AsBoolean());
  EXPECT_THROW(Call(u"CloseFormControl", {}), ErrorInfo) << "the argument is required";
  EXPECT_EQ(Call(u"StringCode", {}, CallKind::PropertyGet).AsString(), u"{G}");
  EXPECT_EQ(Call(u"CreateServerObject", {Variant(u"OVRAServer.PrivateServer")}).AsObject(), m_Server);
  EXPECT_EQ(Call(u"CreateServerObject", {Variant(u"No.Such")}).AsObject(), nullptr) << "Nothing";
}

TEST_F(ClientMembersTest, AWholeServerCallRunsLateBound) {
  // The log-on succeeds only for the password pw. The full name differs from the user id on
  // purpose, so that the UserName check below can tell which of the two is answered.
  m_Server->On(u"ServerCheck", [](Pack& pack) {
    pack.SendOutParam(u"FullUserName", u"Alice Example");
    pack.SendOutParam(u"result", CStr(pack.GetInParam(u"Password")) == u"pw");
  });
  EXPECT_TRUE(Call(u"ERPLogin", {Variant(u"host01"), Variant(u"alice"), Variant(u"pw")}).AsBoolean());
  EXPECT_TRUE(Call(u"IsLogin").AsBoolean());
  EXPECT_EQ(Call(u"UserName").AsString(), u"alice");
  EXPECT_EQ(Call(u"ERPServerName").AsString(), u"host01");

  m_Server->On(u"Echo", [](Pack& pack) { pack.SendOutParam(u"Back", pack.GetInParam(u"Value")); });
  ObjectRef server = Call(u"CreateServerObject", {Variant(u"OVRAServer.PrivateServer")}).AsObject();
  // The 16-bit return type must survive the dispatch layer as Integer rather than widen to Long.
  EXPECT_EQ(Call(u"ClientInitilize").Type(), VarType::Integer);
  // A property with a parameter takes the name first and the assigned value as the last argument.
  Call(u"SendParam", {Variant(u"Value"), Variant(7)}, CallKind::PropertyLet);
  const Variant request = Call(u"SendParams", {}, CallKind::PropertyGet);
  // The reply has to be handed over before IsSuccess and GetParam, which both read from it.
  Call(u"GetParams", {CallByName(server, u"Echo", CallKind::Method, {request})}, CallKind::PropertyLet);
  EXPECT_TRUE(Call(u"IsSuccess").AsBoolean());
  EXPECT_EQ(Call(u"GetParam", {Variant(u"back")}).AsLong(), 7);
  EXPECT_EQ(Call(u"GetParam", {Variant(u"absent"), Variant(u"dflt")}).AsString(), u"dflt");
  EXPECT_EQ(Call(u"ErrorCode").AsLong(), 0);
  EXPECT_EQ(Call(u"ErrorMsg").AsString(), u"");
  // False is the normal answer of a log-off here, not a sign of failure; the next check finds the
  // log-on gone.
  EXPECT_FALSE(Call(u"ERPLogout").AsBoolean());
  EXPECT_FALSE(Call(u"IsLogin").AsBoolean());
}

TEST_F(ClientMembersTest, ErrorHandleReadsALateBoundErrorObject) {
  const auto error = std::make_shared<testing::ErrObject>(ErrorInfo(13, u"Module1", u"Type mismatch", 30));
  // The number is returned as decimal text, while the message shows it in hexadecimal: 13 appears
  // as D. The line number 30 stays decimal.
  EXPECT_EQ(Call(u"ErrorHandle", {Variant(u"Proc"), Variant(error)}).AsString(), u"13");
  ASSERT_EQ(m_Host->Messages().size(), 1u);
  EXPECT_EQ(m_Host->Messages()[0].Text,
            u"ErrCode:D\r\nOuter Proc Name:Proc\r\nErr Happened At:Module1\r\nErr Line Number:30\r\n"
            u"Err Message  Is:Type mismatch");

  m_Host->Clear();
  // With no error object there is no number to return, so the answer is empty text and a message
  // under the handler's own title appears instead.
  EXPECT_EQ(Call(u"ErrorHandle", {Variant(u"Proc"), Variant(ObjectRef())}).AsString(), u"");
  EXPECT_EQ(m_Host->Messages().at(0).Title, u"DADAZ.ErrorHandle.ErrProc");
  m_Host->Clear();
  // A value that is not an object ends in a log entry with 424, the platform's "Object required",
  // and the caller still gets empty text.
  EXPECT_EQ(Call(u"ErrorHandle", {Variant(u"Proc"), Variant(5)}).AsString(), u"");
  EXPECT_EQ(m_Host->Logs().at(0).Number, 424);
}

}  // namespace
}  // namespace dadaz
