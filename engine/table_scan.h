// Reading the rows of one table straight from a Pager: the walk behind
// Database::scan() and readRow(), shared with the catalog reader and with
// compaction, which read through a Pager of their own.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/pager/pager.h"
#include "engine/report.h"
#include "engine/row.h"
#include "engine/tabledef.h"

namespace jet {

// Every live row of `table` in physical order until `visit` returns false
// (the invariants of Database::scan()).
void scanTable(Pager& pager, const TableDef& table, const std::function<bool(const RowView&)>& visit);
// The same, but a page of the usage map that is of no known page type or no
// readable data page, and a row slot that does not decode (FormatError, from
// the page or from `visit`), are told to `unread` and passed over.
void scanTable(Pager& pager, const TableDef& table, const std::function<bool(const RowView&)>& visit,
               const std::function<void(const UnreadPlace&)>& unread);

// The row at `location`, overflow followed; FormatError when the slot holds
// no live row of `table`.
void readTableRow(Pager& pager, const TableDef& table, RowLocation location,
                  const std::function<void(const RowView&)>& visit);

// What the places of a table's rows depend on, as bytes: where its
// definition is and every byte of it (row count and auto-number, which every
// insert and delete changes; a compaction that moves pages moves or rewrites
// it), and the bytes of its two usage maps (which pages hold its rows),
// bitmap pages included. Two equal stamps of one table, taken in two
// transactions, mean that no row was inserted or deleted in between and no
// page of the table moved; an update may have changed contents, which keeps
// every place. (An insert that gives its own auto-number below the counter,
// followed by a delete, is the one pair of foreign writes it cannot tell.)
Bytes rowPlacesStamp(Pager& pager, uint32_t definitionPage);

// Why `image` (nullptr: beyond the end of the file) is no data page of
// `table`; empty when it is one.
std::string notADataPageOf(const PageImage* image, const TableDef& table);

// The one rule that tells lost rows from a usage map that merely lists a
// wrong page; the check, the repair and the readers' callers all decide by
// it. A page the usage map lists (`listed`, pages beyond the end of the file
// included) that no longer reads as one of the table's data pages (zeroed,
// retyped, owned by another table, cut off) held rows that are lost when the
// table's other records say rows were there:
//  - an index entry names a row on it: entries name live rows only (a
//    deleted row's entries go with it, a moved row's name its pointer's
//    slot, which lies on a data page of the table);
//  - or the stored row count is above the rows that still read: Jet keeps
//    counts loosely, but the looseness seen in sound files runs the other
//    way (testV2000.mdb's MSysACEs: 61 stored, 64 live), and a count above
//    what reads, with a listed page that no longer reads, is the page's rows.
// Neither a count alone (loose) nor a map alone (it may still list a page
// the table gave up) is taken as a loss: those are a note and derived data
// to rebuild. The evidence is asked for lazily (`entriesByPage`: index
// entries per page; `liveRows`: rows that read), only when a listed page
// does not read.
std::vector<LostPage> lostDataPages(PageSource& pages, uint32_t pageCount, const TableDef& table,
                                    const std::vector<uint32_t>& listed,
                                    const std::function<std::unordered_map<uint32_t, uint64_t>()>& entriesByPage,
                                    const std::function<uint64_t()>& liveRows);

// The same rule over listed pages the caller has already read: `unread`
// holds each one that is no data page of the table, with notADataPageOf()'s
// reason (the check reads every listed page as it walks the rows).
std::vector<LostPage> lostDataPages(std::vector<LostPage> unread, const TableDef& table,
                                    const std::function<std::unordered_map<uint32_t, uint64_t>()>& entriesByPage,
                                    const std::function<uint64_t()>& liveRows);

// The same rule for a reader of `table`, from the file as it stands (its
// usage map as the strict reader gives it, its indexes, its rows): what an
// export or dump could not read. Throws what the readers throw.
std::vector<LostPage> lostDataPages(Pager& pager, const TableDef& table);

}  // namespace jet
