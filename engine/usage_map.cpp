/*
 * Decodes a usage map row into page numbers through one walker class, MapWalk, whose fault()
 * either throws or records a fault depending on whether a fault list was given. The four public
 * readers differ only in that list, the walk's direction and a page limit. run() first locates the
 * row through the pager, then reads either the row's own bitmap or each reference slot's bitmap
 * page, handing every set bit to add(). add() sorts pages into those inside the file and those
 * past its end. bitmapPagesNamed() and bitmapPageOfSlot() read and check reference slots for the
 * walker and for the map editors of write_space.cpp.
 */
#include "engine/usage_map.h"

#include <algorithm>
#include <cstring>

#include "engine/data_page.h"

namespace jet {
namespace {

using What = UsageMapFault::What;

// One walk over a map's bytes, for both policies: `faults` null is strict.
class MapWalk {
 public:
  // highestFirst reverses the walk at every level (slots, bytes and bits), so pages come out
  // descending; limit stops the walk once that many in-file pages are held.
  MapWalk(Pager& pager, MapRange range, std::vector<UsageMapFault>* faults, bool highestFirst, size_t limit)
      : pager_(pager), pageCount_(pager.pageCount()), range_(range), faults_(faults), highestFirst_(highestFirst),
        limit_(limit) {}

  std::optional<UsageMap> run(RowPointer where) {
    UsageMap map;
    PageRef holder;
    ByteSpan row;
    if (!locate(where, holder, row)) return std::nullopt;
    map.rowSize = row.size();
    // The inline header (kind byte, start page) must be whole before any field is read, so a row
    // shorter than it is refused whatever its kind.
    if (row.size() < kUsageMapBitmapOffset) {
      fault(What::Unreadable, "usage map at " + where.describe() + " is cut short (" + std::to_string(row.size()) +
                                  " bytes)");
      return std::nullopt;
    }
    const uint8_t type = row[kUsageMapKindOffset];
    if (type == kUsageMapInline) {
      map.inlineStart = u32At(row, kUsageMapStartPageOffset, "usage map start page");
      addBits(row.subspan(kUsageMapBitmapOffset), map.inlineStart, map);
    } else if (type == kUsageMapReference) {
      map.reference = true;
      readReference(row, map);
    } else {
      fault(What::Unreadable, "usage map at " + where.describe() + " has unknown type " + std::to_string(type));
      return std::nullopt;
    }
    return map;  // in the walk's order: slots cover ascending spans
  }

 private:
  void fault(What what, std::string text) {
    if (!faults_) throw FormatError(text);
    faults_->push_back({what, std::move(text)});
  }

  // Counts only in-file pages: pages kept in beyondEnd never end the walk early.
  bool full(const UsageMap& map) const { return map.pages.size() >= limit_; }

  // The map's row: a live row of a data page of the file.
  bool locate(RowPointer where, PageRef& holder, ByteSpan& row) {
    // Page 0 is the header page and never a map's; the number is checked before get() so the pager
    // is never asked for a page the file lacks.
    if (where.page == 0 || where.page >= pageCount_) {
      fault(What::Unreadable, "usage map pointer names page " + std::to_string(where.page) + ", which is " +
                                  (where.page ? "beyond the end of the file" : "the header page"));
      return false;
    }
    // holder goes back to the caller because row is a view into this page's bytes.
    holder = pager_.get(where.page);
    std::string problem;
    try {
      DataPage page(*holder, where.page);
      if (where.row < page.rowCount()) {
        RowSlot slot = page.slot(where.row);
        if (slot.live()) {
          row = page.rowBytes(slot);
          return true;
        }
      }
      problem = "usage map pointer names " + where.describe() + ", which holds no live row";
    } catch (const FormatError& e) {
      problem = "usage map pointer names " + where.describe() + ": " + e.what();
    }
    fault(What::Unreadable, std::move(problem));
    return false;
  }

  void readReference(ByteSpan row, UsageMap& map) {
    // Slot k covers span consecutive pages starting at k * span, so slot 2 covers pages 2 * span
    // through 3 * span - 1.
    const uint64_t span = usageMapPageSpan(pager_.pageSize());
    map.bitmapPages = bitmapPagesNamed(row);
    const size_t slots = map.bitmapPages.size();
    for (size_t n = 0; n < slots && !full(map); ++n) {
      const size_t k = highestFirst_ ? slots - 1 - n : n;
      // A zero entry names no bitmap page, so its span lists nothing.
      if (map.bitmapPages[k] == 0) continue;
      try {
        // Only the checks matter here: a duplicate, past-end or non-map page throws. The tolerant
        // policy then zeroes the slot in bitmapPages and skips its span rather than read another
        // page's bytes as bits.
        bitmapPageOfSlot(pager_, row, k);
      } catch (const FormatError& e) {
        fault(What::BitmapPage, e.what());
        map.bitmapPages[k] = 0;
        continue;
      }
      addBits(ByteSpan(*pager_.get(map.bitmapPages[k])).subspan(kUsageMapPageBitmapOffset), k * span, map);
    }
  }

