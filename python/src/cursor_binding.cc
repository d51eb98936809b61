/*
 * Exposes the data cursor to Python and carries its events back into Python code. Iteration,
 * to_rows() and to_dicts() share one path: RowIterator moves the cursor, and RowBuilder turns the
 * current row into a list. When a move needs more rows, the cursor calls its connected sink; for a
 * Python sink that is PyCursorEvents, which takes the GIL the move had given up, calls the method
 * and turns a Python exception into a C++ one. A walk has no position of its own, so it shares the
 * cursor's position with everything else that moves the cursor.
 */
#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "arena_cache.h"
#include "bindings.h"
#include "dadaz/cursor/cursor.h"
#include "dadaz/cursor/cursor_events.h"
#include "errors.h"
#include "objects.h"
#include "py_ref.h"
#include "py_types.h"
#include "values.h"

namespace dadaz::python {

namespace {

using Release = py::call_guard<py::gil_scoped_release>;

// The events of a cursor delivered to a Python object: LoadNextBlock(method, block) returns the
// block to merge (None: no rows that way), CursorChange(method) is told of a merge. A sink without
// one of the methods does not handle that event. The load method arrives as a TMoveMethod (an int
// for a value without a member).
class PyCursorEvents final : public CursorEvents {
 public:
  // Runs under the GIL, since the one place that creates this adapter is the Python-facing Advise
  // method.
  explicit PyCursorEvents(py::object sink) : m_Sink(std::move(sink)) {}

  // The block goes both ways: the sink receives its current value, and an answer other than None
  // replaces it. When the answer is None or the method is missing, block stays exactly as the
  // cursor passed it.
  void LoadNextBlock(TMoveMethod method, Variant& block) override {
    // DBMove and the row walk release the GIL around moves, so the event can arrive without it.
    // The guard stands outside Guarded because translating and destroying a Python exception needs
    // the GIL too. Taking it when the thread already holds it is harmless.
    const py::gil_scoped_acquire gil;
    Guarded(u"LoadNextBlock", [&] {
      py::object sink = m_Sink.Get();
      if (!py::hasattr(sink, "LoadNextBlock")) return;
      py::object answer = sink.attr("LoadNextBlock")(MethodOf(method), FromVariant(block));
      if (!answer.is_none()) block = ToVariant(answer);
    });
  }

  // Whatever the sink returns is ignored; only an exception has an effect, by way of Guarded.
  void CursorChange(TMoveMethod method) override {
    const py::gil_scoped_acquire gil;
    Guarded(u"CursorChange", [&] {
      py::object sink = m_Sink.Get();
      if (py::hasattr(sink, "CursorChange")) sink.attr("CursorChange")(MethodOf(method));
    });
  }

 private:
  // Calls the Python enum class with the number, which yields the member of that value. A number
  // without a member makes the call raise; the error is dropped here and the plain int is passed,
  // so an unusual method still reaches the sink.
  static py::object MethodOf(TMoveMethod method) {
    try {
      return py::reinterpret_borrow<py::object>(Types().MoveMethod)(static_cast<int32_t>(method));
    } catch (py::error_already_set&) {
      return py::int_(static_cast<int32_t>(method));
    }
  }

  // Runs body and lets its Python failures leave as the exception that ErrorFromPython builds,
  // with event naming the handler. The caller must hold the GIL. C++ exceptions of other types
  // pass through unchanged.
  template <class F>
  static void Guarded(const String& event, F&& body) {
    // Two nested try blocks are needed because an exception thrown in a handler is not caught by a
    // handler beside it. The inner one rethrows pybind11's own exceptions as error_already_set,
    // and the outer one then treats both kinds alike.
    try {
      try {
        body();
      } catch (py::builtin_exception& e) {
        // Exceptions such as py::type_error or py::cast_error are plain C++ objects with no Python
        // error behind them. set_error() raises the matching Python error first, because the
        // error_already_set constructor takes over the error that is pending.
        e.set_error();
        throw py::error_already_set();
      }
    } catch (py::error_already_set& e) {
      throw ErrorFromPython(e, event);
    }
  }

