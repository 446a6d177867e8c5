// A structural check of a whole Jet 4 database file: every fault it finds,
// one line each, instead of stopping at the first as a reader must.
//
// What is checked:
//  - the header page and the page type of every page that something refers to
//    (pages nothing refers to may hold anything: Jet leaves released pages,
//    retyped 8 or 9, where they are);
//  - every table in the catalog (system tables too): its definition chain and
//    whether it contradicts itself (engine/tabledef.h), every usage map it
//    names (data, free space, each index's, each long-value column's two),
//    read by the tolerant policy of the one map decoder (engine/usage_map.h:
//    map rows that read, bitmap pages of type 5 inside the file that no
//    other slot names, no page past the end), no map row used twice; its
//    data map against the data pages that name the table as
//    their owner and the pages it lists that no longer read as its data
//    pages (lost rows or a map to rebuild, by the rule of
//    engine/table_scan.h), the
//    row offset table and flags of each of its data pages (rows inside the
//    page, not overlapping), every row's framing, overflow pointers, long
//    values (chains without loops, lengths that add up, LVAL pages, no part
//    shared by two values) and the stored row count against the live rows
//    (system tables too: compaction recounts them);
//  - every index: the whole tree from its root (every child an index page of
//    the table, none reached twice), the leaf chain in tree order, entries in
//    order (a unique index holding no key twice), every live row with exactly
//    one entry and every entry pointing at a live row; for indexes whose
//    columns all have key types this engine knows (byte, integer, long,
//    float, double, date: indexKeyTypeSupported()) each entry also holds the
//    row's own key;
//  - the global usage map (free pages): no page marked free is in use, and
//    no second map on page 1 lists pages. A page
//    outside the map's range is not known to be free, and no fault: another
//    Jet writer moves an inline map's start as the file grows
//    (engine/global_usage_map.h).
//
// The check is a second implementation, not a replay of the writer: it reads
// slots with code of its own and rebuilds every index key with
// its own encoder, from the bytes the row stores, where the writer's
// encodeIndexKey() works from decoded values. A fault in the writer's key
// encoding or slot handling is thus found instead of repeated. What the two
// share is the layout (jet_format.h), the table-definition and row readers,
// the usage-map decoder (whose faults both policies judge alike), and the
// list of key types (indexKeyTypeSupported()), so that every index the
// writer keeps is an index the check verifies.
//
// This is the one definition of a sound file: compaction compacts a file
// with no fault and repairs one with faults (engine/compact/compact.h).
//
// Each finding has a kind (engine/report.h: kindOf(), the one table;
// engine/compact/compact.h says which findings are which and why): damage, which may
// cost what it hides; derived data a repair rebuilds without loss (indexes
// whose keys the engine can rebuild, surplus index entries, a table's usage
// map, free-space fields, the global map); and notes, what sound Jet
// writers leave (a stored row count off the live rows), never a fault. A
// moved row's target that a deleted pointer row names is a deleted row and
// no finding at all.
//
// Invariants:
//  - checkDatabase() never throws for a damaged file: damage becomes faults.
//    Only I/O errors propagate.
//  - A result of notes only (an empty checkDatabase()) means the file is
//    sound as far as these checks go.
#pragma once

#include <string>
#include <vector>

#include "engine/pager/pager.h"
#include "engine/report.h"

namespace jet {

std::vector<CheckFault> checkFaults(Pager& pager);
// The texts of checkFaults() that are faults (damage or derived data to
// rebuild): empty for a sound file. Notes are left out.
std::vector<std::string> checkDatabase(Pager& pager);

}  // namespace jet
