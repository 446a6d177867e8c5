/*
 * Connects a ListingQuery to a grid control in both directions. The constructor registers it as
 * the query's listener and the grid's source, and the destructor clears both, so neither side
 * calls into a freed object. The grid pulls row counts and cell texts; the query pushes its
 * changes, which rebuild columns, reload rows and move the grid's current row.
 */
#include "app/grid_data_source.h"

namespace app {

GridDataSource::GridDataSource(ListingQuery& query, winui::Control& grid) : query_(query), grid_(grid) {
  query_.SetListener([this](ListingQuery::Change change) { QueryChanged(change); });
  winui::grid::SetSource(grid_, this);
}

GridDataSource::~GridDataSource() {
  query_.SetListener({});
  winui::grid::SetSource(grid_, nullptr);
}

int GridDataSource::RowCount() const { return query_.Active() ? query_.RecordCount() : 0; }

std::wstring GridDataSource::CellText(int row, int column) const {
  // Relisting is allowed only outside painting. During a paint the query instead raises Stale and
  // throws, so the rows never change under the drawing.
  return ToWindowText(query_.FieldText(row, column, !winui::grid::Painting(grid_)));
}

void GridDataSource::RowChosen(int row) { query_.MoveTo(row); }

void GridDataSource::BeforePaint() { query_.Revalidate(); }

void GridDataSource::QueryChanged(ListingQuery::Change change) {
  switch (change) {
    case ListingQuery::Change::Opened: {
      std::vector<winui::grid::Column> columns;
      for (int field = 0; field < ListingQuery::kFieldCount; ++field)
        columns.push_back({ToWindowText(ListingQuery::FieldName(field))});
      winui::grid::SetColumns(grid_, columns);
      winui::grid::Reload(grid_);
      break;
    }
    case ListingQuery::Change::Closed:
      winui::grid::SetColumns(grid_, {});
      break;
    case ListingQuery::Change::RowDeleted:
    case ListingQuery::Change::Relisted:
      winui::grid::Reload(grid_);
      break;
    case ListingQuery::Change::Moved:
      break;
    case ListingQuery::Change::Stale:
      // Asked from inside painting: the next paint lists again first.
      InvalidateRect(grid_.Handle(), nullptr, TRUE);
      // Returns before syncing the current row, because the places are about to be listed again.
      return;
  }
  // Converts the query's 1-based RecNo to the grid's 0-based row: RecNo 3 selects grid row 2, and
  // -1 stays -1 (no row).
  winui::grid::SetCurrentRow(grid_, query_.RecNo() < 0 ? -1 : query_.RecNo() - 1);
}

}  // namespace app