  // The set bits of `bitmap` (bit n: page first + n), in the walk's order,
  // until the map holds `limit` pages.
  void addBits(ByteSpan bitmap, uint64_t first, UsageMap& map) {
    for (size_t n = 0; n < bitmap.size() && !full(map); ++n) {
      // Maps are mostly zeros: skip them eight bytes at a time.
      if (n + 8 <= bitmap.size()) {
        uint64_t word;
        std::memcpy(&word, bitmap.data() + (highestFirst_ ? bitmap.size() - n - 8 : n), 8);
        if (word == 0) {
          n += 7;
          continue;
        }
      }
      const size_t i = highestFirst_ ? bitmap.size() - 1 - n : n;
      const uint8_t b = bitmap[i];
      if (!b) continue;
      for (int k = 0; k < 8 && !full(map); ++k) {
        const int bit = highestFirst_ ? 7 - k : k;
        // Bit n of the bitmap is byte n / 8, bit n % 8 from the low end: with first 100, byte 2
        // bit 3 is page 100 + 16 + 3 = 119.
        if (b & (1u << bit)) add(first + i * 8 + bit, map);
      }
    }
  }

  void add(uint64_t page, UsageMap& map) {
    if (page < pageCount_) {
      map.pages.push_back(static_cast<uint32_t>(page));
      return;
    }
    if (range_ == MapRange::PastEndFree) return;
    if (!pastEndFound_)  // one fault per map: a cut-off file lists many
      fault(What::BeyondEnd, "usage map lists page " + std::to_string(page) + ", beyond the end of the file (" +
                                 std::to_string(pageCount_) + " pages)");
    pastEndFound_ = true;
    // A slot far along the row can yield numbers above 32 bits (k * span); such pages are reported
    // but not kept.
    if (page <= UINT32_MAX) map.beyondEnd.push_back(static_cast<uint32_t>(page));
  }

  Pager& pager_;
  const uint32_t pageCount_;
  const MapRange range_;
  std::vector<UsageMapFault>* faults_;
  const bool highestFirst_;
  const size_t limit_;
  bool pastEndFound_ = false;
};

}  // namespace

UsageMap decodeUsageMap(Pager& pager, RowPointer where, MapRange range) {
  // Strict: every path in run() that returns nullopt passes through fault(), which throws here, so
  // the dereference always has a map.
  return *MapWalk(pager, range, nullptr, false, SIZE_MAX).run(where);
}

UsageMapReading readUsageMapTolerantly(Pager& pager, RowPointer where, MapRange range) {
  UsageMapReading reading;
  reading.map = MapWalk(pager, range, &reading.faults, false, SIZE_MAX).run(where);
  return reading;
}

std::vector<uint32_t> readUsageMap(Pager& pager, RowPointer where) { return decodeUsageMap(pager, where).pages; }

std::vector<uint32_t> highestInUsageMap(Pager& pager, RowPointer where, size_t limit) {
  // Strict within the file's bounds, but only for the part actually read: a past-end page the walk
  // never reaches is not checked.
  return MapWalk(pager, MapRange::WithinFile, nullptr, true, limit).run(where)->pages;
}

std::vector<uint32_t> bitmapPagesNamed(ByteSpan row) {
  std::vector<uint32_t> pages;
  // An empty row or an inline one yields an empty list.
  if (row.empty() || row[kUsageMapKindOffset] != kUsageMapReference) return pages;
  // Only whole slots are read; trailing bytes too few for a page number are ignored.
  for (size_t at = kUsageMapPagesOffset; at + kUsageMapPageNumberSize <= row.size(); at += kUsageMapPageNumberSize)
    pages.push_back(u32At(row, at, "usage map page"));
  return pages;
}

bool isEmptyInlineMap(ByteSpan row) {
  if (row.empty()) return true;
  // min() keeps the start within the row when the row ends before the bitmap; such a short inline
  // row has no bits and counts as empty.
  return row[kUsageMapKindOffset] == kUsageMapInline &&
         std::all_of(row.begin() + std::min(row.size(), kUsageMapBitmapOffset), row.end(),
                     [](uint8_t b) { return b == 0; });
}

uint32_t bitmapPageOfSlot(Pager& pager, ByteSpan row, size_t slot) {
  const std::vector<uint32_t> named = bitmapPagesNamed(row);
  // A slot number past the row's last whole slot reads as 0, like an empty slot.
  const uint32_t number = slot < named.size() ? named[slot] : 0;
  if (number == 0) return 0;
  const std::string page = "usage map refers to page " + std::to_string(number);
  // Checked in this order: a second slot naming the same page, a page past the end, then the
  // page's type byte.
  if (std::count(named.begin(), named.end(), number) > 1) throw FormatError(page + " in two of its slots");
  if (number >= pager.pageCount())
    throw FormatError(page + ", which is beyond the end of the file, not a usage map page");
  const uint8_t type = (*pager.get(number))[kPageTypeOffset];
  if (type != kPageTypeUsageMap)
    throw FormatError(page + ", which is a page of type " + std::to_string(type) + ", not a usage map page");
  return number;
}

}  // namespace jet
