/*
 * Drives CursorTableModel over a real Cursor whose blocks come from an in-process server, and
 * checks what views, the program and the server each see. The fixture advises the server on the
 * cursor, builds the model on that cursor and lets Qt's model checker watch it, so each test also
 * fails when the checker reports a broken model contract. Tests then act from either side, through
 * the model as a view would or through the cursor as the program would, and compare row counts,
 * signals, the cursor's position and the number of block requests. Model rows count from 0 while
 * the cursor's absolute positions count from 1, so model row 2 is cursor row 3.
 */
#include "dadaz/qt/cursor_table_model.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QElapsedTimer>
#include <QPersistentModelIndex>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStringList>
#include <QTableView>
#include <memory>
#include <string>
#include <vector>

#include "dadaz/common/convert.h"
#include "dadaz/common/error_info.h"
#include "dadaz/cursor/cursor.h"
#include "dadaz/cursor/cursor_test_util.h"

namespace dadaz::qt {
namespace {

using testing::BlockServer;
using testing::ColumnList;
using testing::Row;
using testing::Rows;

// Qt's model checker reports through the "qt.modeltest" category; the fixture collects those
// reports so that a broken model contract fails the test that caused it.
QStringList* g_ModelReports = nullptr;
// The handler that SetUp replaced: it receives the messages that are not collected, and TearDown
// puts it back.
QtMessageHandler g_PreviousHandler = nullptr;

// Qt takes a plain function as message handler, with no object to pass along, which is why the
// report list is reached through a global. The category can be null, so it is tested before the
// comparison.
void CollectModelReports(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (g_ModelReports != nullptr && context.category != nullptr && QLatin1String(context.category) == "qt.modeltest") {
    g_ModelReports->append(message);
    return;
  }
  if (g_PreviousHandler != nullptr) g_PreviousHandler(type, context, message);
}

// Orders 1..n: ORDER_NO (identifier), CUSTOMER (text), AMOUNT (number), STATUS (text).
Variant OrderColumns() {
  return ColumnList(
      {{u"ORDER_NO", DT_UID, 0}, {u"CUSTOMER", DT_String, 20}, {u"AMOUNT", DT_Number, 0}, {u"STATUS", DT_String, 10}});
}
// Amounts are scaled by 10000 and are multiples of 12345, so all four decimals matter: order 3
// gets 37035, shown as 3.7035. A cell that lost digits on the way would be noticed.
Rows Orders(int n) {
  Rows rows;
  for (int i = 1; i <= n; ++i) {
    rows.push_back({Variant(int32_t{i}), Variant(u"Customer " + FromUtf8(std::to_string(i))),
                    Variant(Currency::FromScaled(int64_t{i} * 12345)), Variant(u"OPEN")});
  }
  return rows;
}

// A block server that counts the requests of each load method and can be made to fail.
class CountingServer : public BlockServer {
 public:
  CountingServer(int rows, int blockRows) : BlockServer(OrderColumns(), Orders(rows), blockRows) {}
  void LoadNextBlock(TMoveMethod method, Variant& answer) override {
    // Counted before the failure check, so a request that fails counts too. The method is the
    // array index and must stay within 0 to 4.
    ++PerMethod[method];
    if (FailNext) {
      // Cleared before the throw, so exactly one request fails and a later one is answered
      // normally.
      FailNext = false;
      throw ErrorInfo(static_cast<int32_t>(0x80045001u), u"Pager", u"host unreachable");
    }
    BlockServer::LoadNextBlock(method, answer);
  }
  int PerMethod[5] = {0, 0, 0, 0, 0};
  bool FailNext = false;
};

class CursorTableModelTest : public ::testing::Test {
 protected:
  // The list is set before the handler is installed, so the handler has somewhere to put a report
  // from its first call on.
  void SetUp() override {
    g_ModelReports = &m_Reports;
    g_PreviousHandler = qInstallMessageHandler(CollectModelReports);
  }
  void TearDown() override {
    // The checker goes before the model it watches, and the handler is restored only after both
    // are gone, so reports raised while they are torn down are still collected. The pointer to the
    // list is then cleared because the list dies with the fixture.
    m_Tester.reset();
    m_Model.reset();
    qInstallMessageHandler(g_PreviousHandler);
    g_ModelReports = nullptr;
    EXPECT_TRUE(m_Reports.isEmpty()) << "the model checker reported: "
                                     << m_Reports.join(QLatin1Char('\n')).toStdString();
  }
  // A cursor fed by a server of rows orders in blocks of blockRows, shown by a checked model.
  void Show(int rows, int blockRows) {
    m_Server = std::make_shared<CountingServer>(rows, blockRows);
    // The server is advised before the model exists, so the first fetch, whoever starts it,
    // already finds a sink to answer it.
    m_Cursor->Advise(m_Server);
    Attach();
  }
  // Kept apart from Show for tests that advise their own sink. Warning mode makes the checker log
  // its findings, where the handler can collect them, instead of aborting the whole test program.
  void Attach() {
    m_Model = std::make_unique<CursorTableModel>(m_Cursor);
    m_Tester = std::make_unique<QAbstractItemModelTester>(m_Model.get(),
                                                          QAbstractItemModelTester::FailureReportingMode::Warning);
  }
  // A row or column outside the model gives an invalid index, whose data is an invalid QVariant,
  // so the result is an empty string.
  std::string Text(int row, int column, int role = Qt::DisplayRole) const {
    return m_Model->data(m_Model->index(row, column), role).toString().toStdString();
  }
  // The bound keeps a model that never stops offering rows from hanging the test; 1000 orders in
  // blocks of 100 need only ten rounds.
  void FetchAll() {
    for (int i = 0; i < 10000 && m_Model->canFetchMore(QModelIndex()); ++i) m_Model->fetchMore(QModelIndex());
  }

