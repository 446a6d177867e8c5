/*
 * Holds the statement, the listed places with their stamp, and a cache of one decoded block of
 * rows. Each read checks the stamp. When it is stale, Relist lists again and keeps the current row
 * by its number, or by its position when the number is unknown. Listeners hear every change
 * through Notify.
 */
#include "app/listing_query.h"

#include <algorithm>

#include "app/texts.h"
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

// Notifies only when the query was open, so closing a closed query stays silent.
void ListingQuery::Close() {
  const bool was_active = active_;
  active_ = false;
  eof_ = true;
  listing_ = {};
  current_ = -1;
  currentNumber_.reset();
  ForgetDecoded();
  if (was_active) Notify(Change::Closed);
}

void ListingQuery::Open() {
  // Both checks run before Close, so a bad statement leaves the previous result open.
  if (!statement_) throw winui::Error(L"The query has no statement");
  if (!statement_->ListsRows()) throw winui::Error(L"The statement lists no rows: " + ToWindowText(statement_->text));
  Close();
  listing_ = store::listPlaces(connection_.store(), *statement_);
  active_ = true;
  current_ = listing_.places.empty() ? -1 : 0;
  eof_ = listing_.places.empty();
  Notify(Change::Opened);
}

void ListingQuery::Execute() {
  if (!statement_) throw winui::Error(L"The query has no statement");
  Close();  // the result only; the statement stays
  store::execute(connection_.store(), *statement_);
}

void ListingQuery::MoveBy(int rows) {
  if (!active_ || listing_.places.empty()) return;
  // Revalidate may relist to an empty result, hence the second check.
  Revalidate();
  if (listing_.places.empty()) return;
  const int last = RecordCount() - 1;
  // Computed in long long so that current_ + rows cannot overflow. With 10 rows, current 8 and
  // MoveBy(5), the target is 13, current becomes 9 and Eof is true.
  const long long target = static_cast<long long>(current_) + rows;
  current_ = static_cast<int>(std::clamp<long long>(target, 0, last));
  currentNumber_.reset();
  // The number is known only if the new row lies in the decoded block; otherwise Relist keeps the
  // row by position.
  NoteCurrentNumber();
  // Moving forward past the last row is the end of the data.
  eof_ = target > last;
  Notify(Change::Moved);
}

void ListingQuery::MoveTo(int row) {
  // Choosing the row that is already current is ignored, and no Moved is sent.
  if (!active_ || row < 0 || row >= RecordCount() || row == current_) return;
  current_ = row;
  currentNumber_.reset();
  NoteCurrentNumber();
  eof_ = false;
  Notify(Change::Moved);
}

void ListingQuery::Delete() {
  if (!active_) throw winui::Error(L"Cannot perform this operation on a closed dataset");
  if (listing_.places.empty()) throw winui::Error(L"Cannot perform this operation on an empty dataset");
  Revalidate();
  if (current_ < 0) throw winui::Error(L"Cannot perform this operation on an empty dataset");
  const store::ListedNote& row = CurrentRowAt(current_);
  // Field 0 is the 编号; without it there is no number to remove.
  if (row.unreadable.test(0)) throw winui::Error(L"The current row cannot be read");
  store::NoteStore& notes = connection_.store();
  notes.remove(row.note.number);
  // Places may move with a write; listing the same statement again gives the
  // rows of the result less the deleted one, in the same order.
  const int kept = current_;
  ForgetDecoded();
  listing_ = store::listPlaces(notes, *statement_);
  // The same index, clamped: deleting row 4 of 5 leaves 4 rows, and row 3 becomes current.
  current_ = listing_.places.empty() ? -1 : std::min(kept, RecordCount() - 1);
  currentNumber_.reset();
  eof_ = listing_.places.empty();
  Notify(Change::RowDeleted);
}

void ListingQuery::Revalidate() {
  if (!active_) return;
  // Passes no places, so this call only checks the stamp; an empty result means the table changed.
  if (!connection_.store().readListed({}, listing_.stamp)) {
    Relist();
    return;
  }
  // The block is dropped even when the stamp is fresh, so the next reads fetch the rows as the
  // file holds them now.
  ForgetDecoded();
}

void ListingQuery::NoteCurrentNumber() const {
  // When decodedFirst_ is -1 or the row lies outside the block, the last known number is left as
  // it was.
  if (current_ < decodedFirst_ || decodedFirst_ < 0 || current_ >= decodedFirst_ + static_cast<int>(decoded_.size()))
    return;
  const store::ListedNote& row = decoded_[static_cast<std::size_t>(current_ - decodedFirst_)];
  currentNumber_ = row.unreadable.test(0) ? std::nullopt : std::optional<int64_t>(row.note.number);
}

