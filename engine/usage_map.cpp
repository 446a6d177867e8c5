#include "engine/usage_map.h"

#include <cstdint>
#include <cstring>
#include <set>

#include "engine/data_page.h"

namespace jet {
namespace {

uint32_t checkedPage(uint64_t page, uint32_t pageCount) {
  if (page >= pageCount)
    throw FormatError("a usage map names page " + std::to_string(page) + ", beyond the end of the file (" +
                      std::to_string(pageCount) + " pages)");
  return static_cast<uint32_t>(page);
}

// The set bits of `bitmap` (bit n: page firstPage + n), lowest first or
// highest first, until `out` holds `limit` pages.
void addBits(ByteSpan bitmap, uint64_t firstPage, uint32_t pageCount, bool highestFirst, size_t limit,
             std::vector<uint32_t>& out) {
  for (size_t n = 0; n < bitmap.size() && out.size() < limit; ++n) {
    // Maps are mostly zeros: skip them eight bytes at a time.
    if (n + 8 <= bitmap.size()) {
      uint64_t word;
      std::memcpy(&word, bitmap.data() + (highestFirst ? bitmap.size() - n - 8 : n), 8);
      if (word == 0) {
        n += 7;
        continue;
      }
    }
    size_t i = highestFirst ? bitmap.size() - 1 - n : n;
    uint8_t b = bitmap[i];
    if (!b) continue;
    for (int k = 0; k < 8 && out.size() < limit; ++k) {
      int bit = highestFirst ? 7 - k : k;
      if (b & (1u << bit)) out.push_back(checkedPage(firstPage + i * 8 + bit, pageCount));
    }
  }
}

std::vector<uint32_t> collectPages(Pager& pager, RowPointer where, bool highestFirst, size_t limit) {
  PinnedRow row = readRowAt(pager, where, "usage map pointer");
  ByteSpan map = row.bytes;
  uint8_t type = u8At(map, kUsageMapKindOffset, "usage map type");
  std::vector<uint32_t> pages;
  if (type == kUsageMapInline) {
    uint32_t first = u32At(map, kUsageMapStartPageOffset, "usage map start page");
    addBits(slice(map, kUsageMapBitmapOffset, map.size() - std::min<size_t>(map.size(), kUsageMapBitmapOffset),
                  "usage map bitmap"),
            first, pager.pageCount(), highestFirst, limit, pages);
  } else if (type == kUsageMapReference) {
    const size_t bitsPerPage = usageMapPageSpan(pager.pageSize());
    const size_t slots =
        map.size() >= kUsageMapPagesOffset ? (map.size() - kUsageMapPagesOffset) / kUsageMapPageNumberSize : 0;
    std::set<uint32_t> seen;
    for (size_t n = 0; n < slots && pages.size() < limit; ++n) {
      size_t k = highestFirst ? slots - 1 - n : n;
      uint32_t mapPage = u32At(map, kUsageMapPagesOffset + kUsageMapPageNumberSize * k, "usage map page");
      if (mapPage == 0) continue;
      if (!seen.insert(mapPage).second)
        throw FormatError("usage map page " + std::to_string(mapPage) + " is listed twice");
      PageRef page = pager.get(mapPage);
      if ((*page)[kPageTypeOffset] != kPageTypeUsageMap)
        throw FormatError("page " + std::to_string(mapPage) + " should be a usage map page (type 5) but has type " +
                          std::to_string((*page)[kPageTypeOffset]));
      addBits(ByteSpan(*page).subspan(kUsageMapPageBitmapOffset), uint64_t{k} * bitsPerPage, pager.pageCount(),
              highestFirst, limit, pages);
    }
  } else {
    throw FormatError("usage map at " + where.describe() + " has unknown type " + std::to_string(type));
  }
  return pages;
}

}  // namespace

std::vector<uint32_t> readUsageMap(Pager& pager, RowPointer where) {
  return collectPages(pager, where, false, SIZE_MAX);
}

std::vector<uint32_t> highestInUsageMap(Pager& pager, RowPointer where, size_t limit) {
  return collectPages(pager, where, true, limit);
}

}  // namespace jet
