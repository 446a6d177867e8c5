/*
 * Reads, rewrites and edits the free-page bitmap held in row 0 of page 1. The bitmap comes in two
 * forms: inline, a start page followed by a bitmap in the row itself, or reference, a row of slots
 * that name bitmap pages, each page covering one span of the file. readRow() parses the row into a
 * MapRow with the page range it covers. Every query and mark reads the row again, so nothing is
 * cached between calls. mark() first calls coverWholeFile(), which rebuilds the row through
 * writeGlobalUsageMap() when its range misses pages. writeGlobalUsageMap() tries the inline form
 * and falls back to the reference form only when replaceRow() reports that the row does not fit.
 */
#include "engine/global_usage_map.h"

#include <algorithm>
#include <map>

#include "engine/data_page.h"
#include "engine/jet_format.h"
#include "engine/usage_map.h"
#include "engine/write_space.h"

namespace jet {
namespace {

// The row handed to decodeUsageMap(), the same row 0 of page 1 that readRow() parses.
constexpr RowPointer kWhere{kGlobalUsageMapPage, kGlobalUsageMapRow};

// The map's row as it stands, with the range it covers.
struct MapRow {
  // A copy of the row's bytes. isMarkedFree() reads the inline bitmap from it, and
  // bitmapPageOfSlot() and bitmapPagesNamed() read the reference slots from it.
  Bytes bytes;
  bool reference = false;
  uint64_t first = 0;  // range [first, end)
  uint64_t end = 0;
  // Count of page-number slots, from the row length past kUsageMapPagesOffset; a trailing partial
  // slot is dropped by the division.
  size_t slots = 0;  // reference form

