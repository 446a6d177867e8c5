#include "engine/usage_map.h"

#include <set>

#include "engine/data_page.h"

namespace jet {
namespace {

void addBits(ByteSpan bitmap, uint64_t firstPage, uint32_t pageCount, std::vector<uint32_t>& out) {
  for (size_t i = 0; i < bitmap.size(); ++i) {
    uint8_t b = bitmap[i];
    if (!b) continue;
    for (int bit = 0; bit < 8; ++bit) {
      if (!(b & (1u << bit))) continue;
      uint64_t page = firstPage + i * 8 + bit;
      if (page >= pageCount)
        throw FormatError("a usage map names page " + std::to_string(page) + ", beyond the end of the file (" +
                          std::to_string(pageCount) + " pages)");
      out.push_back(static_cast<uint32_t>(page));
    }
  }
}

}  // namespace

std::vector<uint32_t> readUsageMap(Pager& pager, RowPointer where) {
  PinnedRow row = readRowAt(pager, where, "usage map pointer");
  ByteSpan map = row.bytes;
  uint8_t type = u8At(map, 0, "usage map type");
  std::vector<uint32_t> pages;
  if (type == 0) {
    uint32_t first = u32At(map, 1, "usage map start page");
    addBits(slice(map, 5, map.size() - std::min<size_t>(map.size(), 5), "usage map bitmap"), first,
            pager.pageCount(), pages);
  } else if (type == 1) {
    const size_t bitsPerPage = size_t{pager.pageSize() - 4} * 8;
    std::set<uint32_t> seen;
    for (size_t k = 0; 1 + 4 * k + 4 <= map.size(); ++k) {
      uint32_t mapPage = u32At(map, 1 + 4 * k, "usage map page");
      if (mapPage == 0) continue;
      if (!seen.insert(mapPage).second)
        throw FormatError("usage map page " + std::to_string(mapPage) + " is listed twice");
      PageRef page = pager.get(mapPage);
      if ((*page)[0] != kPageTypeUsageMap)
        throw FormatError("page " + std::to_string(mapPage) + " should be a usage map page (type 5) but has type " +
                          std::to_string((*page)[0]));
      addBits(ByteSpan(*page).subspan(4), uint64_t{k} * bitsPerPage, pager.pageCount(), pages);
    }
  } else {
    throw FormatError("usage map at " + where.describe() + " has unknown type " + std::to_string(type));
  }
  return pages;
}

}  // namespace jet
