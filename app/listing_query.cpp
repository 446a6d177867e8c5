#include "app/listing_query.h"

#include <algorithm>

#include "winui/error.h"

namespace app {

// ---------------------------------------------------------------- the query

ListingQuery::ListingQuery(store::NoteConnection& connection) : connection_(connection) {}

void ListingQuery::Notify(Change change) const {
  if (listener_) listener_(change);
}

void ListingQuery::SetStatement(Statement statement) {
  Close();
  statement_ = std::move(statement);
}

void ListingQuery::Close() {
  const bool was_active = active_;
  active_ = false;
  eof_ = true;
  places_.clear();
  places_.shrink_to_fit();
  current_ = -1;
  decoded_.reset();
  if (was_active) Notify(Change::Closed);
}

void ListingQuery::Open() {
  if (!statement_) throw winui::Error(L"The query has no statement");
  if (!statement_->ListsRows()) throw winui::Error(L"The statement lists no rows: " + ToWindowText(statement_->text));
  Close();
  places_ = store::listPlaces(connection_.store(), *statement_);
  active_ = true;
  current_ = places_.empty() ? -1 : 0;
  eof_ = places_.empty();
  Notify(Change::Opened);
}

void ListingQuery::Execute() {
  if (!statement_) throw winui::Error(L"The query has no statement");
  Close();  // the result only; the statement stays
  store::execute(connection_.store(), *statement_);
}

void ListingQuery::MoveBy(int rows) {
  if (!active_ || places_.empty()) return;
  const int last = RecordCount() - 1;
  const long long target = static_cast<long long>(current_) + rows;
  current_ = static_cast<int>(std::clamp<long long>(target, 0, last));
  // Moving forward past the last row is the end of the data.
  eof_ = target > last;
  Notify(Change::Moved);
}

void ListingQuery::MoveTo(int row) {
  if (!active_ || row < 0 || row >= RecordCount() || row == current_) return;
  current_ = row;
  eof_ = false;
  Notify(Change::Moved);
}

void ListingQuery::Delete() {
  if (!active_) throw winui::Error(L"Cannot perform this operation on a closed dataset");
  if (places_.empty()) throw winui::Error(L"Cannot perform this operation on an empty dataset");
  store::NoteStore& notes = connection_.store();
  notes.remove(RowAt(current_).number);
  // Places may move with a write; listing the same statement again gives the
  // rows of the result less the deleted one, in the same order.
  const int kept = current_;
  decoded_.reset();
  places_ = store::listPlaces(notes, *statement_);
  current_ = places_.empty() ? -1 : std::min(kept, RecordCount() - 1);
  eof_ = places_.empty();
  Notify(Change::RowDeleted);
}

std::u16string ListingQuery::FieldName(int field) {
  if (field < 0 || field >= kFieldCount) throw winui::Error(L"The listing has no field " + std::to_wstring(field));
  return store::listedFieldNames()[static_cast<std::size_t>(field)];
}

const store::NoteRow& ListingQuery::RowAt(int row) const {
  if (!decoded_ || decoded_->first != row) {
    decoded_.reset();
    decoded_.emplace(row, connection_.store().read(places_.at(static_cast<std::size_t>(row))));
  }
  return decoded_->second;
}

std::u16string ListingQuery::FieldText(int row, int field) const {
  FieldName(field);  // checks the position
  if (!active_ || row < 0 || row >= RecordCount()) return {};
  const store::NoteRow& note = RowAt(row);
  switch (field) {
    case 0: {
      const std::string digits = std::to_string(note.number);
      return std::u16string(digits.begin(), digits.end());
    }
    case 1: return note.category;
    case 2: return note.title;
    default: return note.remark;
  }
}

std::u16string ListingQuery::FieldAsText(int field) const { return FieldText(current_, field); }

}  // namespace app
