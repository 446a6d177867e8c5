#include "winui/grid.h"

#include <commctrl.h>

#include <algorithm>

#include "winui/application.h"
#include "winui/dpi.h"
#include "winui/error.h"

namespace winui::grid {

namespace {

constexpr int kIndicatorWidth = 11;  // at 96 DPI, as every length here

// The rows of SetRows.
class OwnRows final : public Source {
 public:
  std::vector<std::vector<std::wstring>> rows;
  int RowCount() const override { return static_cast<int>(rows.size()); }
  std::wstring CellText(int row, int column) const override {
    return rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
  }
  void RowChosen(int) override {}
};

struct GridState final : ControlData {
  // Data columns; their widths are the design's (96 DPI). The list has a
  // shown one's width on screen, which the user may have dragged.
  std::vector<Column> columns;
  OwnRows own;
  Source* source = &own;
  int row_count = 0;
  int current = -1;
  int dpi = dpi::kDesign;  // of the window the grid is in
  // Set while the grid itself changes the list's focus or rows, so the
  // notifications that causes are not taken for the user's choice.
  bool changing = false;
  int redraw_holds = 0;  // RedrawHold objects alive
  int painting = 0;      // inside the list's WM_PAINT (BeforePaint to AfterPaint)
  bool shown_before_hold = true;  // the list's own visibility as the first hold began
};

GridState& StateOf(const Control& grid) {
  auto* state = dynamic_cast<GridState*>(grid.Data());
  if (grid.GetKind() != Kind::DataGrid || !state) throw Error(L"Not a data grid: " + Widen(grid.Name()));
  return *state;
}

HWND ListOf(const Control& grid) {
  StateOf(grid);
  return grid.Handle();
}

void CheckColumn(const GridState& state, int column) {
  if (column < 0 || column >= static_cast<int>(state.columns.size()))
    throw Error(L"The grid has no column " + std::to_wstring(column));
}

// The list's column of a shown data column: the indicator, then the shown
// columns before it.
int ListColumnOf(const GridState& state, int column) {
  int list_column = 1;
  for (int c = 0; c < column; ++c) list_column += state.columns[static_cast<std::size_t>(c)].visible ? 1 : 0;
  return list_column;
}

// The data column shown in the list's column `list_column`, or -1 for the
// indicator or a column past the last.
int DataColumnOf(const GridState& state, int list_column) {
  int shown = 0;
  for (int c = 0; c < static_cast<int>(state.columns.size()); ++c) {
    if (!state.columns[static_cast<std::size_t>(c)].visible) continue;
    if (++shown == list_column) return c;
  }
  return -1;
}

void InsertListColumn(HWND list, int list_column, const Column& column, int dpi) {
  LVCOLUMNW lv{};
  lv.mask = LVCF_WIDTH | LVCF_TEXT;
  lv.cx = dpi::Scale(column.width, dpi);
  lv.pszText = const_cast<wchar_t*>(column.title.c_str());
  SendMessageW(list, LVM_INSERTCOLUMNW, list_column, reinterpret_cast<LPARAM>(&lv));
}

int ListColumnCount(HWND list) {
  return static_cast<int>(SendMessageW(reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0)),
                                       HDM_GETITEMCOUNT, 0, 0));
}

std::wstring SourceText(const GridState& state, int row, int column) {
  if (row < 0 || row >= state.row_count || column < 0 || column >= static_cast<int>(state.columns.size()))
    return {};
  try {
    return state.source->CellText(row, column);
  } catch (...) {
    return {};  // nothing can be reported from inside painting
  }
}

// The design width of a shown data column: the one it was given, unless the
// user dragged it to another width on screen, which is then taken back to
// 96 DPI.
int DesignWidth(const GridState& state, HWND list, int column) {
  const Column& c = state.columns[static_cast<std::size_t>(column)];
  const int on_screen = static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, ListColumnOf(state, column), 0));
  if (on_screen == dpi::Scale(c.width, state.dpi)) return c.width;
  return MulDiv(on_screen, dpi::kDesign, state.dpi);
}

