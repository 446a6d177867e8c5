// A structural check of a whole Jet 4 database file: every fault it finds,
// one line each, instead of stopping at the first as a reader must.
//
// What is checked:
//  - the header page and the page type of every page that something refers to
//    (pages nothing refers to may hold anything: Jet leaves released pages,
//    retyped 8 or 9, where they are);
//  - every table in the catalog (system tables too): its definition chain, its
//    usage map against the data pages that name the table as their owner, the
//    row offset table and flags of each of its data pages (rows inside the
//    page, not overlapping), every row's framing, overflow pointers, long
//    values (chains without loops, lengths that add up, LVAL pages, no part
//    shared by two values) and, for user tables, the stored row count against
//    the live rows;
//  - indexes whose columns all have key types this engine knows (byte,
//    integer, long, float, double, date: indexKeyTypeSupported()): every live
//    row has exactly one leaf entry with the row's own key, and every entry
//    points at a live row;
//  - the global usage map (free pages): no page marked free is in use. A page
//    outside the map's range is not known to be free, and no fault: another
//    Jet writer moves an inline map's start as the file grows
//    (engine/global_usage_map.h).
//
// The check is a second implementation, not a replay of the writer: it reads
// slots and usage maps with code of its own and rebuilds every index key with
// its own encoder, from the bytes the row stores, where the writer's
// encodeIndexKey() works from decoded values. A fault in the writer's key
// encoding or slot handling is thus found instead of repeated. What the two
// share is the layout (jet_format.h), the table-definition and row readers,
// and the list of key types (indexKeyTypeSupported()), so that every index the
// writer keeps is an index the check verifies.
//
// Invariants:
//  - checkDatabase() never throws for a damaged file: damage becomes faults.
//    Only I/O errors propagate.
//  - An empty result means the file is sound as far as these checks go.
#pragma once

#include <string>
#include <vector>

#include "engine/pager.h"

namespace jet {

std::vector<std::string> checkDatabase(Pager& pager);

}  // namespace jet
