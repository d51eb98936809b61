// The grid over a cursor against the cursor alone, both paging the demo's 100,000 orders from a
// real `dadaz appserver` on loopback (started for the run, blocks of 2,000 rows):
//   FirstScreen   a CursorTableModel in a 900x600 QTableView shown and painted, against the
//                 cursor's first block and the cells of that screen read with Value.
//   ScrollTo/N    the view scrolled down until row N is loaded and its last screen painted (the
//                 view asks for every block through fetchMore and paints as it goes), against the
//                 cursor's own paging of the same blocks (DBMove past the loaded rows) and the same
//                 screen's cells; and the model alone (loadThrough and that screen's cells through
//                 data, no view), which shows the model's part of the difference.
// Each iteration runs both, one after the other, so that both see the same server and machine;
// the counters are seconds per iteration of each and their ratio. ScrollTo's time column is the
// grid's own, so that the summary after the table gives its growth exponent between the sizes.
//   Memory        the bytes the model (and the model with its view) holds over a cursor with all
//                 100,000 rows, against the bytes the cursor holds (malloc's own count).
//   MillionRows   a view jumping through a cursor of a million loaded rows, screen by screen, and
//                 the same screens' cells through the model alone, against the cursor's reads.
// Runs on Qt's offscreen platform.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/cursor_bench_data.h"
#include "bench/growth.h"
#include "dadaz/client/client.h"
#include "dadaz/cursor/cursor.h"
#include "dadaz/qt/cursor_table_model.h"
#include "dadaz/services/shared_services.h"
#include "examples/qt_orders/orders_pager.h"

extern char** environ;