void RedrawRow(HWND list, int row) {
  if (row >= 0) SendMessageW(list, LVM_REDRAWITEMS, row, row);
}

// Takes selection and focus off `row`. Only ever the current row holds them
// (single selection), so this is all there is to clear; the list's own "every
// row" form visits each of 100,000 rows in turn.
void ClearRowState(HWND list, int row) {
  if (row < 0) return;
  LVITEMW none{};
  none.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(list, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&none));
}

void SetRowCount(Control& grid, GridState& state, int count) {
  state.changing = true;
  ClearRowState(grid.Handle(), state.current);
  state.row_count = count;
  state.current = -1;
  SendMessageW(grid.Handle(), LVM_SETITEMCOUNT, count, 0);
  InvalidateRect(grid.Handle(), nullptr, TRUE);
  state.changing = false;
}

void CopyText(const std::wstring& text, NMLVDISPINFOW& info) {
  if (!(info.item.mask & LVIF_TEXT) || !info.item.pszText || info.item.cchTextMax <= 0) return;
  const std::size_t room = static_cast<std::size_t>(info.item.cchTextMax) - 1;
  const std::size_t length = std::min(text.size(), room);
  std::copy_n(text.data(), length, info.item.pszText);
  info.item.pszText[length] = L'\0';
}

// Paints the indicator cell of `row` in the colour of a fixed column, with a
// triangle when the row is current.
void PaintIndicator(HWND list, const GridState& state, HDC dc, int row) {
  RECT bounds{};
  bounds.left = LVIR_BOUNDS;
  if (!SendMessageW(list, LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&bounds))) return;
  const int width = static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, 0, 0));
  RECT cell{bounds.left, bounds.top, bounds.left + width - 1, bounds.bottom - 1};
  FillRect(dc, &cell, GetSysColorBrush(COLOR_BTNFACE));
  if (row != state.current) return;
  const int cx = (cell.left + cell.right) / 2, cy = (cell.top + cell.bottom) / 2;
  const int half_width = dpi::Scale(2, state.dpi), half_height = dpi::Scale(4, state.dpi);
  const POINT triangle[] = {
      {cx - half_width, cy - half_height}, {cx - half_width, cy + half_height}, {cx + half_width, cy}};
  HGDIOBJ old_brush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
  HGDIOBJ old_pen = SelectObject(dc, GetStockObject(BLACK_PEN));
  Polygon(dc, triangle, 3);
  SelectObject(dc, old_pen);
  SelectObject(dc, old_brush);
}

// The indicator cells of every row in view, once the list has drawn its own
// part; painting them row by row as each is drawn costs two notifications a
// row.
void PaintIndicators(HWND list, const GridState& state, HDC dc) {
  const int top = static_cast<int>(SendMessageW(list, LVM_GETTOPINDEX, 0, 0));
  const int in_view = static_cast<int>(SendMessageW(list, LVM_GETCOUNTPERPAGE, 0, 0)) + 1;  // with a part row
  const int end = std::min(state.row_count, top + in_view);
  for (int row = std::max(top, 0); row < end; ++row) PaintIndicator(list, state, dc, row);
}

LRESULT CustomDraw(HWND list, const GridState& state, NMLVCUSTOMDRAW& draw) {
  switch (draw.nmcd.dwDrawStage) {
    case CDDS_PREPAINT: return CDRF_NOTIFYPOSTPAINT;
    case CDDS_POSTPAINT:
      PaintIndicators(list, state, draw.nmcd.hdc);
      return CDRF_DODEFAULT;
    default: return CDRF_DODEFAULT;
  }
}