void ListingQuery::Relist() {

  const std::optional<int64_t> number = currentNumber_;
  const int kept = current_;
  ForgetDecoded();
  store::NoteStore& notes = connection_.store();
  listing_ = store::listPlaces(notes, *statement_);
  std::optional<std::size_t> found;
  if (number && kept >= 0) found = notes.positionOf(listing_, *number, static_cast<std::size_t>(kept));
  if (listing_.places.empty()) {
    current_ = -1;
  } else {
    // When the number is not found, the old position is clamped: kept 7 in a new 5-row listing
    // becomes 4.
    current_ = found ? static_cast<int>(*found) : std::clamp(kept, 0, RecordCount() - 1);
  }
  eof_ = listing_.places.empty();
  currentNumber_.reset();
  Notify(Change::Relisted);
  if (onRelisted_) onRelisted_();
}

std::u16string ListingQuery::FieldName(int field) {
  if (field < 0 || field >= kFieldCount) throw winui::Error(L"The listing has no field " + std::to_wstring(field));
  return store::listedFieldNames()[static_cast<std::size_t>(field)];
}

void ListingQuery::ForgetDecoded() const {
  decodedFirst_ = -1;
  decoded_.clear();
}

const store::ListedNote* ListingQuery::RowAt(int row) const {
  if (row < 0 || row >= RecordCount()) throw winui::Error(L"The listing has no row " + std::to_wstring(row));
  if (decodedFirst_ < 0 || row < decodedFirst_ || row >= decodedFirst_ + static_cast<int>(decoded_.size())) {
    // Rounds down to a block boundary: row 130 reads from 128, and with 150 rows reads 22 of them.
    const int first = row / kDecodedBlock * kDecodedBlock;
    const int count = std::min(kDecodedBlock, RecordCount() - first);
    std::optional<std::vector<store::ListedNote>> read = connection_.store().readListed(
        std::span(listing_.places).subspan(static_cast<std::size_t>(first), static_cast<std::size_t>(count)),
        listing_.stamp);
    // A stale stamp leaves the cache untouched and returns null, so the caller chooses between
    // relisting and repainting.
    if (!read) return nullptr;
    decoded_ = std::move(*read);
    decodedFirst_ = first;
    NoteCurrentNumber();
  }
  return &decoded_[static_cast<std::size_t>(row - decodedFirst_)];
}

const store::ListedNote& ListingQuery::CurrentRowAt(int row) {
  if (const store::ListedNote* note = RowAt(row)) return *note;
  // After relisting, the requested index may hold a different note, so the current row is read
  // instead.
  Relist();
  if (current_ < 0) throw winui::Error(L"The listing has no rows");
  if (const store::ListedNote* note = RowAt(current_)) return *note;
  throw winui::Error(L"The notes changed again while they were being listed");
}

std::u16string ListingQuery::TextOf(const store::ListedNote& row, int field) {
  if (row.unreadable.test(static_cast<std::size_t>(field))) return ToStoreText(texts::kUnreadableField);
  switch (field) {
    case 0: {
      const std::string digits = std::to_string(row.note.number);
      return std::u16string(digits.begin(), digits.end());
    }
    case 1: return row.note.category;
    case 2: return row.note.title;
    // FieldName has already limited field to 0..3, so only the remark reaches default.
    default: return row.note.remark;
  }
}

std::u16string ListingQuery::FieldText(int row, int field, bool may_relist) {
  FieldName(field);  // checks the position
  if (!active_ || row < 0 || row >= RecordCount()) return {};
  const store::ListedNote* note = RowAt(row);
  if (!note && may_relist) {
    Relist();
    // The relisting may have closed the query or shortened the listing.
    if (!active_ || row >= RecordCount()) return {};
    note = RowAt(row);
  }
  if (!note) {
    // The listener hears Stale before the throw, so a repaint is already queued.
    Notify(Change::Stale);
    throw winui::Error(L"The listing is being brought up to date");
  }
  return TextOf(*note, field);
}

std::u16string ListingQuery::FieldAsText(int field) {
  FieldName(field);
  if (!active_ || current_ < 0) return {};
  Revalidate();  // the note as the file holds it now
  if (current_ < 0) return {};
  return TextOf(CurrentRowAt(current_), field);
}

}  // namespace app
