// Usage maps: which pages belong to a table (or are free). A map is one row
// on a data page, found through a row pointer:
//   type 0 (inline):    +1 first page (4 bytes), +5 bitmap; bit n set means
//                       page first + n is in the map
//   type 1 (reference): +1 4-byte page numbers of usage-map pages (type
//                       0x05); usage-map page k covers pages from
//                       k * (pageSize - 4) * 8 with its bitmap at +4
#pragma once

#include <cstdint>
#include <vector>

#include "engine/row_pointer.h"

namespace jet {

class Pager;

// Page numbers in the map, ascending. Throws FormatError.
std::vector<uint32_t> readUsageMap(Pager& pager, RowPointer where);
// The highest `limit` pages of the map, highest first, reading only as much
// of the map as that takes (finding room for a row in a large table).
std::vector<uint32_t> highestInUsageMap(Pager& pager, RowPointer where, size_t limit);

}  // namespace jet
