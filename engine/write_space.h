// Space management for writes: usage maps, new pages and rows on data pages.
//
// Invariants:
//  - Every change goes through the open transaction of the Pager given; no
//    function here commits.
//  - New pages are appended at the end of the file and marked taken in the
//    database's free-page map (page 1, row 0; engine/global_usage_map.h).
//    Pages are never reused while the file lives: compaction returns them.
//  - Data pages are kept packed: rows lie back to back from the page end in
//    slot order, deleted slots take no bytes, and the free-space field is the
//    exact gap between the row table and the first row. Bytes of removed rows
//    are zeroed, so deleted notes do not linger in the file.
//  - A usage map of the inline kind that must record a page beyond its window
//    is turned into the reference kind (bitmaps on usage-map pages).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/bytes.h"
#include "engine/data_page.h"
#include "engine/jet_format.h"
#include "engine/pager/pager.h"
#include "engine/row_pointer.h"
#include "engine/value.h"

namespace jet {

// One usage map row of a table, an index or a long-value column, edited in
// place (the global map has engine/global_usage_map.h).
class UsageMapEditor {
 public:
  UsageMapEditor(Pager& pager, RowPointer where);

  bool contains(uint32_t page);
  void add(uint32_t page);
  void remove(uint32_t page);
  // Pages in the map, highest first, at most `limit` of them.
  std::vector<uint32_t> highest(size_t limit);
  // Whether the map can record `page` without changing its kind.
  bool covers(uint32_t page);

 private:
  void set(uint32_t page, bool on, bool mayConvert);
  void convertToReference();
  PageImage& rowForWrite(size_t& start, size_t& size);

  Pager& pager_;
  RowPointer where_;
};

// Appends a page of type `type` and marks it taken in the free-page map.
uint32_t allocatePage(Pager& pager, uint8_t type);
// Makes `page` an empty data page of the table defined on page `owner`.
void initDataPage(PageImage& page, uint32_t owner);
// Makes `page` an empty page of long values ("LVAL").
void initLongValuePage(PageImage& page);

// Free bytes of a data page (from its header).
uint16_t dataPageFree(const PageImage& page);

// Adds a row as a new slot; returns the slot. The caller checked the space
// (rowFits).
uint16_t appendRow(PageImage& page, ByteSpan row, uint16_t flags);
bool rowFits(const PageImage& page, size_t rowSize);
// Replaces slot `slot` by `row` with `flags` (a removed row: empty row and
// kRowFlagNotLive | kRowFlagOverflow). Returns false, changing nothing, when
// the page lacks the space.
bool replaceRow(PageImage& page, uint16_t slot, ByteSpan row, uint16_t flags);

}  // namespace jet