  bool inRange(uint64_t page) const { return page >= first && page < end; }
};

// Throws FormatError when page 1 has no row 0 or when the type byte names neither form.
MapRow readRow(Pager& pager) {
  PageRef page = pager.get(kGlobalUsageMapPage);
  DataPage holder(*page, kGlobalUsageMapPage);
  if (holder.rowCount() <= kGlobalUsageMapRow)
    throw FormatError("page 1 holds no global usage map (its row 0 is missing)");
  ByteSpan row = holder.rowBytes(holder.slot(kGlobalUsageMapRow));
  MapRow map;
  map.bytes.assign(row.begin(), row.end());
  uint8_t kind = u8At(row, kUsageMapKindOffset, "global usage map type");
  if (kind == kUsageMapInline) {
    map.first = u32At(row, kUsageMapStartPageOffset, "global usage map start page");
    // Each bitmap byte covers 8 pages, so a start of 0 with 96 bytes after kUsageMapBitmapOffset
    // gives the range [0, 768). std::min keeps a row shorter than the offset from wrapping; its
    // range is then empty.
    map.end = map.first + uint64_t{row.size() - std::min(row.size(), kUsageMapBitmapOffset)} * 8;
  } else if (kind == kUsageMapReference) {
    map.reference = true;
    map.slots = (row.size() - std::min(row.size(), kUsageMapPagesOffset)) / kUsageMapPageNumberSize;
    // Reference slots always count from page 0: slot i names the bitmap page for pages [i*span,
    // (i+1)*span), and first stays 0.
    map.end = uint64_t{map.slots} * usageMapPageSpan(pager.pageSize());
  } else {
    throw FormatError("the global usage map on page 1 has unknown type " + std::to_string(kind));
  }
  return map;
}

// Bit b is in byte b/8 at position b%8, lowest bit first: page 10 of the range is bit 2 of byte 1.
bool bitOf(ByteSpan bitmap, uint64_t bit) { return bitmap[bit / 8] & (1u << (bit % 8)); }
void setBit(uint8_t* bitmap, uint64_t bit, bool on) {
  if (on) bitmap[bit / 8] |= uint8_t(1u << (bit % 8));
  else bitmap[bit / 8] &= uint8_t(~(1u << (bit % 8)));
}

// A map moved forward (first > 0) fails here even when its end lies past the file.
bool coversWholeFile(const MapRow& map, uint32_t pageCount) {
  return map.first == 0 && map.end >= pageCount;
}

// The pages of the file the map lists as free.
std::vector<uint32_t> freePagesOf(Pager& pager) {
  return decodeUsageMap(pager, kWhere, MapRange::PastEndFree).pages;
}

// Appends a zeroed usage-map page, so every page of its span reads as in use until a bit is set.
// The caller must record the page in a slot.
uint32_t appendBitmapPage(Pager& pager) {
  uint32_t number = pager.append();
  PageImage& page = pager.modify(number);
  std::fill(page.begin(), page.end(), 0);
  page[kPageTypeOffset] = kPageTypeUsageMap;
  page[kPageMarkerOffset] = kPageMarker;
  return number;
}

// Where row 0 of page 1 starts in the image being written.
uint8_t* rowForWrite(Pager& pager) {
  PageImage& page = pager.modify(kGlobalUsageMapPage);
  DataPage holder(page, kGlobalUsageMapPage);
  return page.data() + holder.slot(kGlobalUsageMapRow).start;
}

// The row is read again after coverWholeFile(), because that call may have rewritten it or changed
// its form. In the reference form, with span S, page 2S+5 is slot 2, bit 5 of that slot's bitmap
// page.
void mark(Pager& pager, uint32_t target, bool free) {
  coverWholeFile(pager);
  MapRow map = readRow(pager);
  if (!map.inRange(target)) return;  // only past the largest file a reference form can hold
  if (!map.reference) {
    setBit(rowForWrite(pager) + kUsageMapBitmapOffset, target - map.first, free);
    return;
  }
  const uint64_t span = usageMapPageSpan(pager.pageSize());
  const size_t slot = target / span;
  uint32_t number = bitmapPageOfSlot(pager, map.bytes, slot);
  if (number == 0) {
    if (!free) return;  // a span without a bitmap page has no free page
    // The slot is written before the recursive markPageTaken(). If the new page falls in the same
    // span, that call then finds this bitmap page instead of returning. Taking never appends, so
    // the recursion stops after one level.
    number = appendBitmapPage(pager);
    putU32(rowForWrite(pager) + kUsageMapPagesOffset + kUsageMapPageNumberSize * slot, number);
    markPageTaken(pager, number);
  }
  setBit(pager.modify(number).data() + kUsageMapPageBitmapOffset, target % span, free);
}

}  // namespace

void writeGlobalUsageMap(Pager& pager, const std::vector<uint32_t>& freePages) {
  {
    PageImage& page = pager.modify(kGlobalUsageMapPage);
    // An empty page 1 gets a zeroed placeholder row of the inline size, so replaceRow() has a row
    // 0 to replace.
    if (DataPage(page, kGlobalUsageMapPage).rowCount() == 0) appendRow(page, Bytes(kInlineUsageMapRowSize, 0), 0);
  }
  const uint32_t count = pager.pageCount();
  // The page count rounded up to kGlobalMapGrowth, never below kGlobalUsageMapMinPages: 743 pages
  // with a growth of 256 give 768, a bitmap of 96 bytes.
  const uint64_t pages =
      std::max<uint64_t>(kGlobalUsageMapMinPages, (uint64_t{count} + kGlobalMapGrowth - 1) / kGlobalMapGrowth * kGlobalMapGrowth);
  Bytes row(kUsageMapBitmapOffset + pages / 8, 0);
  row[kUsageMapKindOffset] = kUsageMapInline;
  // Entries at or past the page count are dropped; a duplicate just sets the same bit again.
  for (uint32_t p : freePages)
    if (p < count) setBit(row.data() + kUsageMapBitmapOffset, p, true);
  for (uint64_t p = count; p < pages; ++p) setBit(row.data() + kUsageMapBitmapOffset, p, true);
  // replaceRow() returns false when the inline row is too large for page 1.
  if (replaceRow(pager.modify(kGlobalUsageMapPage), kGlobalUsageMapRow, row, 0)) return;

  // Too large for page 1: the reference form, a bitmap page per span that
  // holds a free page.
  const uint64_t span = usageMapPageSpan(pager.pageSize());
  // Enough slots for the largest file, kJet4MaxPages, or more if the file already holds more
  // pages.
  const size_t slots = std::max<uint64_t>((uint64_t{kJet4MaxPages} + span - 1) / span, (count + span - 1) / span);
  // Free pages are grouped by span. std::map keeps the spans in order, so bitmap pages are
  // appended in slot order. A span with no free page keeps slot 0. Unlike the inline form, pages
  // past the count are not marked free here.
  std::map<size_t, std::vector<uint32_t>> freeBySpan;
  for (uint32_t p : freePages)
    if (p < count) freeBySpan[p / span].push_back(p);
  Bytes reference(kUsageMapPagesOffset + kUsageMapPageNumberSize * slots, 0);
  reference[kUsageMapKindOffset] = kUsageMapReference;
  for (const auto& [slot, free] : freeBySpan) {
    uint32_t number = appendBitmapPage(pager);
    PageImage& bitmap = pager.modify(number);
    for (uint32_t p : free) setBit(bitmap.data() + kUsageMapPageBitmapOffset, p % span, true);
    putU32(&reference[kUsageMapPagesOffset + kUsageMapPageNumberSize * slot], number);
  }
  if (!replaceRow(pager.modify(kGlobalUsageMapPage), kGlobalUsageMapRow, reference, 0))
    throw FormatError("page 1 has no room for the global usage map");
}

// The free list comes from the old map before rewriting. Pages outside its old range are absent
// from that list, so they become in use. Returns true only when it rewrites.
bool coverWholeFile(Pager& pager) {
  MapRow map = readRow(pager);
  if (coversWholeFile(map, pager.pageCount())) return false;
  std::vector<uint32_t> free = freePagesOf(pager);
  if (map.reference)  // the bitmap pages of the map replaced are released
    for (uint32_t number : bitmapPagesNamed(map.bytes))
      if (number) free.push_back(number);
  writeGlobalUsageMap(pager, free);
  return true;
}

// In the reference form, a span whose slot names no bitmap page reads as not free.
bool isMarkedFree(Pager& pager, uint32_t page) {
  MapRow map = readRow(pager);
  if (!map.inRange(page)) return false;
  if (!map.reference) return bitOf(ByteSpan(map.bytes).subspan(kUsageMapBitmapOffset), page - map.first);
  const uint64_t span = usageMapPageSpan(pager.pageSize());
  uint32_t number = bitmapPageOfSlot(pager, map.bytes, page / span);
  return number != 0 && bitOf(ByteSpan(*pager.get(number)).subspan(kUsageMapPageBitmapOffset), page % span);
}

void markPageTaken(Pager& pager, uint32_t page) { mark(pager, page, false); }
void markPageFree(Pager& pager, uint32_t page) { mark(pager, page, true); }

}  // namespace jet
