// Checked reading of data pages (type 0x01): table rows and long values. The
// page layout is drawn in jet_format.h.
#pragma once

#include <cstdint>

#include "engine/bytes.h"
#include "engine/jet_format.h"
#include "engine/page_source.h"
#include "engine/pager/pager.h"
#include "engine/row_pointer.h"

namespace jet {

struct RowSlot {
  uint16_t start = 0;  // first byte of the row in the page
  uint16_t end = 0;    // one past the last byte
  uint16_t flags = 0;  // kRowFlagOverflow | kRowFlagNotLive bits
  bool live() const { return !(flags & kRowFlagNotLive); }
  bool overflow() const { return flags & kRowFlagOverflow; }
};

// Checked view of one data page image.
class DataPage {
 public:
  // Throws FormatError unless `page` is a data page whose row table fits.
  DataPage(ByteSpan page, uint32_t pageNumber);

  uint32_t number() const { return number_; }
  uint32_t owner() const { return u32At(page_, kDataPageOwnerOffset, "data page owner"); }
  bool isLongValuePage() const;
  uint16_t rowCount() const { return rowCount_; }
  // Slot `slot`'s bounds and flags, unchecked (deleted slots may hold odd
  // bounds, and their bytes are never read); FormatError for a slot that
  // does not exist.
  RowSlot slot(uint16_t slot) const;
  // The bytes of a slot; FormatError when its bounds lie outside the page or
  // overlap the row table.
  ByteSpan rowBytes(const RowSlot& s) const;
  ByteSpan bytes() const { return page_; }

 private:
  ByteSpan page_;
  uint32_t number_;
  uint16_t rowCount_;
};

// True when `page` is a data page of long values (its owner is "LVAL").
bool isLongValuePage(ByteSpan page);

// The bytes of the row a row pointer names, with its page kept in memory for
// as long as the result lives. Flags are not looked at: pointers name
// overflow targets and long-value rows, which carry "not live" flags.
struct PinnedRow {
  PageRef page;
  ByteSpan bytes;
};
PinnedRow readRowAt(PageSource& pages, RowPointer where, const char* what);
PinnedRow readRowAt(Pager& pager, RowPointer where, const char* what);

}  // namespace jet
