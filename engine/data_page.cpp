/*
 * Checks a raw page image as a data page and hands out the bounds of its rows, so that damaged
 * offsets raise FormatError instead of reading outside the page. The constructor checks the page
 * type and that the row table fits. slot() decodes one table entry into its flags and start,
 * taking the end from the entry before it (the page end for slot 0). rowBytes() checks those
 * bounds before slicing. readRowAt() chains these steps for a RowPointer and returns the bytes
 * with the PageRef that keeps their page loaded.
 */
#include "engine/data_page.h"

#include <algorithm>

namespace jet {

DataPage::DataPage(ByteSpan page, uint32_t pageNumber) : page_(page), number_(pageNumber) {
  // The size test short-circuits, so the type byte is read only from a page long enough to hold a
  // row table; the message reads that byte only when the page is not empty.
  if (page.size() < kDataPageRowTableOffset || page[kPageTypeOffset] != kPageTypeData)
    throw FormatError("page " + std::to_string(pageNumber) + " is not a data page (type " +
                      std::to_string(page.empty() ? -1 : page[kPageTypeOffset]) + ")");
  rowCount_ = u16At(page, kDataPageRowCountOffset, "data page row count");
  // The widening to size_t keeps the product from wrapping; after this check slot() can read any
  // entry below rowCount_ without bounding it again.
  if (kDataPageRowTableOffset + size_t{rowCount_} * kRowOffsetSize > page.size())
    throw FormatError("data page " + std::to_string(pageNumber) + " claims " + std::to_string(rowCount_) +
                      " rows, more than its row table can hold");
}

bool DataPage::isLongValuePage() const { return jet::isLongValuePage(page_); }

bool isLongValuePage(ByteSpan page) {
  return page.size() >= kDataPageOwnerOffset + kLongValuePageOwner.size() && page[kPageTypeOffset] == kPageTypeData &&
         std::equal(kLongValuePageOwner.begin(), kLongValuePageOwner.end(), page.begin() + kDataPageOwnerOffset);
}

RowSlot DataPage::slot(uint16_t slot) const {
  if (slot >= rowCount_)
    throw FormatError("row " + std::to_string(slot) + " of page " + std::to_string(number_) +
                      " does not exist (the page has " + std::to_string(rowCount_) + " rows)");
  uint16_t raw = u16At(page_, kDataPageRowTableOffset + size_t{slot} * kRowOffsetSize, "row offset");
  RowSlot s;
  s.flags = raw & (kRowFlagOverflow | kRowFlagNotLive);
  s.start = raw & kRowOffsetMask;
  // Rows are packed downward from the page end, so a row ends where the row of the slot before it
  // starts: if slot 0 starts at 3900 and slot 1 at 3800, slot 1 spans 3800..3900 and slot 0 spans
  // 3900 to the page end; masking drops that entry's flag bits.
  s.end = slot == 0 ? static_cast<uint16_t>(page_.size())
                    : u16At(page_, kDataPageRowTableOffset + (size_t{slot} - 1) * kRowOffsetSize, "row offset") &
                          kRowOffsetMask;
  return s;
}

ByteSpan DataPage::rowBytes(const RowSlot& s) const {
  size_t tableEnd = kDataPageRowTableOffset + size_t{rowCount_} * kRowOffsetSize;
  // This rejects rows reaching into the row table, inverted bounds (which deleted slots may hold)
  // and ends past the page.
  if (s.start < tableEnd || s.end < s.start || s.end > page_.size())
    throw FormatError("a row of page " + std::to_string(number_) + " has bounds " + std::to_string(s.start) +
                      ".." + std::to_string(s.end) + " outside the page's row area");
  return page_.subspan(s.start, s.end - s.start);
}

}  // namespace jet

namespace jet {

PinnedRow readRowAt(Pager& pager, RowPointer where, const char* what) {
  DirectPages pages(pager);
  return readRowAt(pages, where, what);
}

PinnedRow readRowAt(PageSource& pages, RowPointer where, const char* what) {
  // Page 0 is the header page that parseHeader reads, never a data page.
  if (where.page == 0)
    throw FormatError(std::string(what) + " points at page 0");
  PageRef page = pages.get(where.page);
  DataPage dp(*page, where.page);
  if (where.row >= dp.rowCount())
    throw FormatError(std::string(what) + " names " + where.describe() + ", which has only " +
                      std::to_string(dp.rowCount()) + " rows");
  ByteSpan bytes = dp.rowBytes(dp.slot(where.row));
  // The PageRef is moved into the result, so the page behind `bytes` stays loaded for as long as
  // the PinnedRow lives.
  return {std::move(page), bytes};
}

}  // namespace jet
