// DataSource1: shows the listing query ADOQuery1 in the grid DBGrid1 and keeps
// the grid's current row and the query's current record in step, both ways.
//
// Each open of the query rebuilds the grid's columns from the listing's
// fields, titled by field name; a close leaves the grid without columns or
// rows; a deleted row or a listing again leaves the columns as they are. The
// grid asks for the text of the rows it draws, which the query decodes then;
// before each paint the query checks that its places still hold.
#pragma once

#include "app/listing_query.h"
#include "winui/grid.h"

namespace app {

class GridDataSource final : public winui::grid::Source {
 public:
  GridDataSource(ListingQuery& query, winui::Control& grid);
  ~GridDataSource() override;
  GridDataSource(const GridDataSource&) = delete;
  GridDataSource& operator=(const GridDataSource&) = delete;

  ListingQuery& DataSet() const { return query_; }

  int RowCount() const override;
  std::wstring CellText(int row, int column) const override;
  void RowChosen(int row) override;
  void BeforePaint() override;

 private:
  void QueryChanged(ListingQuery::Change change);

  ListingQuery& query_;
  winui::Control& grid_;
};

}  // namespace app
