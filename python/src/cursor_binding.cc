#include <climits>
#include <string>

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
  explicit PyCursorEvents(py::object sink) : m_Sink(std::move(sink)) {}

  void LoadNextBlock(TMoveMethod method, Variant& block) override {
    const py::gil_scoped_acquire gil;
    Guarded(u"LoadNextBlock", [&] {
      py::object sink = m_Sink.Get();
      if (!py::hasattr(sink, "LoadNextBlock")) return;
      py::object answer = sink.attr("LoadNextBlock")(MethodOf(method), FromVariant(block));
      if (!answer.is_none()) block = ToVariant(answer);
    });
  }

  void CursorChange(TMoveMethod method) override {
    const py::gil_scoped_acquire gil;
    Guarded(u"CursorChange", [&] {
      py::object sink = m_Sink.Get();
      if (py::hasattr(sink, "CursorChange")) sink.attr("CursorChange")(MethodOf(method));
    });
  }

 private:
  static py::object MethodOf(TMoveMethod method) {
    try {
      return py::reinterpret_borrow<py::object>(Types().MoveMethod)(static_cast<int32_t>(method));
    } catch (py::error_already_set&) {
      return py::int_(static_cast<int32_t>(method));
    }
  }

  template <class F>
  static void Guarded(const String& event, F&& body) {
    try {
      try {
        body();
      } catch (py::builtin_exception& e) {
        e.set_error();
        throw py::error_already_set();
      }
    } catch (py::error_already_set& e) {
      throw ErrorFromPython(e, event);
    }
  }

  PyRef m_Sink;
};

// The cell values of the current row, in column order.
py::list RowOf(Cursor& cursor, int32_t columns) {
  py::list row(static_cast<size_t>(columns));
  for (int32_t c = 0; c < columns; ++c) {
    PyList_SET_ITEM(row.ptr(), c, FromVariant(cursor.Value(Variant(c))).release().ptr());
  }
  return row;
}

// Walks a cursor from its first row as a program does: DBMove(MM_First), then DBMove(MM_Next)
// until EOF or BOF; a move that merged a block and stayed on its row yields nothing. Blocks load
// through the cursor's events as the moves raise them; the GIL is released during each move.
class RowIterator {
 public:
  explicit RowIterator(std::shared_ptr<Cursor> cursor) : m_Cursor(std::move(cursor)) {}

  // False at the end.
  bool Advance() {
    for (;;) {
      {
        const py::gil_scoped_release release;
        m_Cursor->DBMove(m_Started ? MM_Next : MM_First);
      }
      m_Started = true;
      if (m_Cursor->IsEOF() || m_Cursor->IsBOF()) return false;
      const int32_t row = m_Cursor->CurrentRow();
      if (row == m_Last) continue;
      m_Last = row;
      return true;
    }
  }
  py::list Row() { return RowOf(*m_Cursor, m_Cursor->ColumnCount()); }
  Cursor& Target() { return *m_Cursor; }

 private:
  std::shared_ptr<Cursor> m_Cursor;
  bool m_Started = false;
  int32_t m_Last = INT32_MIN;
};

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
  constexpr int16_t kShownColumns = 4;
  for (int16_t c = 0; c < columns && c < kShownColumns; ++c) text += (c > 0 ? ", " : "") + ToUtf8(cursor.ColumnName(c));
  if (columns > kShownColumns) text += ", ...";
  text += "), " + std::to_string(cursor.LoadedRowCount()) + " rows loaded";
  if (cursor.IsEOF()) return text + ", at EOF>";
  if (cursor.IsBOF()) return text + ", at BOF>";
  return text + ", row " + std::to_string(cursor.CurrentRow()) + ">";
}

}  // namespace

