// Reading usage maps: which pages belong to a table (or are free). A map is
// one row on a data page, found through a row pointer, of the inline or the
// reference kind (drawn in jet_format.h).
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
