// The global usage map (page 1, row 0): which pages of the file are free.
// Creation, every write, compaction and repair keep it through this file
// alone, so the rule below lives in one place.
//
// The rule (Access's, jet_format.h):
//  - The map covers every page of the file. While its row fits on page 1 it
//    is inline, starting at page 0 and running to the page count rounded up
//    to a multiple of kGlobalMapGrowth (never under the 512 pages of a new
//    file), the pages past the end marked free. When the row no longer fits,
//    it takes the reference form: 17 slots, enough for the largest Jet 4
//    file, a bitmap page (type 5) made only for a span that holds a free
//    page.
//  - A page outside the map's range is in use, never free. Another Jet
//    writer (Jackcess), appending past an inline map's range, moves the
//    map's start page forward and takes the pages left behind as free; it
//    never takes them again, but they hold whatever they held. Its moves
//    keep every page up to the end of the range it had marked as it was, so
//    a map that covered the whole file stays right for the pages it still
//    covers. The next write here brings the range back over the whole file
//    (coverWholeFile()), the pages it had lost counted as in use.
//  - This engine takes no free page: new pages are appended (allocatePage(),
//    write_space.h) and marked taken; a page it releases is marked free.
//
// Every function works inside the Pager's open transaction and commits
// nothing. Page 1 must be a data page; writeGlobalUsageMap() makes row 0
// when it is missing, the others throw FormatError for a map they cannot
// read.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/pager/pager.h"

namespace jet {

// Pages an inline global map grows by (testV2000.mdb: 743 pages, map 0-767).
inline constexpr uint32_t kGlobalMapGrowth = 256;

// Writes the map afresh for the file as it is now: covering every page,
// listing as free exactly `freePages` (pages below pageCount(); others are
// ignored) and, inline, the pages past the end. The bitmap pages a
// reference form needs are appended. Bitmap pages of the map it replaces
// are not reused nor freed: a caller that rebuilds the file (compaction,
// repair) leaves them out.
void writeGlobalUsageMap(Pager& pager, const std::vector<uint32_t>& freePages);

// Brings the map over every page of the file when it is not (a file written
// by an older build, a range moved by another writer, a file grown past the
// row), keeping what it says within its range. Returns whether it changed.
bool coverWholeFile(Pager& pager);

// Whether the map lists `page` as free (a page outside its range: false).
bool isMarkedFree(Pager& pager, uint32_t page);
// Marks `page` (a page of the file) in use, or free; both cover the whole
// file first.
void markPageTaken(Pager& pager, uint32_t page);
void markPageFree(Pager& pager, uint32_t page);

}  // namespace jet
