// Data pages (type 0x01) of Jet 4: table rows and long values.
//
//   0x00 type 0x01, 0x01 0x01   0x02 free space (2 bytes)
//   0x04 owner: the table definition page, or "LVAL" for long-value pages
//   0x0C row count (2 bytes)
//   0x0E row offset table, 2 bytes per slot:
//        bits 0-12 the row's start; 0x4000 overflow pointer (the row holds a
//        4-byte row pointer to the real data); 0x8000 not a live row
//        (deleted, or the target of an overflow pointer).
// Rows are packed from the end of the page downwards: slot 0 ends at the page
// end, slot n ends where slot n-1 starts.
#pragma once

#include <cstdint>

#include "engine/bytes.h"
#include "engine/page_source.h"
#include "engine/pager.h"
#include "engine/row_pointer.h"

namespace jet {

inline constexpr uint8_t kPageTypeHeader = 0x00;
inline constexpr uint8_t kPageTypeData = 0x01;
inline constexpr uint8_t kPageTypeTableDef = 0x02;
inline constexpr uint8_t kPageTypeIndexNode = 0x03;
inline constexpr uint8_t kPageTypeIndexLeaf = 0x04;
inline constexpr uint8_t kPageTypeUsageMap = 0x05;

// No row can be longer than the page it sits in.
inline constexpr size_t kJetMaxRowSize = 4096;
inline constexpr size_t kDataPageOwnerOffset = 0x04;
inline constexpr size_t kDataPageRowCountOffset = 0x0C;
inline constexpr size_t kDataPageRowTableOffset = 0x0E;
inline constexpr uint16_t kRowOffsetMask = 0x1FFF;
inline constexpr uint16_t kRowFlagOverflow = 0x4000;
inline constexpr uint16_t kRowFlagNotLive = 0x8000;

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
