#ifndef DADAZ_CURSOR_CURSOR_TEST_UTIL_H_
#define DADAZ_CURSOR_CURSOR_TEST_UTIL_H_

// Fixtures of the cursor tests: compact tables turned into transport values, a scripted event
// sink, and a server object that hands out a table block by block.

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dadaz/common/array.h"
#include "dadaz/common/enums.h"
#include "dadaz/common/error_info.h"
#include "dadaz/common/variant.h"
#include "dadaz/cursor/cursor.h"
#include "dadaz/cursor/cursor_events.h"
#include "dadaz/testing/raised.h"

namespace dadaz::testing {

using Row = std::vector<Variant>;
using Rows = std::vector<Row>;

struct ColumnSpec {
  String Name;
  int32_t Type = DT_String;
  int32_t Size = 0;
};

// A column list as CreateCursor builds it: descriptors and the end marker (Empty, 0, 0).
inline Variant ColumnList(const std::vector<ColumnSpec>& columns) {
  Array list = Array::Vector(static_cast<int32_t>(columns.size()));
  for (size_t i = 0; i < columns.size(); ++i) {
    list(static_cast<int32_t>(i)) =
        Variant(Array{Variant(columns[i].Name), Variant(columns[i].Type), Variant(columns[i].Size)});
  }
  list(static_cast<int32_t>(columns.size())) = Variant(Array{Variant(), Variant(int16_t{0}), Variant(int16_t{0})});
  return Variant(std::move(list));
}

// Row data (0 to C, 0 to R) holding rows in data order, the spare column and spare row Empty.
inline Variant RowData(int32_t columns, const Rows& rows) {
  Array data = Array::Matrix(columns, static_cast<int32_t>(rows.size()));
  for (size_t j = 0; j < rows.size(); ++j) {
    for (size_t c = 0; c < rows[j].size(); ++c) data(static_cast<int32_t>(c), static_cast<int32_t>(j)) = rows[j][c];
  }
  return Variant(std::move(data));
}

inline Variant BlockState(bool lastBlock, int32_t method, Variant firstBlock = Variant(true)) {
  return Variant(Array{std::move(firstBlock), Variant(lastBlock), Variant(method)});
}

// A transport value: rows are given in data order (for blocks read backwards, nearest row first).
inline Variant Transport(const Variant& columnList, const Rows& rows, int32_t method = MM_First,
                         bool lastBlock = true) {
  const int32_t columns = columnList.AsArray().UBound();
  return Variant(Array{columnList, RowData(columns, rows), BlockState(lastBlock, method)});
}

// A transport value with columns named A, B, ... of type t.
inline Variant Table(int32_t columns, const Rows& rows, int32_t method = MM_First, bool lastBlock = true,
                     int32_t type = DT_String) {
  std::vector<ColumnSpec> specs;
  for (int32_t c = 0; c < columns; ++c) specs.push_back({String(1, static_cast<char16_t>(u'A' + c)), type, 10});
  return Transport(ColumnList(specs), rows, method, lastBlock);
}

// Rows of one String column holding the given texts.
inline Rows TextRows(std::initializer_list<const char16_t*> texts) {
  Rows rows;
  for (const char16_t* t : texts) rows.push_back({Variant(t)});
  return rows;
}

// The texts of column c of every row that Pack(0) carries, in row order.
inline std::vector<String> PackedTexts(Cursor& cursor, int32_t column) {
  const Variant packed = cursor.Pack(0);
  const Array& data = packed.AsArray()(1).AsArray();
  std::vector<String> texts;
  for (int32_t j = 0; j < data.UBound(2); ++j) {
    const Variant& cell = data(column, j);
    texts.push_back(cell.IsString() ? cell.AsString() : String(u"<not text>"));
  }
  return texts;
}

// UTF-8 of a text, for test traces.
inline std::string U8(std::u16string_view text) { return ToUtf8(text); }


// A sink that answers LoadNextBlock from a queue (Empty once it runs dry) and records every
// request and every CursorChange. OnRequest, when set, runs inside the handler before it answers.
class ScriptedSink : public CursorEvents {
 public:
  std::deque<Variant> Answers;
  std::vector<TMoveMethod> Requests;
  std::vector<TMoveMethod> Changes;
  std::function<void(TMoveMethod, Variant&)> OnRequest;
  std::function<void(TMoveMethod)> OnChange;

  void LoadNextBlock(TMoveMethod LoadMethod, Variant& ICursor) override {
    Requests.push_back(LoadMethod);
    if (OnRequest) OnRequest(LoadMethod, ICursor);
    if (!Answers.empty()) {
      ICursor = std::move(Answers.front());
      Answers.pop_front();
    }
  }
  void CursorChange(TMoveMethod LoadMethod) override {
    Changes.push_back(LoadMethod);
    if (OnChange) OnChange(LoadMethod);
  }
};

// A server object that holds a whole result and hands it out in blocks of BlockRows rows, as a
// business object answering LoadNextBlock would: forward blocks in reading order, backward blocks
// nearest row first, each with its load method and its last-block flag.
class BlockServer : public CursorEvents {
 public:
  BlockServer(Variant columnList, Rows rows, int32_t blockRows)
      : m_Columns(std::move(columnList)), m_Rows(std::move(rows)), m_BlockRows(blockRows) {}

  int32_t Requests = 0;

  void LoadNextBlock(TMoveMethod LoadMethod, Variant& ICursor) override {
    ++Requests;
    const int32_t n = static_cast<int32_t>(m_Rows.size());
    Rows block;
    bool last = false;
    switch (LoadMethod) {
      case MM_First:
        m_Before = -1;
        m_After = 0;
        [[fallthrough]];
      case MM_Next:
        for (int32_t i = 0; i < m_BlockRows && m_After < n; ++i) block.push_back(m_Rows[m_After++]);
        last = m_After >= n;
        break;
      case MM_Last:
        m_Before = n - 1;
        m_After = n;
        [[fallthrough]];
      case MM_Previous:
        for (int32_t i = 0; i < m_BlockRows && m_Before >= 0; ++i) block.push_back(m_Rows[m_Before--]);
        last = m_Before < 0;
        break;
      default:
        return;
    }
    if (block.empty() && LoadMethod != MM_First && LoadMethod != MM_Last) return;  // nothing there
    ICursor = Transport(m_Columns, block, LoadMethod, last);
  }

 private:
  Variant m_Columns;
  Rows m_Rows;
  int32_t m_BlockRows;
  int32_t m_Before = -1;  // the row before the first one handed out
  int32_t m_After = 0;    // the row after the last one handed out
};

}  // namespace dadaz::testing

#endif  // DADAZ_CURSOR_CURSOR_TEST_UTIL_H_
