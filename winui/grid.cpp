#include "winui/grid.h"

#include <commctrl.h>

namespace winui::grid {

namespace {

HWND Checked(const Control& grid) {
  if (grid.GetKind() != Kind::DataGrid) throw Error(L"Not a data grid: " + Widen(grid.Name()));
  return grid.Handle();
}

int HeaderCount(HWND list) {
  return static_cast<int>(SendMessageW(reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0)),
                                       HDM_GETITEMCOUNT, 0, 0));
}

}  // namespace

void SetColumns(Control& grid, const std::vector<Column>& columns) {
  HWND list = Checked(grid);
  SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
  while (HeaderCount(list) > 1) SendMessageW(list, LVM_DELETECOLUMN, 1, 0);
  int index = 1;
  for (const Column& c : columns) {
    LVCOLUMNW column{};
    column.mask = LVCF_WIDTH | LVCF_TEXT;
    column.cx = c.width;
    column.pszText = const_cast<wchar_t*>(c.title.c_str());
    SendMessageW(list, LVM_INSERTCOLUMNW, index++, reinterpret_cast<LPARAM>(&column));
  }
}

void SetRows(Control& grid, const std::vector<std::vector<std::wstring>>& rows) {
  HWND list = Checked(grid);
  const int columns = ColumnCount(grid);
  // Checked before anything changes, so a bad row leaves the grid as it was.
  for (const auto& row : rows) {
    if (static_cast<int>(row.size()) != columns)
      throw Error(L"A grid row has " + std::to_wstring(row.size()) + L" cells for " + std::to_wstring(columns) +
                  L" columns");
  }
  SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    const auto& row = rows[static_cast<std::size_t>(r)];
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = r;
    item.pszText = const_cast<wchar_t*>(L"");
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    for (int c = 0; c < columns; ++c) {
      LVITEMW cell{};
      cell.iSubItem = c + 1;
      cell.pszText = const_cast<wchar_t*>(row[static_cast<std::size_t>(c)].c_str());
      SendMessageW(list, LVM_SETITEMTEXTW, r, reinterpret_cast<LPARAM>(&cell));
    }
  }
  SendMessageW(list, WM_SETREDRAW, TRUE, 0);
}

int ColumnCount(const Control& grid) { return HeaderCount(Checked(grid)) - 1; }

int RowCount(const Control& grid) { return static_cast<int>(SendMessageW(Checked(grid), LVM_GETITEMCOUNT, 0, 0)); }

std::wstring CellText(const Control& grid, int row, int column) {
  wchar_t buffer[1024] = {};
  LVITEMW cell{};
  cell.iSubItem = column + 1;
  cell.pszText = buffer;
  cell.cchTextMax = 1024;
  SendMessageW(Checked(grid), LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&cell));
  return buffer;
}

}  // namespace winui::grid
