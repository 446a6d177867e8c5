/*
 * Edits the rows of data pages and the bits of usage maps in place, through page images taken from
 * the Pager for writing. UsageMapEditor works on one map row named by a row pointer. contains()
 * and covers() test a page against that row. set() flips a page's bit either in the row's own
 * bitmap or in the bitmap page of a reference slot, allocating that page on demand, and rewrites
 * an inline map as a reference map when the page lies outside its range. The free functions
 * prepare new pages and add or replace rows. appendRow() writes below the lowest row when the gap
 * allows; otherwise unpack() and pack() rebuild the whole page, keeping every slot number and its
 * flags.
 */
#include "engine/write_space.h"

#include <algorithm>
#include <cstring>

#include "engine/global_usage_map.h"
#include "engine/usage_map.h"

namespace jet {
namespace {

constexpr size_t kRowTable = kDataPageRowTableOffset;

// One slot as packing rebuilds it: the bytes kept (empty when dropped) and the flag bits that
// pack() ORs back onto the new offset.
struct PackedRow {
  Bytes bytes;
  uint16_t flags;
};

// Whether packing a page keeps the bytes of `slot`: every row's but a
// removed row's, unless it has a row pointer's size: another Jet writer
// deletes a moved row by flagging its pointer row alone, and those four
// bytes are what tells the target it leaves behind from damage
// (engine/compact/compact.h).
bool keepsBytes(const RowSlot& slot) {
  bool removed = (slot.flags & kRowFlagNotLive) && (slot.flags & kRowFlagOverflow);
  // A slot whose end does not lie past its start has no bytes to keep.
  return slot.end > slot.start && (!removed || size_t{slot.end} - slot.start == kRowPointerSize);
}

// The rows of a page by slot, each with its bytes (keepsBytes()).
std::vector<PackedRow> unpack(const PageImage& page) {
  DataPage dp(page, 0);
  std::vector<PackedRow> rows;
  // Every slot gets an entry, even with its bytes dropped, so slot numbers, which row pointers
  // name, stay the same after packing.
  for (uint16_t s = 0; s < dp.rowCount(); ++s) {
    RowSlot slot = dp.slot(s);
    PackedRow r;
    r.flags = slot.flags;
    if (keepsBytes(slot)) {
      ByteSpan b = dp.rowBytes(slot);
      r.bytes.assign(b.begin(), b.end());
    }
    rows.push_back(std::move(r));
  }
  return rows;
}

size_t packedSize(const std::vector<PackedRow>& rows) {
  // The row table header, one offset entry per slot, then the bytes kept.
  size_t total = kRowTable + kRowOffsetSize * rows.size();
  for (const auto& r : rows) total += r.bytes.size();
  return total;
}

void pack(PageImage& page, const std::vector<PackedRow>& rows) {
  size_t end = page.size();
  // Everything after the row table header is zeroed, so dropped bytes do not linger in the freed
  // space.
  std::fill(page.begin() + kRowTable, page.end(), 0);
  for (size_t s = 0; s < rows.size(); ++s) {
    // Rows are laid from the page end downward in slot order: on a page of P bytes with rows of 10
    // and 20 bytes, slot 0 starts at P - 10 and slot 1 at P - 30. An empty row takes the offset of
    // the one before it.
    end -= rows[s].bytes.size();
    if (!rows[s].bytes.empty()) std::memcpy(&page[end], rows[s].bytes.data(), rows[s].bytes.size());
    putU16(&page[kRowTable + kRowOffsetSize * s], uint16_t(end | rows[s].flags));
  }
  putU16(&page[kDataPageRowCountOffset], uint16_t(rows.size()));
  // Free space is the gap between the end of the row table and the lowest row.
  putU16(&page[kDataPageFreeSpaceOffset], uint16_t(end - (kRowTable + kRowOffsetSize * rows.size())));
}

}  // namespace

UsageMapEditor::UsageMapEditor(Pager& pager, RowPointer where) : pager_(pager), where_(where) {}

// Takes the map's page for writing and reports where the row begins in that image, so callers edit
// the image through these offsets.
PageImage& UsageMapEditor::rowForWrite(size_t& start, size_t& size) {
  PageImage& page = pager_.modify(where_.page);
  DataPage dp(page, where_.page);
  RowSlot s = dp.slot(where_.row);
  ByteSpan b = dp.rowBytes(s);
  start = s.start;
  size = b.size();
  // The kind byte and the inline start page lie in this header, so a shorter row cannot be edited.
  if (size < kUsageMapBitmapOffset) throw FormatError("usage map at " + where_.describe() + " is too short");
  return page;
}

bool UsageMapEditor::covers(uint32_t page) {
  PageRef ref = pager_.get(where_.page);
  DataPage dp(*ref, where_.page);
  ByteSpan row = dp.rowBytes(dp.slot(where_.row));
  if (u8At(row, kUsageMapKindOffset, "usage map type") == kUsageMapReference) {
    // Page p falls in slot p / span and is covered when the row has room for that slot: p = 2 *
    // span + 5 needs three slots.
    size_t k = page / usageMapPageSpan(pager_.pageSize());
    return kUsageMapPagesOffset + kUsageMapPageNumberSize * (k + 1) <= row.size();
  }
  uint32_t first = u32At(row, kUsageMapStartPageOffset, "usage map start page");
  return page >= first && page - first < (row.size() - kUsageMapBitmapOffset) * 8;
}

bool UsageMapEditor::contains(uint32_t page) {
  PageRef ref = pager_.get(where_.page);
  DataPage dp(*ref, where_.page);
  ByteSpan row = dp.rowBytes(dp.slot(where_.row));
  if (u8At(row, kUsageMapKindOffset, "usage map type") == kUsageMapReference) {
    size_t per = usageMapPageSpan(pager_.pageSize());
    size_t k = page / per;
    if (kUsageMapPagesOffset + kUsageMapPageNumberSize * (k + 1) > row.size()) return false;
    // Checked as the decoder checks, so a slot naming a page that is no map page of its own throws
    // FormatError rather than have that page's bytes read as bits.
    uint32_t mapPage = bitmapPageOfSlot(pager_, row, k);
    if (mapPage == 0) return false;
    PageRef m = pager_.get(mapPage);
    size_t bit = page % per;
    // Same bit layout as the decoder: bit n is byte n / 8, bit n % 8 from the low end.
    return (*m)[kUsageMapPageBitmapOffset + bit / 8] & (1u << (bit % 8));
  }
  uint32_t first = u32At(row, kUsageMapStartPageOffset, "usage map start page");
  if (page < first || page - first >= (row.size() - kUsageMapBitmapOffset) * 8) return false;
  size_t bit = page - first;
  return row[kUsageMapBitmapOffset + bit / 8] & (1u << (bit % 8));
}

void UsageMapEditor::convertToReference() {
  // The pages are read before the row is cleared, since clearing it erases the inline bits.
  std::vector<uint32_t> pages = readUsageMap(pager_, where_);
  size_t start, size;
  PageImage* page = &rowForWrite(start, size);
  // The row keeps its size and place; its zeroed bytes become the reference slots, none of them
  // naming a page yet.
  std::fill(page->begin() + start, page->begin() + start + size, 0);
  (*page)[start + kUsageMapKindOffset] = kUsageMapReference;
  // Each page is set again through the reference slots, with bitmap pages allocated as they are
  // needed.
  for (uint32_t p : pages) set(p, true, false);
}

void UsageMapEditor::set(uint32_t target, bool on, bool mayConvert) {
  size_t start, size;
  PageImage* page = &rowForWrite(start, size);
  if ((*page)[start + kUsageMapKindOffset] == kUsageMapReference) {
    size_t per = usageMapPageSpan(pager_.pageSize());
    size_t k = target / per;
    size_t slot = start + kUsageMapPagesOffset + kUsageMapPageNumberSize * k;
    // A slot past the row's end: clearing has nothing to do, and setting cannot be recorded.
    if (kUsageMapPagesOffset + kUsageMapPageNumberSize * (k + 1) > size) {
      if (!on) return;
      throw FormatError("usage map at " + where_.describe() + " cannot record page " +
                        std::to_string(target) + ": the file is larger than the map can describe");
    }
    uint32_t mapPage = bitmapPageOfSlot(pager_, ByteSpan(*page).subspan(start, size), k);
    // An empty slot gets a new usage-map page only when a bit must be set; allocatePage() also
    // marks that page taken.
    if (mapPage == 0) {
      if (!on) return;
      mapPage = allocatePage(pager_, kPageTypeUsageMap);
      page = &pager_.modify(where_.page);  // appending may not move images, but re-fetch anyway
      putU32(&(*page)[slot], mapPage);
    }
    PageImage& m = pager_.modify(mapPage);
    size_t bit = target % per;
    if (on) m[kUsageMapPageBitmapOffset + bit / 8] |= uint8_t(1u << (bit % 8));
    else m[kUsageMapPageBitmapOffset + bit / 8] &= uint8_t(~(1u << (bit % 8)));
    return;
  }
  uint32_t first = u32At(*page, start + kUsageMapStartPageOffset, "usage map start page");
  size_t bits = (size - kUsageMapBitmapOffset) * 8;
  if (target < first || target - first >= bits) {
    if (!on || !mayConvert) return;  // nothing to clear, or a page re-added while converting
    // The retry runs with mayConvert false and finds the row already in reference form, so the
    // recursion goes one level deep.
    convertToReference();
    set(target, on, false);
    return;
  }
  size_t bit = target - first;
  if (on) (*page)[start + kUsageMapBitmapOffset + bit / 8] |= uint8_t(1u << (bit % 8));
  else (*page)[start + kUsageMapBitmapOffset + bit / 8] &= uint8_t(~(1u << (bit % 8)));
}

void UsageMapEditor::add(uint32_t page) {
  // Tested first, so a page already listed causes no write and no conversion.
  if (!contains(page)) set(page, true, true);
}

void UsageMapEditor::remove(uint32_t page) {
  // Clearing never converts: a page outside an inline map's range cannot be in it.
  if (contains(page)) set(page, false, false);
}

std::vector<uint32_t> UsageMapEditor::highest(size_t limit) {
  return highestInUsageMap(pager_, where_, limit);
}

uint32_t allocatePage(Pager& pager, uint8_t type) {
  // The new page gets its type and marker, then markPageTaken() records it in the global usage
  // map.
  uint32_t n = pager.append();
  PageImage& p = pager.modify(n);
  p[kPageTypeOffset] = type;
  p[kPageMarkerOffset] = kPageMarker;
  markPageTaken(pager, n);
  return n;
}

void initDataPage(PageImage& page, uint32_t owner) {
  // With no rows yet, the free space is everything past the row table header.
  std::fill(page.begin(), page.end(), 0);
  page[kPageTypeOffset] = kPageTypeData;
  page[kPageMarkerOffset] = kPageMarker;
  putU32(&page[kDataPageOwnerOffset], owner);
  putU16(&page[kDataPageFreeSpaceOffset], uint16_t(page.size() - kRowTable));
}

void initLongValuePage(PageImage& page) {
  initDataPage(page, 0);
  // The bytes of kLongValuePageOwner replace the zero owner that initDataPage() just wrote.
  std::copy(kLongValuePageOwner.begin(), kLongValuePageOwner.end(), page.begin() + kDataPageOwnerOffset);
}

uint16_t dataPageFree(const PageImage& page) {
  // Read low byte first; pack() and appendRow() keep this field current.
  return uint16_t(page[kDataPageFreeSpaceOffset] | (page[kDataPageFreeSpaceOffset + 1] << 8));
}

bool rowFits(const PageImage& page, size_t rowSize) {
  DataPage dp(page, 0);
  // A page at kMaxRowsPerPage slots has no room for another, whatever its free bytes.
  if (dp.rowCount() >= kMaxRowsPerPage) return false;
  // What the page takes once packed, as packedSize(unpack(page)) would say,
  // without copying its rows.
  size_t packed = kRowTable + kRowOffsetSize * size_t{dp.rowCount()};
  for (uint16_t s = 0; s < dp.rowCount(); ++s) {
    RowSlot slot = dp.slot(s);
    if (keepsBytes(slot)) packed += dp.rowBytes(slot).size();
  }
  // The new row needs its bytes plus one more offset entry. This is the same test appendRow()
  // applies before packing, so a row accepted here never makes appendRow() throw.
  return packed + rowSize + kRowOffsetSize <= page.size();
}

uint16_t appendRow(PageImage& page, ByteSpan row, uint16_t flags) {
  // As Jet adds a row: just below the row before, when the gap there takes
  // it (rows lie in descending order, the last slot lowest). Otherwise the
  // page is packed first, which frees what deleted rows still take.
  {
    DataPage dp(page, 0);
    uint16_t count = dp.rowCount();
    // last is the start of the last slot's row; on an empty page it is the page end.
    size_t last = count ? dp.slot(uint16_t(count - 1)).start : page.size();
    bool lastIsLowest = true;
    // If any slot starts below the last one, the gap under the last slot need not be free, so the
    // fast path is ruled out.
    for (uint16_t s = 0; s < count && lastIsLowest; ++s) lastIsLowest = dp.slot(s).start >= last;
    // tableEnd counts the offset entry the new row will take.
    size_t tableEnd = kRowTable + kRowOffsetSize * (size_t{count} + 1);
    if (count < kMaxRowsPerPage && lastIsLowest && last <= page.size() && last >= tableEnd &&
        last - tableEnd >= row.size()) {
      // With the last row at 4000, a 100-byte row goes at 3900 whenever tableEnd is at most 3900,
      // and the free space becomes 3900 - tableEnd.
      size_t at = last - row.size();
      if (!row.empty()) std::memcpy(&page[at], row.data(), row.size());
      putU16(&page[kRowTable + kRowOffsetSize * size_t{count}], uint16_t(at | flags));
      putU16(&page[kDataPageRowCountOffset], uint16_t(count + 1));
      putU16(&page[kDataPageFreeSpaceOffset], uint16_t(at - tableEnd));
      return count;
    }
  }
  // Slow path: drop what deleted rows still hold, add the row as the next slot, and repack the
  // page.
  std::vector<PackedRow> rows = unpack(page);
  rows.push_back({Bytes(row.begin(), row.end()), flags});
  if (rows.size() > kMaxRowsPerPage || packedSize(rows) > page.size())
    throw std::logic_error("row does not fit its page");
  pack(page, rows);
  return uint16_t(rows.size() - 1);
}

bool replaceRow(PageImage& page, uint16_t slot, ByteSpan row, uint16_t flags) {
  // Every slot but this one keeps its bytes and flags; the page is rebuilt only if the new row
  // fits.
  std::vector<PackedRow> rows = unpack(page);
  if (slot >= rows.size()) throw FormatError("row " + std::to_string(slot) + " does not exist");
  rows[slot] = {Bytes(row.begin(), row.end()), flags};
  // Returns false with the page untouched; the row count is unchanged, so only the byte total
  // needs checking.
  if (packedSize(rows) > page.size()) return false;
  pack(page, rows);
  return true;
}

}  // namespace jet