// The data column under the x position of a click, or nothing for the
// indicator and the space right of the last column.
std::optional<int> ColumnAt(HWND list, const GridState& state, int x) {
  // Column edges do not depend on the row; the header has them.
  HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
  const int count = ListColumnCount(list);
  for (int list_column = 0; list_column < count; ++list_column) {
    RECT item{};
    SendMessageW(header, HDM_GETITEMRECT, list_column, reinterpret_cast<LPARAM>(&item));
    MapWindowPoints(header, list, reinterpret_cast<POINT*>(&item), 2);
    if (x >= item.left && x < item.right) {
      const int column = DataColumnOf(state, list_column);
      if (column < 0) return std::nullopt;
      return column;
    }
  }
  return std::nullopt;
}

// What the list's scroll bars show: whether each is there, and its range,
// page and position.
struct ScrollBars {
  LONG_PTR shown = 0;
  int vertical[4] = {}, horizontal[4] = {};
  bool operator==(const ScrollBars&) const = default;
};

ScrollBars ScrollBarsOf(HWND list) {
  ScrollBars bars;
  bars.shown = GetWindowLongPtrW(list, GWL_STYLE) & (WS_VSCROLL | WS_HSCROLL);
  for (auto [bar, into] : {std::pair{SB_VERT, bars.vertical}, std::pair{SB_HORZ, bars.horizontal}}) {
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    if (!GetScrollInfo(list, bar, &info)) continue;
    into[0] = info.nMin;
    into[1] = info.nMax;
    into[2] = static_cast<int>(info.nPage);
    into[3] = info.nPos;
  }
  return bars;
}

}  // namespace

void Attach(Control& grid, int dpi) {
  HWND list = grid.Handle();
  SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
  auto state = std::make_unique<GridState>();
  state->dpi = dpi;
  InsertListColumn(list, 0, {L"", kIndicatorWidth, true}, state->dpi);
  grid.SetData(std::move(state));
}

void ChangeScale(Control& grid, int to_dpi) {
  GridState& state = StateOf(grid);
  HWND list = grid.Handle();
  for (int column = 0; column < static_cast<int>(state.columns.size()); ++column) {
    Column& c = state.columns[static_cast<std::size_t>(column)];
    if (c.visible) c.width = DesignWidth(state, list, column);
  }
  state.dpi = to_dpi;
  SendMessageW(list, LVM_SETCOLUMNWIDTH, 0, dpi::Scale(kIndicatorWidth, to_dpi));
  for (int column = 0; column < static_cast<int>(state.columns.size()); ++column) {
    const Column& c = state.columns[static_cast<std::size_t>(column)];
    if (c.visible) SendMessageW(list, LVM_SETCOLUMNWIDTH, ListColumnOf(state, column), dpi::Scale(c.width, to_dpi));
  }
}

RedrawHold::RedrawHold(Control& grid) : grid_(grid) {
  GridState& state = StateOf(grid_);
  if (state.redraw_holds++ > 0) return;
  state.shown_before_hold = GetWindowLongPtrW(grid_.Handle(), GWL_STYLE) & WS_VISIBLE;
  SendMessageW(grid_.Handle(), WM_SETREDRAW, FALSE, 0);
}

RedrawHold::~RedrawHold() {
  auto* state = dynamic_cast<GridState*>(grid_.Data());
  if (!state || --state->redraw_holds > 0) return;
  HWND list = grid_.Handle();
  if (!IsWindow(list)) return;
  // The list brings its scroll bars up to date as drawing comes back on. It
  // does so with the window marked unseen (the system's own part of the
  // switch), so that a scroll bar that comes or goes is drawn once, below,
  // rather than at each step that lays it out (under Wine each costs as
  // much as the rows). Windows does not draw the list again by itself: it is
  // drawn whole with its header, and with its frame when a scroll bar changed.
  const ScrollBars before = ScrollBarsOf(list);
  DefWindowProcW(list, WM_SETREDRAW, FALSE, 0);
  SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  if (!state->shown_before_hold) {
    DefWindowProcW(list, WM_SETREDRAW, FALSE, 0);  // switching drawing on marked it seen
    return;
  }
  DefWindowProcW(list, WM_SETREDRAW, TRUE, 0);
  const UINT frame = ScrollBarsOf(list) == before ? 0 : RDW_FRAME;
  RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | frame);
}

