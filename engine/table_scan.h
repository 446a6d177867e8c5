// Reading the rows of one table straight from a Pager: the walk behind
// Database::scan() and readRow(), shared with the catalog reader and with
// compaction, which read through a Pager of their own.
#pragma once

#include <functional>
#include <vector>

#include "engine/pager.h"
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

}  // namespace jet
