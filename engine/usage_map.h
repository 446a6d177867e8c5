// Reading usage maps: which pages belong to a table (or are free). A map is
// one row on a data page, found through a row pointer, of the inline or the
// reference kind (drawn in jet_format.h).
//
// This is the one decoder of a map's bytes, with two policies over the same
// rules:
//  - strict (decodeUsageMap, readUsageMap, highestInUsageMap): readers and
//    writers; the first fault throws FormatError;
//  - tolerant (readUsageMapTolerantly): the check and the compaction; every
//    fault becomes a UsageMapFault and the map is read as far as it goes.
// What either policy calls a fault:
//  - the row does not read as a map: its pointer names a page past the end,
//    a page that is no data page or a slot that holds no live row; the row is
//    shorter than an inline map's header; its type is unknown (Unreadable);
//  - a reference slot names a bitmap page the map cannot own: one past the
//    end, one that is no usage-map page (type 5), or one another slot of the
//    map names too (BitmapPage). The compaction rewrites bitmap pages where
//    they are, so it could only overwrite such a page; the slot's span is
//    left out by the tolerant policy;
//  - pages past the end of the file in any map but the global one, which
//    marks them free as the room the file grows into (BeyondEnd). Writers
//    read every page a map lists; the tolerant policy keeps them aside in
//    UsageMap::beyondEnd (a table's cut-off data pages may be lost rows,
//    engine/table_scan.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/bytes.h"
#include "engine/pager/pager.h"
#include "engine/row_pointer.h"

namespace jet {

// Whether pages past the end of the file are a fault in the map.
enum class MapRange : uint8_t {
  WithinFile,   // table, index and long-value maps
  PastEndFree,  // the global usage map (page 1): pages past the end are free
};

// A usage map row as decoded.
struct UsageMap {
  bool reference = false;
  uint32_t inlineStart = 0;  // inline form: the page its first bit stands for
  size_t rowSize = 0;        // bytes of the map's row
  std::vector<uint32_t> pages;      // listed pages of the file, ascending
  std::vector<uint32_t> beyondEnd;  // listed pages past the end (WithinFile maps), ascending
  // Reference form: each slot's bitmap page, 0 for none (and, read
  // tolerantly, for one the map cannot own).
  std::vector<uint32_t> bitmapPages;
};

struct UsageMapFault {
  enum class What : uint8_t { Unreadable, BitmapPage, BeyondEnd };
  What what = What::Unreadable;
  std::string text;  // "usage map ...", for the caller to prefix with whose map it is
};

struct UsageMapReading {
  std::optional<UsageMap> map;  // none when the row does not read as a map
  std::vector<UsageMapFault> faults;
};

// Strict: the map, or FormatError at its first fault.
UsageMap decodeUsageMap(Pager& pager, RowPointer where, MapRange range = MapRange::WithinFile);
// Tolerant: what the map says, with every fault found.
UsageMapReading readUsageMapTolerantly(Pager& pager, RowPointer where, MapRange range = MapRange::WithinFile);

// Page numbers in the map, ascending (strict).
std::vector<uint32_t> readUsageMap(Pager& pager, RowPointer where);
// The highest `limit` pages of the map, highest first, reading only as much
// of the map as that takes (finding room for a row in a large table); strict
// for what it reads.
std::vector<uint32_t> highestInUsageMap(Pager& pager, RowPointer where, size_t limit);

// The bitmap page each slot of a reference map row names (0 for none), from
// the row's bytes alone, nothing checked; empty for a row of another form.
std::vector<uint32_t> bitmapPagesNamed(ByteSpan row);

// Whether a map row lists no page and needs no page of its own: an inline
// map with every bit clear, or an empty row (what Jet keeps in the rows of
// page 1 beside the global map).
bool isEmptyInlineMap(ByteSpan row);

// The bitmap page that slot `slot` of reference map row `row` names (0 for
// none), checked as the decoder checks every slot: within the file, a
// usage-map page, named by no other slot of the row. For the editors of a
// map's bits, which must never flip bits of another page; FormatError
// otherwise.
uint32_t bitmapPageOfSlot(Pager& pager, ByteSpan row, size_t slot);

}  // namespace jet
