// The data grid: a report list view in owner-data mode (a virtual list). It
// keeps no rows of its own: it knows how many there are and asks its source
// for the text of each cell it draws, so a grid over 100,000 rows costs no
// more than one over ten.
//
// Column 0 is always the row indicator: untitled, narrow, with a triangle on
// the current row. Data columns follow it and are numbered from 0 in the
// order they were given (the source's field order). A hidden data column keeps
// its number and its width but is not in the list, so the user cannot drag it
// open. Shown columns can be resized by dragging their header edge.
//
// The current row is kept in step with the source both ways: a click or a key
// that moves the list's focus makes that row current and tells the source
// (Source::RowChosen); the source moves it with SetCurrentRow, which tells the
// source nothing.
//
// Invariants:
//  - RowCount() is the source's row count as of the last Reload (or SetRows).
//  - CurrentRow() is -1 exactly when the grid has no rows or none was made
//    current; otherwise it is a row of the grid, shown selected.
//  - Painting never raises: a cell whose text cannot be had is drawn empty.
//  - Before each paint the source hears Source::BeforePaint.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "winui/control.h"

namespace winui::grid {

// A column's width is given as a length of the design, in 96-DPI pixels, and
// shown scaled to the window's DPI (Form::Scale).
struct Column {
  std::wstring title;
  int width = 64;
  bool visible = true;
};

// Where a grid's rows come from.
class Source {
 public:
  virtual ~Source() = default;
  virtual int RowCount() const = 0;
  // The text of data column `column` (hidden ones counted) of `row`.
  virtual std::wstring CellText(int row, int column) const = 0;
  // The user made `row` current (click or key).
  virtual void RowChosen(int row) = 0;
  // The grid is about to paint (before the list draws anything): the source
  // may bring its rows up to date, Reload included.
  virtual void BeforePaint() {}
};

// Tell the grid's source that the grid is about to paint, and that it has
// painted (the control's window procedure, around the list's WM_PAINT).
// Never raise: a source that cannot be brought up to date keeps its rows.
void BeforePaint(Control& grid);
void AfterPaint(Control& grid);
// Whether the list is painting: a source asked for a cell then must not
// change the rows under it.
bool Painting(const Control& grid);

// Makes a list view a grid, shown at `dpi`: the row-indicator column,
// full-row selection and grid lines. The form calls it for every data grid
// it makes.
void Attach(Control& grid, int dpi);
// The window went to another DPI: every column is shown at its
// width scaled to the new DPI; one the user dragged to another width keeps
// that width in proportion. The form calls it on WM_DPICHANGED.
void ChangeScale(Control& grid, int to_dpi);

// Binds the grid to `source`, which must outlive the binding (nullptr: the
// grid's own rows of SetRows), and reloads.
void SetSource(Control& grid, Source* source);
// Reads the row count from the source again and redraws every row; no row is
// current afterwards.
void Reload(Control& grid);

// Holds the grid's drawing while a view changes its columns and rows
// together. Without it the list lays itself out and repaints on every column
// width, column and row count it is given, which under Wine grows with the
// row count (tens of milliseconds each at 100,000 rows). Holds nest; when the
// last one ends the list lays out and paints once. Hold nothing across a
// message box: the grid would not repaint under it.
class RedrawHold {
 public:
  explicit RedrawHold(Control& grid);
  ~RedrawHold();
  RedrawHold(const RedrawHold&) = delete;
  RedrawHold& operator=(const RedrawHold&) = delete;

 private:
  Control& grid_;
};

// Whether a RedrawHold on the grid stands.
bool RedrawHeld(const Control& grid);

// Replaces the data columns (and drops every row until the next Reload).
void SetColumns(Control& grid, const std::vector<Column>& columns);
// Rows the grid keeps itself, each with one text per data column; unbinds
// any source. A ragged row is refused and the grid keeps what it had.
void SetRows(Control& grid, const std::vector<std::vector<std::wstring>>& rows);

// Data columns, shown or hidden, not counting the row indicator.
int ColumnCount(const Control& grid);
std::wstring ColumnTitle(const Control& grid, int column);
// The width on screen, in the window's pixels, as the user may have dragged
// it; a hidden column's is the one it will have when it is shown again.
int ColumnWidth(const Control& grid, int column);
// `width` is a length of the design (96-DPI pixels), shown scaled.
void SetColumnWidth(Control& grid, int column, int width);
bool ColumnVisible(const Control& grid, int column);
void SetColumnVisible(Control& grid, int column, bool visible);

int RowCount(const Control& grid);
// What the grid shows in a cell (asked of the list, as painting does); the
// source's text for a hidden column.
std::wstring CellText(const Control& grid, int row, int column);

int CurrentRow(const Control& grid);
// Makes `row` current (selected, focused, scrolled into view); -1 makes none.
void SetCurrentRow(Control& grid, int row);
// The first row in view.
int TopRow(const Control& grid);

// A notification of the grid's list, as its parent received it.
struct Notification {
  LRESULT result = 0;
  // Set when the notification was a click on a data cell: its column.
  std::optional<int> clicked_column;
};
Notification HandleNotification(Control& grid, const NMHDR& header);

}  // namespace winui::grid