bool RedrawHeld(const Control& grid) { return StateOf(grid).redraw_holds > 0; }

void SetSource(Control& grid, Source* source) {
  GridState& state = StateOf(grid);
  state.source = source ? source : &state.own;
  Reload(grid);
}

void Reload(Control& grid) {
  GridState& state = StateOf(grid);
  SetRowCount(grid, state, state.columns.empty() ? 0 : state.source->RowCount());
}

void SetColumns(Control& grid, const std::vector<Column>& columns) {
  HWND list = ListOf(grid);
  GridState& state = StateOf(grid);
  state.own.rows.clear();
  SetRowCount(grid, state, 0);
  while (ListColumnCount(list) > 1) SendMessageW(list, LVM_DELETECOLUMN, 1, 0);
  state.columns = columns;
  for (const Column& column : columns) {
    if (column.visible) InsertListColumn(list, ListColumnCount(list), column, state.dpi);
  }
}

void SetRows(Control& grid, const std::vector<std::vector<std::wstring>>& rows) {
  GridState& state = StateOf(grid);
  const std::size_t columns = state.columns.size();
  // Checked before anything changes, so a bad row leaves the grid as it was.
  for (const auto& row : rows) {
    if (row.size() != columns)
      throw Error(L"A grid row has " + std::to_wstring(row.size()) + L" cells for " + std::to_wstring(columns) +
                  L" columns");
  }
  state.own.rows = rows;
  state.source = &state.own;
  SetRowCount(grid, state, static_cast<int>(rows.size()));
}

int ColumnCount(const Control& grid) { return static_cast<int>(StateOf(grid).columns.size()); }

std::wstring ColumnTitle(const Control& grid, int column) {
  const GridState& state = StateOf(grid);
  CheckColumn(state, column);
  return state.columns[static_cast<std::size_t>(column)].title;
}

int ColumnWidth(const Control& grid, int column) {
  const GridState& state = StateOf(grid);
  CheckColumn(state, column);
  const Column& c = state.columns[static_cast<std::size_t>(column)];
  if (!c.visible) return dpi::Scale(c.width, state.dpi);
  return static_cast<int>(SendMessageW(grid.Handle(), LVM_GETCOLUMNWIDTH, ListColumnOf(state, column), 0));
}

void SetColumnWidth(Control& grid, int column, int width) {
  GridState& state = StateOf(grid);
  CheckColumn(state, column);
  Column& c = state.columns[static_cast<std::size_t>(column)];
  c.width = width;
  if (c.visible)
    SendMessageW(grid.Handle(), LVM_SETCOLUMNWIDTH, ListColumnOf(state, column), dpi::Scale(width, state.dpi));
}

bool ColumnVisible(const Control& grid, int column) {
  const GridState& state = StateOf(grid);
  CheckColumn(state, column);
  return state.columns[static_cast<std::size_t>(column)].visible;
}

void SetColumnVisible(Control& grid, int column, bool visible) {
  GridState& state = StateOf(grid);
  CheckColumn(state, column);
  Column& c = state.columns[static_cast<std::size_t>(column)];
  if (c.visible == visible) return;
  if (visible) {
    c.visible = true;
    InsertListColumn(grid.Handle(), ListColumnOf(state, column), c, state.dpi);
  } else {
    c.width = DesignWidth(state, grid.Handle(), column);
    SendMessageW(grid.Handle(), LVM_DELETECOLUMN, ListColumnOf(state, column), 0);
    c.visible = false;
  }
}

void BeforePaint(Control& grid) {
  GridState& state = StateOf(grid);
  if (state.redraw_holds > 0) {  // the view under way paints once it ends
    ++state.painting;
    return;
  }
  ++state.painting;
  try {
    state.source->BeforePaint();
  } catch (...) {
    // nothing can be reported from inside painting; the cells say what they can
  }
}

void AfterPaint(Control& grid) {
  GridState& state = StateOf(grid);
  if (state.painting > 0) --state.painting;
}