  // Read through Get() only in the two event methods, after they have taken the GIL.
  PyRef m_Sink;
};

// Builds the rows of a cursor as Python lists. A column's text equal to the text the column had
// in the row before becomes the same Python str (strs are immutable, so nothing can tell), so a
// column of codes, states or names that repeat costs one object, not one per row.
class RowBuilder {
 public:
  // The cell values of the current row, in column order.
  py::list Row(Cursor& cursor, int32_t columns) {
    // The remembered texts belong to column positions, so a changed column count discards them
    // all. On the first row the vector is empty and is sized here.
    if (m_Last.size() != static_cast<size_t>(columns)) m_Last.assign(static_cast<size_t>(columns), Last{});
    // A list made with a size starts with empty slots, and each must be filled before the list
    // reaches Python code.
    py::list row(static_cast<size_t>(columns));
    for (int32_t c = 0; c < columns; ++c) {
      // PyList_SET_ITEM takes over the reference without counting it, hence release(); keeping the
      // py::object as an owner would drop the same reference twice.
      PyList_SET_ITEM(row.ptr(), c, Cell(cursor.Value(Variant(c)), m_Last[static_cast<size_t>(c)]).release().ptr());
    }
    return row;
  }

 private:
  // The two members change together: object is the Python str made from the text in value. An
  // empty object means that the column has had no text yet.
  struct Last {
    Variant value;  // keeps the text it compares with alive
    py::object object;
  };

  // A cell that is not text leaves last alone, so the comparison is with the column's latest text,
  // even some rows back. For the cells "A", empty, "A", the third returns the str made for the
  // first.
  static py::object Cell(Variant value, Last& last) {
    if (!value.IsString()) return FromVariant(value);
    const String& text = value.AsString();
    if (last.object && last.value.IsString()) {
      const String& before = last.value.AsString();
      // An equal address settles the match without comparing characters. That is sound only
      // because last.value keeps the earlier text alive: a freed buffer could be reused at the
      // same address for a different text.
      if (before.data() == text.data() || before == text) return last.object;
    }
    // The str is made before value is moved, since text refers into value and must not be read
    // afterwards. If the conversion throws, last still holds its old, matching pair.
    last.object = FromString(text);
    last.value = std::move(value);
    return last.object;
  }

  std::vector<Last> m_Last;
};

// Walks a cursor from its first row as a program does: DBMove(MM_First), then DBMove(MM_Next)
// until EOF or BOF; a move that merged a block and stayed on its row yields nothing. Blocks load
// through the cursor's events as the moves raise them; the GIL is released during each move that
// may load a block (a move within the loaded rows raises no event and waits on nothing). The first
// walk of a process puts the arena cache in place, so the memory of rows built and dropped is used
// again for the next rows instead of being mapped anew.
class RowIterator {
 public:
  // Must run with the GIL held, as KeepFreedArenas() requires; __iter__, to_rows() and to_dicts()
  // create the iterator from Python calls that hold it.
  explicit RowIterator(std::shared_ptr<Cursor> cursor) : m_Cursor(std::move(cursor)) { KeepFreedArenas(); }

  // False at the end.
  bool Advance() {
    // Each pass makes one move, and the loop repeats only when the move left the cursor on the row
    // yielded last.
    for (;;) {
      // With row 50 as the last one loaded, a move from row 49 stays within the rows and keeps the
      // GIL, which saves a release and a retake per row. A move from row 50 may load a block and
      // takes the other branch.
      if (m_Started && m_Cursor->CurrentRow() < m_Cursor->EndRow()) {
        m_Cursor->DBMove(MM_Next);
      } else {
        // A Python sink takes the GIL for itself during this move; if this thread kept it, other
        // Python threads would stand still while a block loads. The guard ends with the branch,
        // before the code below goes on.
        const py::gil_scoped_release release;
        m_Cursor->DBMove(m_Started ? MM_Next : MM_First);
      }
      // Set only after the move has returned, so if the first move throws, the next call starts
      // again with MM_First.
      m_Started = true;
      if (m_Cursor->IsEOF() || m_Cursor->IsBOF()) return false;
      const int32_t row = m_Cursor->CurrentRow();
      // Suppose the move from row 50 merges rows 51 to 100 and stays on 50: the number equals
      // m_Last, nothing is yielded, and the next pass moves on to 51 within the loaded rows.
      if (row == m_Last) continue;
      m_Last = row;
      return true;
    }
  }
  // Reads whatever row the cursor is on now, so it belongs directly after an Advance() that
  // returned true. Moving the cursor inside a loop over it changes which row comes next.
  py::list Row() { return m_Rows.Row(*m_Cursor, m_Cursor->ColumnCount()); }
  Cursor& Target() { return *m_Cursor; }

