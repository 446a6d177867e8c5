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
  ForgetDecoded();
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
  ForgetDecoded();
  places_ = store::listPlaces(notes, *statement_);
  current_ = places_.empty() ? -1 : std::min(kept, RecordCount() - 1);
  eof_ = places_.empty();
  Notify(Change::RowDeleted);
}

std::u16string ListingQuery::FieldName(int field) {
  if (field < 0 || field >= kFieldCount) throw winui::Error(L"The listing has no field " + std::to_wstring(field));
  return store::listedFieldNames()[static_cast<std::size_t>(field)];
}

void ListingQuery::ForgetDecoded() const {
  decodedFirst_ = -1;
  decoded_.clear();
}

const store::NoteRow& ListingQuery::RowAt(int row) const {
  if (row < 0 || row >= RecordCount()) throw winui::Error(L"The listing has no row " + std::to_wstring(row));
  if (decodedFirst_ < 0 || row < decodedFirst_ || row >= decodedFirst_ + static_cast<int>(decoded_.size())) {
    ForgetDecoded();
    const int first = row / kDecodedBlock * kDecodedBlock;
    const int count = std::min(kDecodedBlock, RecordCount() - first);
    decoded_ = connection_.store().read(std::span(places_).subspan(static_cast<std::size_t>(first),
                                                                   static_cast<std::size_t>(count)));
    decodedFirst_ = first;
  }
  return decoded_[static_cast<std::size_t>(row - decodedFirst_)];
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