void BindCursor(py::module_& m) {
  py::class_<RowIterator>(m, "_CursorRows")
      .def("__iter__", [](py::object self) { return self; })
      .def("__next__", [](RowIterator& it) {
        if (!it.Advance()) throw py::stop_iteration();
        return it.Row();
      });

  py::class_<Cursor, Object, std::shared_ptr<Cursor>>(m, "Cursor", R"(The client-side data cursor.

Iterating a cursor walks it from the first row (blocks load through its events) and yields each
row as a list of cell values; to_rows() collects them, to_dicts() as one dict per row.)")
      .def(py::init<>())
      .def("IsEOF", &Cursor::IsEOF)
      .def("IsBOF", &Cursor::IsBOF)
      .def("EOF", &Cursor::IsEOF)
      .def("BOF", &Cursor::IsBOF)
      .def("IsLoadOK", [](Cursor& c, int32_t bit) { return c.IsLoadOK(static_cast<TTestBit>(bit)); },
           py::arg("TestBit") = static_cast<int32_t>(TB_TestAll))
      .def("LoadedRowCount", &Cursor::LoadedRowCount)
      .def("CurrentRow", &Cursor::CurrentRow)
      .def("AbsoluteRow", &Cursor::AbsoluteRow)
      .def("BeginRow", &Cursor::BeginRow)
      .def("EndRow", &Cursor::EndRow)
      .def("EditMode", [](Cursor& c) { return static_cast<int32_t>(c.EditMode()); })
      .def("Find", [](Cursor& c, const String& key, const Variant& value, int32_t method) {
        return c.Find(key, value, static_cast<TFindMethod>(method));
      }, py::arg("Key"), py::arg("FindValue"), py::arg("FindMethod") = static_cast<int32_t>(FM_First))
      .def("GetValueList", [](Cursor& c, const String& names, int32_t method) {
        return c.GetValueList(names, static_cast<TMoveMethod>(method));
      }, py::arg("FieldNameList"), py::arg("LoadMethod"))
      .def("ValueByDefault", &Cursor::ValueByDefault, py::arg("Key"), py::arg("Default") = MissingMarker{})
      .def("OldValue", &Cursor::OldValue, py::arg("Key"))
      .def("Value", py::overload_cast<const Variant&>(&Cursor::Value), py::arg("Key"))
      .def("Value", py::overload_cast<const Variant&, const Variant&>(&Cursor::Value), py::arg("Key"), py::arg("NewValue"))
      .def("SQLValue", &Cursor::SQLValue, py::arg("Key"))
      .def("CreateCursor", &Cursor::CreateCursor, py::arg("DeclareString"))
      .def("GetIndexByName", &Cursor::GetIndexByName, py::arg("Name"))
      .def("ColumnName", &Cursor::ColumnName, py::arg("Index"))
      .def("ColumnCount", &Cursor::ColumnCount)
      .def("ColumnType", [](Cursor& c, int16_t i) { return static_cast<int32_t>(c.ColumnType(i)); }, py::arg("Index"))
      .def("ColumnSize", &Cursor::ColumnSize, py::arg("Index"))
      .def("DBMove", [](Cursor& c, int32_t method, int32_t num) { return c.DBMove(static_cast<TMoveMethod>(method), num); },
           py::arg("MoveMethod"), py::arg("Num") = 1, Release())
      .def("DBClose", &Cursor::DBClose)
      .def("Pack", &Cursor::Pack, py::arg("Number") = 1)
      .def("ICursor", py::overload_cast<>(&Cursor::ICursor))
      .def("ICursor", py::overload_cast<const Variant&>(&Cursor::ICursor), py::arg("value"))
      .def("PreInsert", &Cursor::PreInsert)
      .def("PreUpdate", &Cursor::PreUpdate)
      .def("CancelAction", &Cursor::CancelAction)
      .def("Insert", &Cursor::Insert)
      .def("Update", &Cursor::Update)
      .def("Delete", &Cursor::Delete)
      .def("MoveToEditRecord", &Cursor::MoveToEditRecord)
      .def("Advise", [](Cursor& c, py::object sink) {
        if (sink.is_none()) throw py::type_error("Advise needs a sink object");
        if (py::isinstance<Object>(sink)) {
          ObjectRef object = sink.cast<ObjectRef>();
          // A Python server object gets its events as Python calls, so its LoadNextBlock answers
          // by returning the block here too; any other object is called by late binding.
          py::object instance = PythonInstanceOf(object);
          if (instance.is_none()) return c.Advise(object);
          sink = instance;
        }
        return c.Advise(std::make_shared<PyCursorEvents>(std::move(sink)));
      }, py::arg("sink"), "Connects a sink (a Python object or a dadaz object); returns its cookie")
      .def("Unadvise", &Cursor::Unadvise, py::arg("cookie"))
      .def("columns", &ColumnNames, "The column names, in column order")
      .def("__repr__", &CursorRepr)
      .def("__enter__", [](py::object self) { return self; }, "Returns the cursor itself")
      .def("__exit__", [](Cursor& c, py::args) {
        c.DBClose();
        return false;
      }, "Closes the cursor (DBClose): its rows and columns are dropped")
      .def("__iter__", [](std::shared_ptr<Cursor> c) { return RowIterator(std::move(c)); })
      .def("to_rows", [](std::shared_ptr<Cursor> c) {
        RowIterator it(std::move(c));
        py::list rows;
        const CollectorPause pause;
        while (it.Advance()) rows.append(it.Row());
        return rows;
      }, "Every row from the first, each a list of cell values")
      .def("to_dicts", [](std::shared_ptr<Cursor> c) {
        py::list names = ColumnNames(*c);
        RowIterator it(std::move(c));
        py::list rows;
        const CollectorPause pause;
        while (it.Advance()) {
          py::list row = it.Row();
          py::dict d;
          for (size_t i = 0; i < row.size() && i < names.size(); ++i) d[names[i]] = row[i];
          rows.append(std::move(d));
        }
        return rows;
      }, "Every row from the first, each a dict keyed by column name");
}

}  // namespace dadaz::python
