// Writing the rows of one table: insert, update, delete, delete all.
//
// Invariants:
//  - Every call works inside the caller's open Pager transaction and leaves
//    the table consistent when it returns: rows, long values, usage maps, the
//    row count and auto-number in the definition, and every index. When it
//    throws, the caller rolls the transaction back, so nothing of the failed
//    call reaches the file.
//  - A table with an index this engine cannot keep in order (text keys need
//    Jet's collation) is refused before anything is changed: ReadOnlyTable.
//  - Rows are located by RowLocation (page and slot); a row moved to another
//    page because it grew keeps its location: its slot then holds an overflow
//    pointer (flag 0x4000) to the row's data in a slot flagged 0x8000.
//  - Long values (memo, OLE) of up to kInlineLongValue bytes stay in the row;
//    up to one row's worth share a long-value page; longer ones are chained
//    over pages of their own.
//  - Text is stored compressed (one byte per character) when the column asks
//    for it and every character lies in U+0001..U+00FF, as Access does; memo
//    values only up to 1024 characters, since longer ones must be stored plain.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/index_tree.h"
#include "engine/pager/pager.h"
#include "engine/row.h"
#include "engine/tabledef.h"
#include "engine/value.h"

namespace jet {

inline constexpr size_t kInlineLongValue = 64;

class TableWriter {
 public:
  // Reads the definition at `definitionPage` through `pager`.
  TableWriter(Pager& pager, uint32_t definitionPage, std::string name);

  const TableDef& definition() const { return def_; }

  // Throws ReadOnlyTableError unless every index can be kept.
  void requireWritable() const;

  // Inserts a row given one Value per column (by position in
  // definition().columns). A null auto-number column gets the next number,
  // written back into `row`; a given one is kept (and moves the counter past
  // it). Returns where the row went.
  RowLocation insert(std::vector<Value>& row);
  // The row at `where` (overflow followed), one Value per column.
  std::vector<Value> read(RowLocation where);
  // Replaces the row at `where` by `row`; it keeps its location.
  void update(RowLocation where, const std::vector<Value>& row);
  void remove(RowLocation where);
  // Deletes every row; the auto-number counter is kept, as Jet keeps it.
  void removeAll();

  // Inserts every row, as insert() does each. Into a table without rows the
  // rows are appended and every index is built once at the end, which is
  // many times faster for an import; a duplicate in a unique index then
  // throws DuplicateKeyError (the caller's transaction rolls back). Between
  // rows the transaction's appended pages are spilled to the file once they
  // pass the pager's limit (Pager::spillWhenLarge()), so memory stays bounded
  // whatever the number of rows.
  void insertMany(const RowSource& nextRow);
  void insertMany(std::vector<std::vector<Value>>& rows);

  // Bulk loading into a new file: rows go in without index entries, then
  // buildIndexes() builds every index from all rows at once, packed full.
  // `keyOf` (optional) gives the key bytes of index i for a row, for indexes
  // whose keys the general encoder does not produce (the catalog's names).
  // With `entries`, each index's entry for the row is added to entries[i],
  // so that buildIndexes(entries) need not read the rows back.
  RowLocation insertWithoutIndexes(std::vector<Value>& row,
                                   std::vector<std::vector<IndexEntry>>* entries = nullptr);
  using KeyFunction = std::function<std::vector<uint8_t>(size_t, const std::vector<Value>&)>;
  void buildIndexes(const KeyFunction& keyOf = {});
  // Writes each index afresh from its entries (any order) and sets its
  // count; throws DuplicateKeyError when a unique index would hold a key twice.
  void buildIndexes(std::vector<std::vector<IndexEntry>>& entries);
  // Sets the last auto-number given out (compaction keeps the original's).
  void setAutoNumber(uint32_t last);
  uint32_t autoNumber() const { return autoNumber_; }

  // The row whose auto-number (or single-column long key) equals `number`,
  // found through an index on that column when there is one.
  std::optional<RowLocation> findByNumber(size_t column, int32_t number);

 private:
  // Visits every live row on the table's own data pages, in page order, until
  // `visit` returns false; returns false when it was stopped.
  bool forEachLiveRow(const std::function<bool(RowLocation)>& visit);
  struct Placed {
    Bytes row;
    std::vector<RowPointer> longValues;  // for undo on failure within the call
  };
  RowLocation insertRow(std::vector<Value>& row, bool maintainIndexes);
  Bytes encodeRow(const std::vector<Value>& row);
  Bytes encodeLongValue(const Column& col, const Value& v);
  void freeLongValue(ByteSpan reference);
  void freeLongValues(const Bytes& row);
  RowLocation placeRow(const Bytes& row, uint16_t flags, uint32_t avoidPage, size_t candidates);
  uint32_t newDataPage();
  void noteFreeSpace(uint32_t page, const LongValueMaps* lvMaps);
  RowPointer storeLongValueRow(const Column& col, ByteSpan data);
  const LongValueMaps* mapsFor(const Column& col) const;
  void writeCounters();
  std::vector<IndexEntry> entriesFor(const std::vector<Value>& row, RowLocation where);
  IndexTree treeFor(size_t realIndex);
  Bytes rowBytesAt(RowLocation where, RowLocation* dataAt);
  std::string indexName(size_t realIndex) const;

  Pager& pager_;
  TableDef def_;
  uint32_t rowCount_;
  uint32_t autoNumber_;
  std::vector<uint32_t> indexRowCounts_;
  uint32_t bulkPage_ = 0;  // data page a bulk load is filling
};

}  // namespace jet
