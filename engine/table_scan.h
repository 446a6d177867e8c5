// Reading the rows of one table straight from a Pager: the walk behind
// Database::scan() and readRow(), shared with the catalog reader and with
// compaction, which read through a Pager of their own.
#pragma once

#include <functional>

#include "engine/pager.h"
#include "engine/row.h"
#include "engine/tabledef.h"

namespace jet {

// Every live row of `table` in physical order until `visit` returns false
// (the invariants of Database::scan()).
void scanTable(Pager& pager, const TableDef& table, const std::function<bool(const RowView&)>& visit);

// The row at `location`, overflow followed; FormatError when the slot holds
// no live row of `table`.
void readTableRow(Pager& pager, const TableDef& table, RowLocation location,
                  const std::function<void(const RowView&)>& visit);

}  // namespace jet