bool Painting(const Control& grid) { return StateOf(grid).painting > 0; }

int RowCount(const Control& grid) { return static_cast<int>(SendMessageW(ListOf(grid), LVM_GETITEMCOUNT, 0, 0)); }

std::wstring CellText(const Control& grid, int row, int column) {
  const GridState& state = StateOf(grid);
  CheckColumn(state, column);
  if (!state.columns[static_cast<std::size_t>(column)].visible) return SourceText(state, row, column);
  wchar_t buffer[1024] = {};
  LVITEMW cell{};
  cell.iSubItem = ListColumnOf(state, column);
  cell.pszText = buffer;
  cell.cchTextMax = 1024;
  SendMessageW(grid.Handle(), LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&cell));
  return buffer;
}

int CurrentRow(const Control& grid) { return StateOf(grid).current; }

void SetCurrentRow(Control& grid, int row) {
  GridState& state = StateOf(grid);
  HWND list = grid.Handle();
  if (row >= state.row_count) row = state.row_count - 1;
  if (row < -1) row = -1;
  const int previous = state.current;
  state.changing = true;
  state.current = row;
  if (previous != row) ClearRowState(list, previous);
  if (row >= 0) {
    LVITEMW item{};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&item));
    SendMessageW(list, LVM_ENSUREVISIBLE, row, FALSE);
  }
  state.changing = false;
  RedrawRow(list, previous);
  RedrawRow(list, row);
}

int TopRow(const Control& grid) { return static_cast<int>(SendMessageW(ListOf(grid), LVM_GETTOPINDEX, 0, 0)); }

Notification HandleNotification(Control& grid, const NMHDR& header) {
  GridState& state = StateOf(grid);
  HWND list = grid.Handle();
  Notification answer;
  switch (header.code) {
    case LVN_GETDISPINFOW: {
      auto& info = const_cast<NMLVDISPINFOW&>(reinterpret_cast<const NMLVDISPINFOW&>(header));
      const int column = info.item.iSubItem == 0 ? -1 : DataColumnOf(state, info.item.iSubItem);
      CopyText(column < 0 ? std::wstring() : SourceText(state, info.item.iItem, column), info);
      break;
    }
    case LVN_ODFINDITEMW:
      // Typing a letter looks for a row starting with it; the grid has no
      // such search, and the answer 0 would jump to the first row.
      answer.result = -1;
      break;
    case LVN_ITEMCHANGED: {
      const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
      const bool focused_now = (change.uNewState & LVIS_FOCUSED) && !(change.uOldState & LVIS_FOCUSED);
      if (state.changing || change.iItem < 0 || !(change.uChanged & LVIF_STATE) || !focused_now) break;
      if (change.iItem >= state.row_count || change.iItem == state.current) break;
      const int previous = state.current;
      state.current = change.iItem;
      RedrawRow(list, previous);
      RedrawRow(list, state.current);
      Application::Guard([&] { state.source->RowChosen(change.iItem); });
      break;
    }
    case NM_CUSTOMDRAW:
      answer.result = CustomDraw(list, state, const_cast<NMLVCUSTOMDRAW&>(reinterpret_cast<const NMLVCUSTOMDRAW&>(header)));
      break;
    case NM_CLICK: {
      const auto& click = reinterpret_cast<const NMITEMACTIVATE&>(header);
      if (click.iItem >= 0) {
        const int column = DataColumnOf(state, click.iSubItem);
        if (column >= 0) answer.clicked_column = column;
      } else if (state.row_count == 0 && !state.columns.empty()) {
        // An empty grid still shows one empty row to click on.
        answer.clicked_column = ColumnAt(list, state, click.ptAction.x);
      } else if (state.current >= 0) {
        // A click below the last row leaves the current row as it was; the
        // list took its selection away, so it is shown again.
        SetCurrentRow(grid, state.current);
      }
      break;
    }
  }
  return answer;
}

}  // namespace winui::grid