 private:
  // Shared ownership keeps the cursor alive for a walk that outlasts the program's own reference
  // to it.
  std::shared_ptr<Cursor> m_Cursor;
  // Kept for the whole walk, because reusing a str depends on remembering texts from one row to
  // the next.
  RowBuilder m_Rows;
  bool m_Started = false;
  // Starts at a value that no row number takes, so the first row is never mistaken for a repeat.
  int32_t m_Last = INT32_MIN;
};

// Builds a new list on each call, so a program may change the result without affecting the cursor.
py::list ColumnNames(Cursor& cursor) {
  const int16_t n = cursor.ColumnCount();
  py::list names(static_cast<size_t>(n));
  for (int16_t c = 0; c < n; ++c) PyList_SET_ITEM(names.ptr(), c, FromString(cursor.ColumnName(c)).release().ptr());
  return names;
}

// "<dadaz.Cursor 8 columns (ORDER_NO, CUSTOMER, ...), 2000 rows loaded, row 5>".
std::string CursorRepr(Cursor& cursor) {
  const int16_t columns = cursor.ColumnCount();
  if (columns == 0) return "<dadaz.Cursor no columns>";
  std::string text = "<dadaz.Cursor " + std::to_string(columns) + (columns == 1 ? " column (" : " columns (");
  // Limits the text for wide cursors: eight columns show four names and then ", ...", while
  // exactly four show all their names and no dots.
  constexpr int16_t kShownColumns = 4;
  for (int16_t c = 0; c < columns && c < kShownColumns; ++c) text += (c > 0 ? ", " : "") + ToUtf8(cursor.ColumnName(c));
  if (columns > kShownColumns) text += ", ...";
  text += "), " + std::to_string(cursor.LoadedRowCount()) + " rows loaded";
  // The end is tested first, so a cursor that is at both EOF and BOF is described as at EOF. The
  // row number appears only when neither holds.
  if (cursor.IsEOF()) return text + ", at EOF>";
  if (cursor.IsBOF()) return text + ", at BOF>";
  return text + ", row " + std::to_string(cursor.CurrentRow()) + ">";
}

}  // namespace

// Object has to be registered before this runs, since Cursor is declared with it as base class.
// _CursorRows is registered so that the RowIterator returned by Cursor.__iter__ can become a
// Python object; it has no constructor for Python.
void BindCursor(py::module_& m) {
  py::class_<RowIterator>(m, "_CursorRows")
      .def(
          "__iter__", [](py::object self) { return self; },
          "Walks the cursor from its first row: DBMove(MM_First), then DBMove(MM_Next) until EOF, yielding each row as "
          "a list of cell values.")
      .def("__next__", [](RowIterator& it) {
        // pybind11 turns this exception into Python's StopIteration, which ends a for loop
        // normally.
        if (!it.Advance()) throw py::stop_iteration();
        return it.Row();
      });

  // The shared_ptr holder is what lets __iter__, to_rows() and to_dicts() receive an owning
  // pointer to the same cursor and hand it to a RowIterator.
  py::class_<Cursor, Object, std::shared_ptr<Cursor>>(m, "Cursor", R"(The client-side data cursor.

Iterating a cursor walks it from the first row (blocks load through its events) and yields each
row as a list of cell values; to_rows() collects them, to_dicts() as one dict per row.)")
      .def(py::init<>(), "An empty cursor: no columns, no rows.")
      .def("IsEOF", &Cursor::IsEOF, "Whether the position is past the last row and no rows follow.")
      .def("IsBOF", &Cursor::IsBOF, "Whether the position is before the first row and no rows precede it.")
      .def("EOF", &Cursor::IsEOF, "The same as IsEOF().")
      .def("BOF", &Cursor::IsBOF, "The same as IsBOF().")
      .def(
          "IsLoadOK", [](Cursor& c, int32_t bit) { return c.IsLoadOK(static_cast<TTestBit>(bit)); },
          py::arg("TestBit") = static_cast<int32_t>(TB_TestAll),
          "Whether the end TestBit names is loaded: TB_TestUpper the first rows, TB_TestLower the last, any other "
          "value both.")
      .def("LoadedRowCount", &Cursor::LoadedRowCount, "The number of rows loaded.")
      .def("CurrentRow", &Cursor::CurrentRow, "The position as a row number from 1.")
      .def("AbsoluteRow", &Cursor::AbsoluteRow, "The same row number as CurrentRow(), without the member's error trap.")
      .def("BeginRow", &Cursor::BeginRow,
           "The row number of the first loaded row when rows lie before it in the store, else 0.")
      .def("EndRow", &Cursor::EndRow, "The row number of the last loaded row, 0 when there is none.")
      .def(
          "EditMode", [](Cursor& c) { return static_cast<int32_t>(c.EditMode()); },
          "The pending edit: EM_None, EM_Insert or EM_Update.")
      .def(
          "Find",
          [](Cursor& c, const String& key, const Variant& value, int32_t method) {
            // Enums cross this boundary as plain integers and are cast without a range check here,
            // which also holds for the load method of GetValueList and the move method of DBMove.
            return c.Find(key, value, static_cast<TFindMethod>(method));
          },
          py::arg("Key"), py::arg("FindValue"), py::arg("FindMethod") = static_cast<int32_t>(FM_First),
          "Searches the loaded rows for the first, next, previous or last (FindMethod) row whose column Key equals "
          "FindValue, and moves there.\n"
          "\n"
          "Returns:\n"
          "    True when a row was found.")
      .def(
          "GetValueList",
          [](Cursor& c, const String& names, int32_t method) {
            return c.GetValueList(names, static_cast<TMoveMethod>(method));
          },
          py::arg("FieldNameList"), py::arg("LoadMethod"),
          "The values of the columns in FieldNameList (comma-separated) at the boundary row that LoadMethod (MM_Next, "
          "MM_Previous, MM_Absolute) loads from, as a text for the server's next block; \"\" for other methods.")
      .def("ValueByDefault", &Cursor::ValueByDefault, py::arg("Key"), py::arg("Default") = MissingMarker{},
           "The cell of column Key (a name or an index) in the current row, converted by the column type; Default when "
           "there is no such cell.")
      .def("OldValue", &Cursor::OldValue, py::arg("Key"),
           "The stored cell of column Key in the current row, before a pending edit; None without one.")
      .def("Value", py::overload_cast<const Variant&>(&Cursor::Value), py::arg("Key"),
           "The cell of column Key (a name or an index) in the current row, converted by the column type. The pending "
           "edit's value for the edited row.\n"
           "\n"
           "Raises:\n"
           "    dadaz.Error: no such column (ErrCursorValue).")
      .def("Value", py::overload_cast<const Variant&, const Variant&>(&Cursor::Value), py::arg("Key"),
           py::arg("NewValue"),
           "Writes NewValue into the cell of column Key: into the edit buffer of a pending edit (a column whose name "
           "begins with ``R_`` straight into the row).")
      .def("SQLValue", &Cursor::SQLValue, py::arg("Key"),
           "Value(Key) with every ' of a text doubled, for the text of an SQL literal.")
      .def("CreateCursor", &Cursor::CreateCursor, py::arg("DeclareString"),
           "Declares the columns (\"NAME TYPE[(SIZE)], ...\") and empties the rows.\n"
           "\n"
           "Returns:\n"
           "    the transport value of the empty cursor.\n"
           "Raises:\n"
           "    dadaz.Error: the declaration is refused (ErrCursorDeclare); nothing changes.")
      .def("GetIndexByName", &Cursor::GetIndexByName, py::arg("Name"),
           "The index of the column Name (case-insensitive), -1 when there is none.")
      .def("ColumnName", &Cursor::ColumnName, py::arg("Index"), "The name of column Index (from 0).")
      .def("ColumnCount", &Cursor::ColumnCount, "The number of columns.")
      .def(
          "ColumnType", [](Cursor& c, int16_t i) { return static_cast<int32_t>(c.ColumnType(i)); }, py::arg("Index"),
          "The type (a TDataType value) of column Index.")
      .def("ColumnSize", &Cursor::ColumnSize, py::arg("Index"), "The declared size of column Index.")
      .def(
          "DBMove",
          [](Cursor& c, int32_t method, int32_t num) { return c.DBMove(static_cast<TMoveMethod>(method), num); },
          py::arg("MoveMethod"), py::arg("Num") = 1, Release(),
          "Moves the position (MoveMethod: MM_First, MM_Next, MM_Previous, MM_Last, MM_Absolute with Num); loads "
          "blocks through the LoadNextBlock event when the position leaves the loaded rows. The GIL is released while "
          "it runs.\n"
          "\n"
          "Returns:\n"
          "    False: the outcome is in IsEOF(), IsBOF() and CurrentRow().\n"
          "Raises:\n"
          "    dadaz.Error: a move or an event handler failed.")
      .def("DBClose", &Cursor::DBClose, "Drops the rows and the pending edit (the columns stay); returns False.")
      .def("Pack", &Cursor::Pack, py::arg("Number") = 1,
           "The transport value of Number rows from the current one, or of every loaded row for Number <= 0.")
      .def("ICursor", py::overload_cast<>(&Cursor::ICursor), "The transport value of every loaded row.")
      .def("ICursor", py::overload_cast<const Variant&>(&Cursor::ICursor), py::arg("value"),
           "Merges a transport value: columns, and a block of rows placed as its load method says (first block, after "
           "or before the loaded rows).")
      .def("PreInsert", &Cursor::PreInsert,
           "Opens an insert: a new row after the last loaded one becomes the current row; Value writes go to the edit "
           "buffer.\n"
           "\n"
           "Raises:\n"
           "    dadaz.ProgrammingError: the cursor has no columns (ErrCursorNoColumns).")
      .def("PreUpdate", &Cursor::PreUpdate,
           "Opens an update of the current row: its cells are copied into the edit buffer.")
      .def("CancelAction", &Cursor::CancelAction, "Drops the pending edit.")
      .def("Insert", &Cursor::Insert, "The same as Update().")
      .def("Update", &Cursor::Update,
           "Writes the edit buffer into the row at the current position (MoveToEditRecord() brings it back to the "
           "edited row) and ends the edit.")
      .def("Delete", &Cursor::Delete, "Removes the current row at once. Returns 0.")
      .def("MoveToEditRecord", &Cursor::MoveToEditRecord, "Moves the position to the row of the pending edit, if any.")
      .def(
          "Advise",
          [](Cursor& c, py::object sink) {
            // Without this test None would be accepted as a sink that has neither method, and
            // every event would pass unanswered.
            if (sink.is_none()) throw py::type_error("Advise needs a sink object");
            if (py::isinstance<Object>(sink)) {
              ObjectRef object = sink.cast<ObjectRef>();
              // A Python server object gets its events as Python calls, so its LoadNextBlock answers
              // by returning the block here too; any other object is called by late binding.
              py::object instance = PythonInstanceOf(object);
              // An object not written in Python is connected as it is, through the overload that
              // takes an object reference.
              if (instance.is_none()) return c.Advise(object);
              // From here on the Python instance itself is the sink, so its methods are found by
              // the same attribute lookup as those of any other Python object.
              sink = instance;
            }
            return c.Advise(std::make_shared<PyCursorEvents>(std::move(sink)));
          },
          py::arg("sink"),
          "Connects a sink: any Python object with LoadNextBlock(method, block) (returns the block, None for no rows) "
          "and CursorChange(method), or a dadaz object called by late binding.\n"
          "\n"
          "Returns:\n"
          "    the cookie to pass to Unadvise.")
      .def("Unadvise", &Cursor::Unadvise, py::arg("cookie"), "Disconnects the sink of cookie.")
      .def("columns", &ColumnNames, "The column names, in column order.")
      .def("__repr__", &CursorRepr, "The columns, the loaded rows and the position.")
      .def(
          "__enter__", [](py::object self) { return self; }, "Returns the cursor itself.")
      .def(
          "__exit__",
          [](Cursor& c, py::args) {
            c.DBClose();
            // A false result lets an exception raised in the with block go on to the caller after
            // the rows are dropped.
            return false;
          },
          "Closes the cursor (DBClose): its rows are dropped, its columns stay.")
      .def(
          "__iter__", [](std::shared_ptr<Cursor> c) { return RowIterator(std::move(c)); },
          "Walks the cursor from its first row: DBMove(MM_First), then DBMove(MM_Next) until EOF, yielding each row as "
          "a list of cell values.")
      .def(
          "to_rows",
          [](std::shared_ptr<Cursor> c) {
            // The walk moves the cursor itself and leaves it at EOF or BOF. A second to_rows()
            // makes a new iterator and so begins again with MM_First. If a move throws, the rows
            // collected so far are lost.
            RowIterator it(std::move(c));
            py::list rows;
            const CollectorPause pause;
            while (it.Advance()) rows.append(it.Row());
            return rows;
          },
          "Every row from the first (loading blocks as the walk needs them), each a list of cell values.")
      .def(
          "to_dicts",
          [](std::shared_ptr<Cursor> c) {
            // Has to come before the next line, which moves c away and leaves it null. The names
            // are read once, and every dict uses the same str objects as its keys.
            py::list names = ColumnNames(*c);
            RowIterator it(std::move(c));
            py::list rows;
            const CollectorPause pause;
            while (it.Advance()) {
              py::list row = it.Row();
              py::dict d;
              // Stops at the shorter of the two lists, because the names were taken before the
              // walk and a merged block may bring columns. Names A and B with the cells 1, 2, 3
              // give {A: 1, B: 2}. When two columns share a name, the later cell wins.
              for (size_t i = 0; i < row.size() && i < names.size(); ++i) d[names[i]] = row[i];
              rows.append(std::move(d));
            }
            return rows;
          },
          "Every row from the first, each a dict keyed by column name.");
}

}  // namespace dadaz::python
