#ifndef DADAZ_BENCH_CURSOR_BENCH_DATA_H_
#define DADAZ_BENCH_CURSOR_BENCH_DATA_H_

// Data of the cursor benchmarks: a result of rows of eight typed columns (Long, Double, a
// 12-character String, Currency, Long, Double, a short String, Currency), cut into transport
// values of a fixed number of rows, and the plain-vector baselines they are compared with.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "dadaz/common/array.h"
#include "dadaz/common/enums.h"
#include "dadaz/common/variant.h"
#include "dadaz/cursor/cursor.h"
#include "dadaz/cursor/cursor_events.h"

namespace dadaz::bench {

inline constexpr int32_t kColumns = 8;

inline Variant ColumnList() {
  const int32_t types[kColumns] = {DT_UID, DT_CurrencyRate, DT_String, DT_Number,
                                   DT_UID, DT_CurrencyRate, DT_String, DT_Number};
  Array list = Array::Vector(kColumns);
  for (int32_t c = 0; c < kColumns; ++c) {
    const char16_t name[] = {u'C', static_cast<char16_t>(u'0' + c), u'\0'};
    list(c) = Variant(Array{Variant(name), Variant(types[c]), Variant(12)});
  }
  list(kColumns) = Variant(Array{Variant(), Variant(int16_t{0}), Variant(int16_t{0})});
  return Variant(std::move(list));
}

// The cell of column c in result row r.
inline Variant Cell(int64_t r, int32_t c) {
  switch (c % 4) {
    case 0: return Variant(static_cast<int32_t>(r * 2 + c));
    case 1: return Variant(static_cast<double>(r) * 0.5);
    case 2: {
      char text[32];
      std::snprintf(text, sizeof text, "R%011lld", static_cast<long long>(r % 100000000000));  // 12 characters
      if (c == 6) text[6] = '\0';
      return Variant(FromUtf8(text));
    }
    default: return Variant(Currency::FromScaled(r * 125));
  }
}

// A transport value holding result rows first to first + count - 1, in reading order for the
// forward methods and nearest-first for MM_Previous.
inline Variant Block(const Variant& columns, int64_t first, int32_t count, int32_t method, bool last) {
  Array data = Array::Matrix(kColumns, count);
  for (int32_t j = 0; j < count; ++j) {
    const int64_t r = method == MM_Previous ? first + count - 1 - j : first + j;
    for (int32_t c = 0; c < kColumns; ++c) data(c, j) = Cell(r, c);
  }
  return Variant(Array{columns, Variant(std::move(data)), Variant(Array{Variant(true), Variant(last), Variant(method)})});
}

// The forward blocks of a result of `rows` rows: a first block, then MM_Next blocks.
inline std::vector<Variant> ForwardBlocks(int64_t rows, int32_t blockRows) {
  const Variant columns = ColumnList();
  std::vector<Variant> blocks;
  for (int64_t first = 0; first < rows; first += blockRows) {
    const int32_t count = static_cast<int32_t>(std::min<int64_t>(blockRows, rows - first));
    blocks.push_back(Block(columns, first, count, first == 0 ? MM_First : MM_Next, first + count >= rows));
  }
  return blocks;
}

// A cursor loaded with `rows` rows in 1,000-row blocks, made once per size for the whole run.
inline Cursor& LoadedCursor(int64_t rows) {
  static std::map<int64_t, std::unique_ptr<Cursor>> cursors;
  std::unique_ptr<Cursor>& cursor = cursors[rows];
  if (!cursor) {
    cursor = std::make_unique<Cursor>();
    for (const Variant& block : ForwardBlocks(rows, 1000)) cursor->ICursor(block);
  }
  return *cursor;
}

// Answers each request with the next prepared block, or leaves it Empty when they are used up.
class QueueServer : public CursorEvents {
 public:
  explicit QueueServer(const std::vector<Variant>& blocks) : m_Blocks(blocks) {}
  void LoadNextBlock(TMoveMethod, Variant& ICursor) override {
    if (m_Next < m_Blocks.size()) ICursor = m_Blocks[m_Next++];
  }

 private:
  const std::vector<Variant>& m_Blocks;
  size_t m_Next = 0;
};

// What a reader does with a cell: enough to keep the read from being optimised away.
inline int64_t Consume(const Variant& v) {
  switch (v.Type()) {
    case VarType::Long: return v.AsLong();
    case VarType::String: return static_cast<int64_t>(v.AsString().size());
    case VarType::Currency: return v.AsCurrency().Scaled() & 0xFF;
    default: return 1;
  }
}

}  // namespace dadaz::bench

#endif  // DADAZ_BENCH_CURSOR_BENCH_DATA_H_
