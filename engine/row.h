// A lazy view over one Jet 4 table row (the row layout is drawn in
// jet_format.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/bytes.h"
#include "engine/jet_format.h"
#include "engine/tabledef.h"
#include "engine/value.h"

namespace jet {

class LikePattern;
class Pager;
class PageSource;

// Where a row lives: its page and slot (the slot of the overflow pointer,
// when the row was moved).
struct RowLocation {
  uint32_t page = 0;
  uint16_t slot = 0;
  bool operator==(const RowLocation&) const = default;

  // The location as one number, for the hash containers of rows a check or
  // a compaction keeps (ordered containers of pairs are too slow at 100,000
  // rows); ordered by page, then slot. unpacked() is the inverse.
  static constexpr uint64_t packed(uint32_t page, uint16_t slot) { return (uint64_t{page} << 16) | slot; }
  constexpr uint64_t packed() const { return packed(page, slot); }
  static constexpr RowLocation unpacked(uint64_t at) {
    return {static_cast<uint32_t>(at >> 16), static_cast<uint16_t>(at & 0xFFFF)};
  }
};

// What a scan that goes on past damage passed over (ReadTransaction::
// scanReadable): a page of the table's usage map that is no readable data
// page (`wholePage`; its rows are not known), one row slot whose row does
// not decode, or the usage map itself (`wholePage`, at the place of its row)
// when it does not read: the scan then took the pages a repair would.
struct UnreadPlace {
  RowLocation where;
  bool wholePage = false;
  std::string reason;
};

// How much of a memo's long value RowView::textMatches() reads.
enum class LongValueReading {
  UntilDecided,  // a chain only until a part decides the pattern
  Whole,         // every part, as checkValue() does: the match is also its check
};

// One row, decoded on demand. Valid only while the page it points into is
// held (during a scan visitor call).
class RowView {
 public:
  // Checks the row's framing (counts, offset table, null mask) against its
  // bytes; throws FormatError.
  RowView(const TableDef& table, ByteSpan row, RowLocation location, Pager& pager);
  // The same, taking long values from `pages` (which must outlive the view).
  RowView(const TableDef& table, ByteSpan row, RowLocation location, Pager& pager, PageSource& pages);

  // What still reads of a row that may be damaged, by position in
  // table.columns: with its framing intact, every column whose value
  // decodes; with only its column count and null mask, the fixed-length
  // columns inside the row; nothing otherwise. Long values (memo, OLE) are
  // left out: they are read from other pages and are large. Never throws
  // for damage.
  static std::vector<std::pair<size_t, Value>> readableValues(const TableDef& table, ByteSpan row,
                                                              RowLocation location, Pager& pager);

  RowLocation location() const { return location_; }
  const TableDef& table() const { return *table_; }

  // `column` is a position in table().columns.
  bool isNull(size_t column) const;
  // The decoded value; memo and OLE values are read from their long-value
  // pages. Throws FormatError for a damaged value.
  Value value(size_t column) const;
  // Reaches the column's value as value() would without decoding it: its
  // bytes in the row and, for memo and OLE, every part of its long value.
  // Throws FormatError for a damaged value.
  void checkValue(size_t column) const;
  // Text of a text or memo column, appended to `out` (cleared first); false
  // when null. Avoids building a Value.
  bool textInto(size_t column, std::u16string& out) const;
  // Whether the text of a text or memo column is LIKE `pattern`; false when
  // null (LIKE never matches NULL). Matched where it is stored when its form
  // allows (storedTextMatches), otherwise decoded into a buffer the thread
  // keeps; a memo's chain is read only until a part decides the pattern
  // (matchesEveryTextStartingWith) unless `reading` is Whole.
  bool textMatches(size_t column, const LikePattern& pattern,
                   LongValueReading reading = LongValueReading::UntilDecided) const;
  // The column's bytes inside the row (for memo/OLE: the 12-byte long-value
  // reference plus any inline data); empty for null and boolean columns.
  ByteSpan rawBytes(size_t column) const;

 private:
  // `fixedPartOnly`: the framing of the variable columns is not read, and
  // only fixed-length columns may be asked for.
  RowView(const TableDef& table, ByteSpan row, RowLocation location, Pager& pager, bool fixedPartOnly);
  bool presentBit(uint16_t columnNumber) const;
  const Column& col(size_t column) const;
  // Throws std::invalid_argument unless `c` is a text or memo column.
  static void requireText(const Column& c);

  const TableDef* table_;
  ByteSpan row_;
  RowLocation location_;
  void readLong(ByteSpan field, Bytes& out) const;

  Pager* pager_;
  PageSource* pages_ = nullptr;  // null: straight from pager_
  uint16_t columnCount_ = 0;
  uint16_t varCount_ = 0;
  size_t nullMaskStart_ = 0;
  size_t varTableEnd_ = 0;  // position just after var offset 0 (the count)
  size_t fixedEnd_ = 0;     // end of the area fixed columns may use
};

}  // namespace jet