  QStringList m_Reports;
  std::shared_ptr<Cursor> m_Cursor = std::make_shared<Cursor>();
  std::shared_ptr<CountingServer> m_Server;
  std::unique_ptr<CursorTableModel> m_Model;
  std::unique_ptr<QAbstractItemModelTester> m_Tester;
};

TEST_F(CursorTableModelTest, ColumnsHeadersAndCellsComeFromTheCursor) {
  Show(3, 10);
  FetchAll();
  ASSERT_EQ(m_Model->rowCount(), 3);
  ASSERT_EQ(m_Model->columnCount(), 4);
  EXPECT_EQ(m_Model->headerData(2, Qt::Horizontal).toString().toStdString(), "AMOUNT");
  EXPECT_EQ(m_Model->headerData(0, Qt::Vertical).toInt(), 1);
  EXPECT_EQ(Text(1, 1), "Customer 2");
  EXPECT_EQ(Text(2, 2), "3.7035");  // Currency 3.7035, every digit
  EXPECT_EQ(Text(1, 0), "2");
  EXPECT_EQ(m_Model->data(m_Model->index(0, 2), Qt::TextAlignmentRole).value<Qt::Alignment>(),
            Qt::AlignRight | Qt::AlignVCenter);
  EXPECT_EQ(m_Model->data(m_Model->index(0, 1), Qt::TextAlignmentRole).value<Qt::Alignment>(),
            Qt::AlignLeft | Qt::AlignVCenter);
  EXPECT_FALSE(m_Model->data(m_Model->index(3, 0)).isValid());
}

TEST_F(CursorTableModelTest, ReadingCellsLeavesTheProgramsPositionWhereItWas) {
  Show(50, 10);
  FetchAll();
  m_Cursor->DBMove(MM_Absolute, 7);
  for (int row = 0; row < m_Model->rowCount(); ++row) (void)Text(row, 1);
  EXPECT_EQ(m_Cursor->CurrentRow(), 7);
  m_Cursor->DBMove(MM_Last);
  // Past the last row there is no current row, so a read must bring back the end state itself and
  // not merely a row number.
  m_Cursor->DBMove(MM_Next);  // at the end
  ASSERT_TRUE(m_Cursor->IsEOF());
  EXPECT_EQ(Text(49, 1), "Customer 50");
  EXPECT_TRUE(m_Cursor->IsEOF());
}

TEST_F(CursorTableModelTest, ScrollingAViewToTheEndLoadsEveryBlockOnce) {
  Show(1000, 100);
  QTableView view;
  view.setModel(m_Model.get());
  view.resize(400, 300);
  view.show();
  QSignalSpy reset(m_Model.get(), &QAbstractItemModel::modelReset);
  QElapsedTimer waited;
  waited.start();
  // Scrolling to the bottom makes the view ask for more rows, and processing events lets it lay
  // out the new ones, which moves the bottom further down. The row count keeps the loop going
  // while nothing is loaded yet; the time limit ends it if loading stalls.
  while ((m_Model->canFetchMore(QModelIndex()) || m_Model->rowCount() == 0) && waited.elapsed() < 60000) {
    view.scrollToBottom();
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(m_Model->rowCount(), 1000);
  EXPECT_EQ(m_Server->PerMethod[MM_First], 1);
  // 1000 rows in blocks of 100 make ten blocks: one MM_First and nine MM_Next.
  EXPECT_EQ(m_Server->PerMethod[MM_Next], 9) << "a block was asked for twice, or one was skipped";
  EXPECT_EQ(reset.count(), 0) << "appended blocks must not reset the view";
  EXPECT_EQ(Text(999, 1), "Customer 1000");
  view.scrollToBottom();
  QCoreApplication::processEvents();
  // Two pixels above the lower edge of the viewport must lie the last row, so the view's own
  // layout has followed the inserted rows.
  EXPECT_EQ(view.rowAt(view.viewport()->height() - 2), 999);
}

TEST_F(CursorTableModelTest, LoadThroughLoadsUpToTheRowAndNoFurther) {
  Show(1000, 100);
  // Row 449 lies in the fifth block, rows 400 to 499, so loading stops at 500 rows.
  EXPECT_TRUE(m_Model->loadThrough(449));
  EXPECT_EQ(m_Model->rowCount(), 500);
  EXPECT_EQ(Text(449, 0), "450");
  // No such row exists: the remaining blocks are loaded until the cursor's last row is in, and
  // only then is the answer false.
  EXPECT_FALSE(m_Model->loadThrough(5000));
  EXPECT_EQ(m_Model->rowCount(), 1000);
  EXPECT_FALSE(m_Model->canFetchMore(QModelIndex()));
}

TEST_F(CursorTableModelTest, BlocksPutBeforeTheRowsAreInsertedAndTheViewKeepsItsRow) {
  // From the end: the last block first, then the blocks before it as the program moves up.
  Show(300, 100);
  m_Cursor->DBMove(MM_Last);
  ASSERT_EQ(m_Model->rowCount(), 100);
  // Qt moves a persistent index along with rows inserted above it, but only if the model announces
  // them as insertions. Order 201 starts at row 0 and ends at row 200 after two blocks of 100.
  const QPersistentModelIndex shown = m_Model->index(0, 0);
  ASSERT_EQ(shown.data().toString().toStdString(), "201");
  QSignalSpy inserted(m_Model.get(), &QAbstractItemModel::rowsInserted);
  QSignalSpy reset(m_Model.get(), &QAbstractItemModel::modelReset);
  // Each move before the first row asks for one block, which puts the position on the row that
  // was first: two moves, two blocks.
  m_Cursor->DBMove(MM_Previous, 150);
  m_Cursor->DBMove(MM_Previous, 150);
  EXPECT_EQ(m_Model->rowCount(), 300);
  EXPECT_EQ(reset.count(), 0);
  ASSERT_EQ(inserted.count(), 2);
  EXPECT_EQ(inserted[0][1].toInt(), 0);
  EXPECT_EQ(inserted[0][2].toInt(), 99);
  EXPECT_EQ(shown.row(), 200);
  EXPECT_EQ(shown.data().toString().toStdString(), "201");
  EXPECT_EQ(Text(0, 0), "1");
}

TEST_F(CursorTableModelTest, ABlockThatReplacesTheRowsResetsTheModel) {
  Show(300, 100);
  FetchAll();
  QSignalSpy reset(m_Model.get(), &QAbstractItemModel::modelReset);
  m_Cursor->DBMove(MM_Last);  // the bottom is loaded: moves, loads nothing
  EXPECT_EQ(reset.count(), 0);
  m_Cursor->ICursor(testing::Transport(OrderColumns(), Orders(2), MM_First, true));  // a new answer
  EXPECT_EQ(reset.count(), 1);
  EXPECT_EQ(m_Model->rowCount(), 2);
  // Other columns: the headers follow.
  m_Cursor->ICursor(testing::Table(2, {{Variant(u"a"), Variant(u"b")}}));
  EXPECT_EQ(m_Model->columnCount(), 2);
  EXPECT_EQ(m_Model->headerData(1, Qt::Horizontal).toString().toStdString(), "B");
  EXPECT_EQ(Text(0, 1), "b");
}

TEST_F(CursorTableModelTest, AFailingLoadStopsFetchingUntilRefresh) {
  Show(1000, 100);
  m_Model->fetchMore(QModelIndex());
  const int loaded = m_Model->rowCount();
  // Rows must still be outstanding, otherwise the next fetch would have nothing to request and
  // could not fail.
  ASSERT_LT(loaded, 1000);
  QSignalSpy failed(m_Model.get(), &CursorTableModel::loadFailed);
  m_Server->FailNext = true;
  m_Model->fetchMore(QModelIndex());
  ASSERT_EQ(failed.count(), 1);
  EXPECT_TRUE(failed[0][0].toString().contains(QStringLiteral("host unreachable")));
  EXPECT_FALSE(m_Model->canFetchMore(QModelIndex())) << "a failed load must not be asked again at every scroll";
  EXPECT_EQ(m_Model->rowCount(), loaded);
  m_Model->refresh();
  EXPECT_TRUE(m_Model->canFetchMore(QModelIndex()));
  FetchAll();
  EXPECT_EQ(m_Model->rowCount(), 1000);
}

TEST_F(CursorTableModelTest, AnAnswerWithoutRowsOrEndStopsFetching) {
  // A sink that always answers Empty to MM_First: the cursor stays without rows.
  auto sink = std::make_shared<testing::ScriptedSink>();
  m_Cursor->Advise(sink);
  Attach();
  // fetchMore is called without asking canFetchMore first, so it must itself hold back once an
  // answer came without rows.
  for (int i = 0; i < 3; ++i) m_Model->fetchMore(QModelIndex());
  EXPECT_FALSE(m_Model->canFetchMore(QModelIndex()));
  EXPECT_EQ(sink->Requests.size(), 1u) << "the same empty answer was asked for again";
  EXPECT_EQ(m_Model->rowCount(), 0);
}

TEST_F(CursorTableModelTest, EditsGoThroughPreUpdateValueAndUpdate) {
  Show(5, 10);
  FetchAll();
  m_Model->setColumnEditable(3, true);
  // The program's position is parked on a row other than the edited one, so the later CurrentRow
  // check shows that the edit put it back.
  m_Cursor->DBMove(MM_Absolute, 1);
  QSignalSpy changed(m_Model.get(), &QAbstractItemModel::dataChanged);
  ASSERT_TRUE(m_Model->flags(m_Model->index(2, 3)) & Qt::ItemIsEditable);
  EXPECT_TRUE(m_Model->setData(m_Model->index(2, 3), QStringLiteral("SHIPPED")));
  EXPECT_EQ(Text(2, 3), "SHIPPED");
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(m_Cursor->EditMode(), EM_None);
  EXPECT_EQ(m_Cursor->CurrentRow(), 1);
  // The row travels to the server as the cursor packs it.
  m_Cursor->DBMove(MM_Absolute, 3);
  EXPECT_EQ(ToUtf8(CStr(m_Cursor->Value(Variant(u"STATUS")))), "SHIPPED");
}

struct RefusedEdit {
  const char* Name;
  int Column;
  const char* Text;
  const char* Reason;  // a part of the message
};

// Inherits the fixture as well, so the model checker also watches the refused edits.
class CursorTableModelRefusal : public CursorTableModelTest, public ::testing::WithParamInterface<RefusedEdit> {};

TEST_P(CursorTableModelRefusal, LeavesTheRowAsItWasAndSaysWhy) {
  const RefusedEdit& c = GetParam();
  Show(5, 10);
  FetchAll();
  // Column 1 is left read-only for the first case; columns 0 and 2 are opened so that their cases
  // get past that check and fail on the value.
  m_Model->setColumnEditable(0, true);
  m_Model->setColumnEditable(2, true);
  QSignalSpy refused(m_Model.get(), &CursorTableModel::editRefused);
  const std::string before = Text(1, c.Column);
  EXPECT_FALSE(m_Model->setData(m_Model->index(1, c.Column), QString::fromUtf8(c.Text)));
  EXPECT_EQ(Text(1, c.Column), before);
  EXPECT_EQ(m_Cursor->EditMode(), EM_None);
  ASSERT_EQ(refused.count(), 1);
  EXPECT_TRUE(refused[0][2].toString().contains(QString::fromUtf8(c.Reason))) << refused[0][2].toString().toStdString();
}

// Each case is refused for a different reason: the column, the text, the cursor. 3000000000 is a
// valid number but exceeds 2147483647, the largest signed 32-bit value, so only the cursor can
// object.
INSTANTIATE_TEST_SUITE_P(Edits, CursorTableModelRefusal,
                         ::testing::Values(RefusedEdit{"ReadOnlyColumn", 1, "x", "read-only"},
                                           RefusedEdit{"NotANumber", 2, "twelve", "not a number"},
                                           // The cursor's own refusal: beyond the identifier's 32 bits.
                                           RefusedEdit{"CursorRefusesTheValue", 0, "3000000000", "Overflow"}),
                         [](const ::testing::TestParamInfo<RefusedEdit>& info) {
                           // GoogleTest builds the test name from this, so names must be unique
                           // and hold no spaces or punctuation.
                           return std::string(info.param.Name);
                         });

TEST_F(CursorTableModelTest, AnEditWhileTheProgramEditsIsRefusedAndTheProgramsEditKept) {
  Show(5, 10);
  FetchAll();
  m_Model->setColumnEditable(3, true);
  m_Cursor->DBMove(MM_Absolute, 4);
  m_Cursor->PreUpdate();
  m_Cursor->Value(Variant(u"STATUS"), Variant(u"INVOICED"));
  QSignalSpy refused(m_Model.get(), &CursorTableModel::editRefused);
  // The target is model row 1 while the program's pending edit is on model row 3: an edit of a
  // different row is refused too.
  EXPECT_FALSE(m_Model->setData(m_Model->index(1, 3), QStringLiteral("SHIPPED")));
  ASSERT_EQ(refused.count(), 1);
  EXPECT_TRUE(refused[0][2].toString().contains(QString::fromUtf16(u"資料己在修改模式下")));
  EXPECT_EQ(m_Cursor->EditMode(), EM_Update);
  EXPECT_EQ(Text(3, 3), "INVOICED") << "the pending edit shows in its row";
  EXPECT_EQ(Text(1, 3), "OPEN");
}

TEST_F(CursorTableModelTest, SortingIsLeftToTheServer) {
  Show(5, 10);
  FetchAll();
  QSignalSpy asked(m_Model.get(), &CursorTableModel::sortRequested);
  m_Model->sort(1, Qt::DescendingOrder);
  ASSERT_EQ(asked.count(), 1);
  EXPECT_EQ(asked[0][0].toInt(), 1);
  // Customer 5 would come first in descending order, so order 1 on top shows that the rows did not
  // move.
  EXPECT_EQ(Text(0, 0), "1");
}

TEST_F(CursorTableModelTest, RefreshAnnouncesRowsTheProgramAddedOrRemoved) {
  Show(3, 10);
  FetchAll();
  m_Cursor->PreInsert();
  m_Cursor->Value(Variant(u"CUSTOMER"), Variant(u"New"));
  m_Cursor->Update();
  m_Model->refresh();
  ASSERT_EQ(m_Model->rowCount(), 4);
  EXPECT_EQ(Text(3, 1), "New");
  m_Cursor->DBMove(MM_Absolute, 1);
  m_Cursor->Delete();
  m_Cursor->Delete();
  // The model still announces four rows, so the index is valid although the cursor holds only two;
  // the read has to check the cursor's own row count.
  EXPECT_EQ(Text(3, 1), "") << "a row the cursor no longer holds is not read";
  m_Model->refresh();
  EXPECT_EQ(m_Model->rowCount(), 2);
}

TEST_F(CursorTableModelTest, AClosedCursorEmptiesTheGridAndLoadsItsFirstBlockAgain) {
  Show(300, 100);
  FetchAll();
  m_Cursor->DBClose();
  m_Model->refresh();
  EXPECT_EQ(m_Model->rowCount(), 0);
  ASSERT_TRUE(m_Model->canFetchMore(QModelIndex()));
  m_Model->fetchMore(QModelIndex());
  EXPECT_EQ(m_Model->rowCount(), 100);
  EXPECT_EQ(Text(0, 0), "1");
  // One request for the first opening and one after the close: the cursor starts over with
  // MM_First instead of continuing with MM_Next.
  EXPECT_EQ(m_Server->PerMethod[MM_First], 2);
}

}  // namespace
}  // namespace dadaz::qt
