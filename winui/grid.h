// Filling the data grid (a report list view with a row-indicator column).
//
// Column 0 is always the row indicator; data columns follow it. The grid is
// read-only: these calls are the only way its contents change.
#pragma once

#include <string>
#include <vector>

#include "winui/form.h"

namespace winui::grid {

struct Column {
  std::wstring title;
  int width = 64;
};

// Replaces the data columns (and drops every row).
void SetColumns(Control& grid, const std::vector<Column>& columns);
// Replaces the rows; each row holds one text per data column.
void SetRows(Control& grid, const std::vector<std::vector<std::wstring>>& rows);
// Data columns, not counting the row indicator.
int ColumnCount(const Control& grid);
int RowCount(const Control& grid);
std::wstring CellText(const Control& grid, int row, int column);

}  // namespace winui::grid