namespace {

using namespace dadaz;
using Clock = std::chrono::steady_clock;

constexpr int kBlock = 2000;
constexpr int kWidth = 900;
constexpr int kHeight = 600;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// A child process, stopped and reaped with the object.
class Child {
 public:
  Child(const std::vector<std::string>& args, bool captureOut) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int out[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (captureOut) {
      if (pipe(out) != 0) throw std::runtime_error("pipe");
      posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
      posix_spawn_file_actions_addclose(&actions, out[0]);
    }
    const int failed = posix_spawn(&m_Pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (captureOut) {
      close(out[1]);
      m_Out = fdopen(out[0], "r");
    }
    if (failed != 0) throw std::runtime_error("cannot start " + args[0]);
  }
  ~Child() {
    if (m_Pid > 0 && !m_Reaped) {
      kill(m_Pid, SIGTERM);
      Wait();
    }
    if (m_Out != nullptr) fclose(m_Out);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  int Wait() {
    int status = 0;
    waitpid(m_Pid, &status, 0);
    m_Reaped = true;
    return status;
  }
  std::string Line() {
    char buffer[512];
    return m_Out != nullptr && fgets(buffer, sizeof buffer, m_Out) != nullptr ? std::string(buffer) : std::string();
  }

 private:
  pid_t m_Pid = -1;
  FILE* m_Out = nullptr;
  bool m_Reaped = false;
};

// The application server of the run, and the order server object on it.
struct Server {
  std::string Scratch;
  std::unique_ptr<Child> Host;
  ObjectRef Orders;
};
Server* g_Server = nullptr;

void StartServer() {
  g_Server = new Server;
  char scratch[] = "/tmp/dadaz-model-bench-XXXXXX";
  if (mkdtemp(scratch) == nullptr) throw std::runtime_error("mkdtemp");
  g_Server->Scratch = scratch;
  setenv("DADAZ_ERROR_LOG", (g_Server->Scratch + "/error.log").c_str(), 1);
  const std::string db = g_Server->Scratch + "/private.db";
  Child init({DADAZ_CLI, "user", "init", "--db", db}, true);
  if (init.Wait() != 0) throw std::runtime_error("dadaz user init failed");
  g_Server->Host = std::make_unique<Child>(
      std::vector<std::string>{DADAZ_CLI, "appserver", "--db", db, "--listen", "127.0.0.1:0"}, true);
  const std::string line = g_Server->Host->Line();  // "listening on 127.0.0.1:PORT"
  if (line.rfind("listening on ", 0) != 0) throw std::runtime_error("dadaz appserver did not start");
  std::string address = line.substr(13);
  address.erase(address.find_first_of(" \n"));
  SharedServices::Instance().SetSessionValue(DefaultSessionHandle, u"HostString",
                                             Variant(FromUtf8("grpc://" + address)));
  g_Server->Orders = Client::Global().CreateServerObject(u"Demo.OrderServer");
  if (!g_Server->Orders) throw std::runtime_error("the order server cannot be created");
}

void StopServer() {
  if (g_Server == nullptr) return;
  g_Server->Orders.reset();
  g_Server->Host.reset();
  std::system(("rm -rf '" + g_Server->Scratch + "'").c_str());
  delete g_Server;
  g_Server = nullptr;
}

// A fresh cursor paged by the browser's own pager.
struct PagedCursor {
  std::shared_ptr<Cursor> Rows = std::make_shared<Cursor>();
  std::shared_ptr<orders::OrdersPager> Pager =
      std::make_shared<orders::OrdersPager>(Client::Global(), g_Server->Orders, *Rows, kBlock);
  PagedCursor() { Rows->Advise(Pager); }
};

// The rows one screen of the view shows.
int ScreenRows() {
  static const int rows = [] {
    QTableView view;
    view.resize(kWidth, kHeight);
    return view.viewport()->height() / view.verticalHeader()->defaultSectionSize() + 1;
  }();
  return rows;
}

// What the screen of rows first..first+n-1 needs of the cursor alone: every cell, with Value.
void ReadScreen(Cursor& cursor, int first) {
  const int columns = cursor.ColumnCount();
  for (int row = first; row < first + ScreenRows() && row < cursor.EndRow(); ++row) {
    cursor.DBMove(MM_Absolute, row + 1);
    for (int c = 0; c < columns; ++c) benchmark::DoNotOptimize(cursor.Value(Variant(int32_t{c})));
  }
}

struct Shown {
  explicit Shown(std::shared_ptr<Cursor> cursor) : Model(std::move(cursor)) {
    View.resize(kWidth, kHeight);
    View.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);  // as the order browser: no row is measured
    View.setModel(&Model);
  }
  qt::CursorTableModel Model;
  QTableView View;
};

void Report(benchmark::State& state, double model, double cursor) {
  const double n = static_cast<double>(state.iterations());
  state.counters["model_s"] = model / n;
  state.counters["cursor_s"] = cursor / n;
  state.counters["model_over_cursor"] = model / cursor;
}

void FirstScreen(benchmark::State& state) {
  double model = 0, cursor = 0;
  bool cursorFirst = true;  // the two alternate who goes first, so that neither always warms up for the other
  for (auto _ : state) {
    auto byCursor = [&] {
      PagedCursor paged;
      const auto started = Clock::now();
      paged.Rows->DBMove(MM_First);
      ReadScreen(*paged.Rows, 0);
      cursor += Seconds(started);
    };
    auto byModel = [&] {
      PagedCursor paged;
      const auto started = Clock::now();
      Shown shown(paged.Rows);
      shown.Model.fetchMore(QModelIndex());
      shown.View.show();
      shown.View.viewport()->repaint();
      model += Seconds(started);
    };
    if (cursorFirst) {
      byCursor();
      byModel();
    } else {
      byModel();
      byCursor();
    }
    cursorFirst = !cursorFirst;
  }
  Report(state, model, cursor);
}

void ScrollTo(benchmark::State& state) {
  const int target = static_cast<int>(state.range(0));
  double model = 0, cursor = 0, unpainted = 0;
  bool cursorFirst = true;
  for (auto _ : state) {
    const double modelBefore = model;
    auto byCursor = [&] {
      PagedCursor paged;
      const auto started = Clock::now();
      paged.Rows->DBMove(MM_First);
      while (paged.Rows->EndRow() < target && !paged.Rows->IsLoadOK(TB_TestLower)) {
        paged.Rows->DBMove(MM_Absolute, paged.Rows->EndRow() + 1);
      }
      ReadScreen(*paged.Rows, target - ScreenRows());
      cursor += Seconds(started);
      if (paged.Rows->EndRow() < target) state.SkipWithError("the cursor did not reach the row");
    };
    auto byModel = [&] {
      PagedCursor paged;
      const auto started = Clock::now();
      Shown shown(paged.Rows);
      shown.View.show();
      while (shown.Model.rowCount() < target &&
             (shown.Model.canFetchMore(QModelIndex()) || shown.Model.rowCount() == 0)) {
        shown.View.scrollToBottom();  // the view asks for the next block when it reaches the bottom
        QCoreApplication::processEvents();
      }
      shown.View.scrollTo(shown.Model.index(target - 1, 0), QAbstractItemView::PositionAtBottom);
      shown.View.viewport()->repaint();
      model += Seconds(started);
      if (shown.Model.rowCount() < target) state.SkipWithError("the view did not reach the row");
    };
    auto byModelAlone = [&] {  // the model's part: the same blocks through loadThrough, no view
      PagedCursor paged;
      const auto started = Clock::now();
      qt::CursorTableModel alone(paged.Rows);
      alone.loadThrough(target - 1);
      for (int row = target - ScreenRows(); row < target; ++row) {
        for (int c = 0; c < alone.columnCount(); ++c) benchmark::DoNotOptimize(alone.data(alone.index(row, c)));
      }
      unpainted += Seconds(started);
    };
    if (cursorFirst) {
      byCursor();
      byModel();
      byModelAlone();
    } else {
      byModelAlone();
      byModel();
      byCursor();
    }
    cursorFirst = !cursorFirst;
    state.SetIterationTime(model - modelBefore);  // the time column is the grid's, for its growth
  }
  Report(state, model, cursor);
  state.counters["model_without_view_s"] = unpainted / static_cast<double>(state.iterations());
  state.counters["model_without_view_over_cursor"] = unpainted / cursor;
}

int64_t HeapBytes() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<int64_t>(info.uordblks + info.hblkhd);
}

void Memory(benchmark::State& state) {
  for (auto _ : state) {
    const int64_t empty = HeapBytes();
    PagedCursor paged;
    paged.Rows->DBMove(MM_First);
    while (!paged.Rows->IsLoadOK(TB_TestLower)) paged.Rows->DBMove(MM_Absolute, paged.Rows->EndRow() + 1);
    const int64_t cursorBytes = HeapBytes() - empty;
    const int64_t beforeModel = HeapBytes();
    auto model = std::make_unique<qt::CursorTableModel>(paged.Rows);
    for (int row = 0; row < model->rowCount(); ++row) {  // every cell shown once, as a scroll through does
      for (int c = 0; c < model->columnCount(); ++c) benchmark::DoNotOptimize(model->data(model->index(row, c)));
    }
    const int64_t modelBytes = HeapBytes() - beforeModel;
    int64_t viewBytes = 0;
    {
      const int64_t beforeView = HeapBytes();
      QTableView view;
      view.resize(kWidth, kHeight);
      view.setModel(model.get());
      view.show();
      view.scrollToBottom();
      view.viewport()->repaint();
      viewBytes = HeapBytes() - beforeView;
    }
    state.counters["rows"] = paged.Rows->LoadedRowCount();
    state.counters["cursor_bytes"] = static_cast<double>(cursorBytes);
    state.counters["model_bytes"] = static_cast<double>(modelBytes);
    state.counters["view_bytes"] = static_cast<double>(viewBytes);
    state.counters["model_over_cursor"] = static_cast<double>(modelBytes) / static_cast<double>(cursorBytes);
  }
}

// A cursor with a million rows loaded (eight columns, built in this process): the view jumps
// through it in 20 screens from the top to the bottom, each painted, against the cursor's reads
// of the same screens' cells; the model's bytes after the scroll against the cursor's.
void MillionRows(benchmark::State& state) {
  constexpr int64_t kRows = 1'000'000;
  constexpr int kJumps = 20;
  const int64_t empty = HeapBytes();
  auto cursor = std::make_shared<Cursor>();
  for (const Variant& block : dadaz::bench::ForwardBlocks(kRows, 10000)) cursor->ICursor(block);
  const int64_t cursorBytes = HeapBytes() - empty;
  double model = 0, direct = 0, unpainted = 0;
  int64_t modelBytes = 0;
  int turn = 0;  // who goes first rotates, so that none always meets cold caches for the others
  for (auto _ : state) {
    auto byCursor = [&] {
      const auto started = Clock::now();
      for (int jump = 0; jump <= kJumps; ++jump)
        ReadScreen(*cursor, static_cast<int>((kRows - ScreenRows()) * jump / kJumps));
      direct += Seconds(started);
    };
    auto byModelAlone = [&] {  // the same screens' cells through data, no view
      const auto started = Clock::now();
      qt::CursorTableModel alone(cursor);
      for (int jump = 0; jump <= kJumps; ++jump) {
        const int first = static_cast<int>((kRows - ScreenRows()) * jump / kJumps);
        for (int row = first; row < first + ScreenRows(); ++row) {
          for (int c = 0; c < alone.columnCount(); ++c) benchmark::DoNotOptimize(alone.data(alone.index(row, c)));
        }
      }
      unpainted += Seconds(started);
    };
    auto byView = [&] {
      const int64_t beforeModel = HeapBytes();
      const auto started = Clock::now();
      qt::CursorTableModel shownModel(cursor);
      modelBytes = HeapBytes() - beforeModel;
      Shown shown(cursor);
      shown.View.show();
      QScrollBar* bar = shown.View.verticalScrollBar();
      for (int jump = 0; jump <= kJumps; ++jump) {
        bar->setValue(static_cast<int>(static_cast<int64_t>(bar->maximum()) * jump / kJumps));
        shown.View.viewport()->repaint();
      }
      model += Seconds(started);
    };
    const std::function<void()> order[3] = {byCursor, byModelAlone, byView};
    for (int i = 0; i < 3; ++i) order[(turn + i) % 3]();
    ++turn;
  }
  Report(state, model, direct);
  state.counters["model_without_view_s"] = unpainted / static_cast<double>(state.iterations());
  state.counters["model_without_view_over_cursor"] = unpainted / direct;
  state.counters["cursor_bytes"] = static_cast<double>(cursorBytes);
  state.counters["model_bytes"] = static_cast<double>(modelBytes);
  state.counters["model_over_cursor_bytes"] = static_cast<double>(modelBytes) / static_cast<double>(cursorBytes);
}

BENCHMARK(FirstScreen)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(ScrollTo)->Unit(benchmark::kMillisecond)->Arg(25000)->Arg(50000)->Arg(100000)->Iterations(4)->UseManualTime();
BENCHMARK(Memory)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(MillionRows)->Unit(benchmark::kMillisecond)->Iterations(9);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  int status = 0;
  try {
    StartServer();
    dadaz::bench::GrowthReporter reporter;  // the grid's growth exponent between the sizes
    benchmark::RunSpecifiedBenchmarks(&reporter);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cursor_model_bench: %s\n", e.what());
    status = 1;
  }
  StopServer();
  benchmark::Shutdown();
  return status;
}
