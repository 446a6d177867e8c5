/*
 * Reads and writes the notes table through the engine: whole-row lists, place-based listings that
 * the window reads in pieces, single-note edits, bulk import and CSV export. The constructor
 * resolves the table and its four column positions once. Each read runs in a read transaction and
 * each edit in a write transaction. listing() keeps the last full listing that had no unreadable
 * row, with the table's row-places stamp, and add, remove and update edit it in step with their
 * commit, so the next full listing needs no scan. damage_ remembers which rows failed a check
 * under a stamp; bulk writes and removeAll drop the kept listing.
 */
#include "store/note_store.h"

#include <algorithm>
#include <array>
#include <sstream>
#include <variant>

#include "engine/like.h"
#include "store/notes_csv.h"
#include "store/notes_schema.h"

namespace store {
namespace {

using schema::kCategory;
using schema::kNumber;
using schema::kRemark;
using schema::kTable;
using schema::kTitle;

// Orders places by page, then slot. The kept listing, damage_ and every binary search below depend
// on this order.
bool placeBefore(const NotePlace& a, const NotePlace& b) {
  return a.page != b.page ? a.page < b.page : a.slot < b.slot;
}

// Resolves a column's index once, so later reads go by position. A missing column makes the store
// fail to open.
size_t requireColumn(const jet::TableDef& table, const char* name) {
  auto position = table.columnPosition(name);
  if (!position)
    throw NoteStoreError(std::string("table \"") + kTable + "\" has no column \"" + name + "\"");
  return *position;
}

// The pattern "%text%" when a column is to be matched.
std::optional<jet::LikePattern> containing(std::optional<size_t> matchColumn, std::u16string_view text) {
  // No column means the full list: no pattern is built and every row passes.
  if (!matchColumn) return std::nullopt;
  std::u16string wrapped = u"%";
  wrapped.append(text);
  // For example, the text "bank" becomes "%bank%", so the match is containment anywhere in the
  // column.
  wrapped += u'%';
  return jet::LikePattern(wrapped);
}

}  // namespace

NoteStore NoteStore::open(const std::string& path, const std::string& password, const jet::NoticeSink& onNotice,
                          jet::Vfs& vfs) {
  jet::Database::Options options;
  options.access = jet::Access::ReadWrite;
  options.onNotice = onNotice;
  // Opened read-write, with onNotice handed to the engine so its notices reach the caller.
  return NoteStore(jet::Database::open(path, password, vfs, options));
}

NoteStore NoteStore::openToRead(const std::string& path, const std::string& password,
                                const jet::NoticeSink& onNotice) {
  jet::Database::Options options;
  options.onNotice = onNotice;
  // Unlike open(), this leaves access at its default, sets readCutFile and always uses the
  // platform's files.
  options.readCutFile = true;
  return NoteStore(jet::Database::open(path, password, jet::Vfs::platform(), options));
}

void NoteStore::create(const std::string& path, const std::string& password, const jet::NoticeSink& onNotice) {
  jet::Database::create(path, password, schema::notesTable(), jet::Vfs::platform(), onNotice);
}

NoteStore::NoteStore(jet::Database database) : database_(std::move(database)) {
  // A database lacking the table or any of its four columns is refused here. Every later method
  // can then use table_ and the column indexes without checking.
  if (!database_.hasTable(kTable))
    throw NoteStoreError(std::string("the database has no table \"") + kTable + "\"");
  table_ = &database_.table(kTable);
  number_ = requireColumn(*table_, kNumber);
  category_ = requireColumn(*table_, kCategory);
  title_ = requireColumn(*table_, kTitle);
  remark_ = requireColumn(*table_, kRemark);
}

void NoteStore::scanMatching(const jet::ReadTransaction& reading, std::optional<size_t> matchColumn,
                             std::u16string_view text,
                             const std::function<void(const jet::RowView&)>& visit) const {
  const std::optional<jet::LikePattern> pattern = containing(matchColumn, text);
  reading.scan(*table_, [&](const jet::RowView& row) {
    // Only the matched column is decoded for rows that do not match.
    if (pattern && !row.textMatches(*matchColumn, *pattern)) return true;
    visit(row);
    return true;
  });
}

int64_t NoteStore::numberOf(const jet::RowView& row) const {
  jet::Value number = row.value(number_);
  // A number that is not a whole number, such as NULL, throws with the row's page and slot, so the
  // caller can name the row.
  if (const auto* whole = std::get_if<int64_t>(&number)) return *whole;
  throw NoteStoreError(std::string("a row of table \"") + kTable + "\" (page " +
                       std::to_string(row.location().page) + ", slot " + std::to_string(row.location().slot) +
                       ") has no whole-number " + kNumber);
}

NoteRow NoteStore::noteFrom(const jet::RowView& row) const {
  NoteRow note;
  note.number = numberOf(row);
  row.textInto(category_, note.category);  // NULL leaves the text empty
  row.textInto(title_, note.title);
  row.textInto(remark_, note.remark);
  return note;
}

std::vector<NoteRow> NoteStore::list(std::optional<size_t> matchColumn,
                                     std::u16string_view text) const {
  jet::ReadTransaction reading = database_.read();  // the table's row count is current from here
  std::vector<NoteRow> rows;
  // The full list takes every row: one allocation instead of ~17 regrowths,
  // each of which moved every row read so far.
  if (!matchColumn) rows.reserve(table_->rowCount);
  scanMatching(reading, matchColumn, text, [&](const jet::RowView& row) { rows.push_back(noteFrom(row)); });
  return rows;
}

NoteListing NoteStore::listing(std::optional<size_t> matchColumn, std::u16string_view text) const {
  jet::ReadTransaction reading = database_.read();
  NoteListing found;
  // The stamp is taken inside this read transaction. Equal stamps are treated as meaning the kept
  // places still match the rows.
  found.stamp = reading.rowPlacesStamp(kTable);
  // A full listing under an unchanged stamp is answered from the kept copy without a scan.
  // Searches always scan.
  if (!matchColumn && listing_ && listing_->stamp == found.stamp) {
    found.places = listing_->places;
    return found;
  }
  // The rows whose values a check under this stamp found unreadable, when
  // one was made: a kept listing had none, a damaged full listing kept its
  // own. Otherwise every listed row's values are followed to their end.
  const std::vector<NotePlace>* knownUnreadable = nullptr;
  static const std::vector<NotePlace> none;
  // A kept listing under this stamp had no unreadable row, and a Damage under it lists the rows
  // that failed. Either one lets the scan skip following each remark.
  if (listing_ && listing_->stamp == found.stamp) knownUnreadable = &none;
  if (damage_ && damage_->stamp == found.stamp) knownUnreadable = &damage_->places;
  std::vector<NotePlace> failedChecks;
  // A full scan replaces the kept listing, so it is dropped first; a scan that throws then leaves
  // no stale copy.
  if (!matchColumn) {
    listing_.reset();
    found.places.reserve(table_->rowCount);
  }
  const std::optional<jet::LikePattern> pattern = containing(matchColumn, text);
  // A remark search reads each remark whole anyway when it does not match:
  // reading the matching ones whole too makes the match their check.
  const bool matchChecksRemark = !knownUnreadable && matchColumn == remark_;
  const jet::LongValueReading matchReading =
      matchChecksRemark ? jet::LongValueReading::Whole : jet::LongValueReading::UntilDecided;
  // Marks a row that could not be decoded. It keeps its position in the list, with kUnreadSlot
  // standing in for the slot.
  auto unreadNote = [&](uint32_t page) {
    found.places.push_back({page, NoteListing::kUnreadSlot});
    ++found.unreadable;
  };
  uint64_t rowsMet = 0;
  std::optional<size_t> lostPageAt;  // where the rows of the first damaged page would have been
  reading.scanReadable(
      *table_,
      [&](const jet::RowView& row) {
        // Every row met, readable or not, is counted so the total can be compared with the table's
        // row count afterwards.
        ++rowsMet;
        try {
          // Only the matched column is decoded for rows that do not match.
          if (pattern && !row.textMatches(*matchColumn, *pattern, matchReading)) return true;
        } catch (const jet::FormatError&) {
          found.places.push_back(row.location());  // it may match: listed, marked when read
          ++found.unreadable;
          return true;
        }
        // With known results, the check is a binary search of the sorted set instead of reading
        // the remark.
        if (knownUnreadable) {
          if (std::binary_search(knownUnreadable->begin(), knownUnreadable->end(), row.location(), placeBefore))
            ++found.unreadable;
        } else if (!matchChecksRemark) {
          try {
            // The row's framing, checked as it was read, covers the values
            // inside it; the remark may live on long-value pages.
            row.checkValue(remark_);
          } catch (const jet::FormatError&) {
            ++found.unreadable;
            // Recorded so a later full listing under this stamp can skip the checks.
            failedChecks.push_back(row.location());
          }
        }
        found.places.push_back(row.location());
        return true;
      },
      [&](const jet::UnreadPlace& unread) {
        // A row that failed on its own counts as one note at its page. A whole lost page is
        // counted afterwards from the row count, and only the position of the first one is kept.
        if (!unread.wholePage) {
          ++rowsMet;
          unreadNote(unread.where.page);
        } else if (!lostPageAt) {
          lostPageAt = found.places.size();
        }
      });
  // The rows of damaged pages are known only by the table's row count.
  if (table_->rowCount > rowsMet) {
    const size_t lost = static_cast<size_t>(table_->rowCount - rowsMet);
    const size_t at = lostPageAt.value_or(found.places.size());
    found.places.insert(found.places.begin() + static_cast<std::ptrdiff_t>(at), lost,
                        NotePlace{0, NoteListing::kUnreadSlot});
    found.unreadable += lost;
  }
  // Only a full scan that actually ran the checks rewrites damage_. A search, or a scan that
  // reused known results, leaves it alone.
  if (!matchColumn && !knownUnreadable) {
    damage_.reset();
    if (!failedChecks.empty()) {
      std::sort(failedChecks.begin(), failedChecks.end(), placeBefore);
      damage_ = Damage{found.stamp, std::move(failedChecks)};
    }
  }
  // Only a listing with no unreadable row is kept. ordered records whether the places came out
  // sorted, which listingCurrent requires before any edit uses a binary search.
  if (!matchColumn && found.unreadable == 0) {
    listing_ = KeptListing{found.stamp, {}, std::is_sorted(found.places.begin(), found.places.end(), placeBefore)};
    // Room for the adds to come: a full vector would be copied whole by the
    // next one (800 KB at 100,000 notes).
    listing_->places.reserve(found.places.size() + kListingHeadroom);
    listing_->places = found.places;
  }
  return found;
}

bool NoteStore::listingCurrent(const jet::ReadTransaction& writing) const {
  // Edits patch the kept listing only when it is ordered and its stamp equals the file's as the
  // write begins. Otherwise commitKeepingListing drops it.
  return listing_ && listing_->ordered && writing.rowPlacesStamp(kTable) == listing_->stamp;
}

void NoteStore::commitKeepingListing(jet::WriteTransaction& writing, bool wasCurrent,
                                     const std::function<void(std::vector<NotePlace>&)>& edit) {
  // A listing that is already out of date cannot be patched into the right one, so it is dropped
  // before the commit.
  if (!wasCurrent) {
    listing_.reset();
    writing.commit();
    return;
  }
  // Read after the change but before commit, so the stamp describes the rows as they will be
  // committed.
  jet::Bytes after = writing.rowPlacesStamp(kTable);
  writing.commit();  // throws with the file as it was: the listing and its stamp still hold
  try {
    edit(listing_->places);
    listing_->stamp = std::move(after);
  } catch (...) {
    listing_.reset();
    throw;
  }
}

NoteRow NoteStore::read(NotePlace place) const {
  NoteRow note;
  database_.readRow(*table_, place, [&](const jet::RowView& row) { note = noteFrom(row); });
  return note;
}

// All places are read under one read transaction, so every note comes from the same state of the
// file.
std::vector<NoteRow> NoteStore::read(std::span<const NotePlace> places) const {
  jet::ReadTransaction reading = database_.read();
  std::vector<NoteRow> notes;
  notes.reserve(places.size());
  for (NotePlace place : places)
    reading.readRow(*table_, place, [&](const jet::RowView& row) { notes.push_back(noteFrom(row)); });
  return notes;
}

std::optional<size_t> NoteStore::positionOf(const NoteListing& listing, int64_t number, size_t near) const {
  jet::ReadTransaction reading = database_.read();
  // A listing made under another stamp may point at other rows, so no position is offered.
  if (reading.rowPlacesStamp(kTable) != listing.stamp) return std::nullopt;
  const size_t count = listing.places.size();
  // A place holds the note only when its row reads and its number equals number. Lost entries and
  // rows that throw count as not holding it.
  auto holds = [&](size_t at) {
    const NotePlace place = listing.places[at];
    if (place.slot == NoteListing::kUnreadSlot) return false;
    bool found = false;
    try {
      reading.readRow(*table_, place, [&](const jet::RowView& row) { found = numberOf(row) == number; });
    } catch (const jet::FormatError&) {
    } catch (const NoteStoreError&) {
      // an unreadable row is no note to go back to
    }
    return found;
  };
  // Searches outward from near, trying near+d before near−d, so the closest match wins and a tie
  // goes to the later one. Example: near 5, count 10 tries 5, 6, 4, 7, 3, and so on up to 9 and 0.
  for (size_t distance = 0, reach = std::max(near, count); distance <= reach; ++distance) {
    if (near + distance < count && holds(near + distance)) return near + distance;
    if (distance > 0 && distance <= near && near - distance < count && holds(near - distance)) return near - distance;
  }
  return std::nullopt;
}

std::vector<NotePlace> NoteStore::placesAll() const { return listingAll().places; }

std::vector<NotePlace> NoteStore::placesSearch(SearchColumn column, std::u16string_view keyword) const {
  return listingSearch(column, keyword).places;
}

std::vector<NotePlace> NoteStore::placesByCategory(std::u16string_view category) const {
  return listingByCategory(category).places;
}

NoteListing NoteStore::listingAll() const { return listing(std::nullopt, {}); }

NoteListing NoteStore::listingSearch(SearchColumn column, std::u16string_view keyword) const {
  // Any column other than Title searches the remark.
  return listing(column == SearchColumn::Title ? title_ : remark_, keyword);
}

NoteListing NoteStore::listingByCategory(std::u16string_view category) const { return listing(category_, category); }

ListedNote NoteStore::listedNoteFrom(const jet::RowView& row) const {
  ListedNote listed;
  try {
    // Bit 0 of unreadable is the number, and bits 1 to 3 are category, title and remark.
    // requireReadable names the fields in this same order.
    listed.note.number = numberOf(row);
  } catch (const jet::FormatError&) {
    listed.unreadable.set(0);
  } catch (const NoteStoreError&) {
    listed.unreadable.set(0);
  }
  const size_t textColumns[] = {category_, title_, remark_};
  std::u16string* texts[] = {&listed.note.category, &listed.note.title, &listed.note.remark};
  for (size_t field = 0; field < 3; ++field) {
    try {
      row.textInto(textColumns[field], *texts[field]);  // NULL leaves the text empty
    } catch (const jet::FormatError&) {
      // A field that fails is cleared, so no partly decoded text is shown.
      texts[field]->clear();
      listed.unreadable.set(field + 1);
    }
  }
  return listed;
}

std::optional<std::vector<ListedNote>> NoteStore::readListed(std::span<const NotePlace> places,
                                                             const jet::Bytes& stamp) const {
  jet::ReadTransaction reading = database_.read();
  // Places taken under another stamp may point at other rows, so nothing is read.
  if (reading.rowPlacesStamp(kTable) != stamp) return std::nullopt;
  std::vector<ListedNote> notes;
  notes.reserve(places.size());
  for (NotePlace place : places) {
    ListedNote& listed = notes.emplace_back();
    if (place.slot == NoteListing::kUnreadSlot) {
      // A lost entry has no row, so every field is marked unreadable.
      listed.unreadable.set();
      continue;
    }
    try {
      reading.readRow(*table_, place, [&](const jet::RowView& row) { listed = listedNoteFrom(row); });
    } catch (const jet::FormatError&) {
      // The row as a whole failed, so any values already decoded are discarded and every field is
      // marked.
      listed = ListedNote{};
      listed.unreadable.set();
    }
  }
  return notes;
}

namespace {

jet::Database::Fields fieldsOf(const NoteFields& fields) {
  return {{kCategory, fields.category}, {kTitle, fields.title}, {kRemark, fields.remark}};
}

}  // namespace

int64_t NoteStore::add(const NoteFields& fields) {
  jet::WriteTransaction writing = database_.write();
  const bool wasCurrent = listingCurrent(writing);
  std::vector<jet::Value> row = jet::WriteTransaction::rowFromFields(*table_, fieldsOf(fields));
  const NotePlace place = writing.insertRow(kTable, row);
  commitKeepingListing(writing, wasCurrent, [&](std::vector<NotePlace>& places) {
    // The new place goes in at its sorted position, keeping the kept listing ordered for later
    // binary searches.
    places.insert(std::lower_bound(places.begin(), places.end(), place, placeBefore), place);
  });
  // The number is read back from row after the insert; when it holds no whole number, 0 is
  // returned.
  const auto* number = std::get_if<int64_t>(&row[number_]);
  return number ? *number : 0;
}

bool NoteStore::modify(int64_t number, const NoteFields& fields) {
  return update(number, {fields.category, fields.title, fields.remark});
}

bool NoteStore::remove(int64_t number) {
  jet::WriteTransaction writing = database_.write();
  const bool wasCurrent = listingCurrent(writing);
  const std::optional<NotePlace> place = writing.find(kTable, number_, static_cast<int32_t>(number));
  // When no row has that number, the method returns before any change and without a commit.
  if (!place) return false;
  writing.removeRow(kTable, *place);
  commitKeepingListing(writing, wasCurrent, [&](std::vector<NotePlace>& places) {
    auto at = std::lower_bound(places.begin(), places.end(), *place, placeBefore);
    // A current listing must hold the removed place. If it does not, the throw makes
    // commitKeepingListing drop the listing after the commit has succeeded.
    if (at == places.end() || *at != *place) throw std::logic_error("the removed row was not in the kept listing");
    places.erase(at);
  });
  return true;
}

void NoteStore::removeAll() {
  // Clearing the table changes every place, so the kept listing is dropped first.
  listing_.reset();
  database_.removeAll(kTable);
}

// Reads the row the way a listing does, and refuses the edit if any field fails. The message names
// each failed column in the order number, category, title, remark.
void NoteStore::requireReadable(const jet::ReadTransaction& reading, NotePlace place, int64_t number) const {
  ListedNote listed;
  try {
    reading.readRow(*table_, place, [&](const jet::RowView& row) { listed = listedNoteFrom(row); });
  } catch (const jet::FormatError&) {
    listed.unreadable.set();
  }
  if (listed.unreadable.none()) return;
  const char* const fields[] = {kNumber, kCategory, kTitle, kRemark};
  std::string unreadable;
  for (size_t field = 0; field < listed.unreadable.size(); ++field)
    if (listed.unreadable.test(field)) unreadable += (unreadable.empty() ? "" : ", ") + std::string(fields[field]);
  throw UnreadableNoteError("note " + std::to_string(number) + " cannot be read whole (" + unreadable +
                            "); it was not changed: compact the database to repair it first");
}

bool NoteStore::update(int64_t number, const NoteChanges& changes) {
  jet::Database::Fields fields;
  if (changes.category) fields[kCategory] = *changes.category;
  if (changes.title) fields[kTitle] = *changes.title;
  if (changes.remark) fields[kRemark] = *changes.remark;
  jet::WriteTransaction writing = database_.write();
  const bool wasCurrent = listingCurrent(writing);
  const std::optional<NotePlace> place = writing.find(kTable, number_, static_cast<int32_t>(number));
  if (!place) return false;
  // A row with unreadable fields is refused before anything is written, so nothing changes.
  requireReadable(writing, *place, number);
  // The update goes by number, and it can still find no row; then nothing is committed and false
  // is returned.
  if (!writing.update(kTable, number, fields)) return false;
  // A row keeps its place when it changes, even when it no longer fits its page.
  commitKeepingListing(writing, wasCurrent, [](std::vector<NotePlace>&) {});
  return true;
}

size_t NoteStore::addAll(const std::vector<NoteFields>& notes) {
  size_t next = 0;
  return addAll([&](NoteFields& note) {
    // Returns false after the last note, which ends the import.
    if (next == notes.size()) return false;
    note = notes[next++];
    return true;
  });
}

size_t NoteStore::addAll(const std::function<bool(NoteFields&)>& next) {
  const jet::TableDef& def = *table_;
  // The row's text Values take the note's strings by swapping, so that
  // neither is allocated afresh for each note.
  auto place = [&](size_t note, size_t column, std::u16string& text, jet::Value& value) {
    const jet::Column& col = def.columns[column];
    // Column size counts bytes, two per UTF-16 unit. A text column of size 100 holds at most 50
    // units, and the 51st throws, naming the record by its 1-based count.
    if (col.type() == jet::ColumnType::Text && text.size() * 2 > col.size)
      throw NoteStoreError("record " + std::to_string(note) + ": " + col.name + " holds at most " +
                           std::to_string(col.size / 2) + " characters; nothing was imported");
    if (!std::holds_alternative<std::u16string>(value)) value = std::u16string();
    std::get<std::u16string>(value).swap(text);
  };
  NoteFields note;
  std::vector<jet::Value> row(def.columns.size());
  size_t added = 0;
  // A bulk insert adds places the kept listing cannot follow, so it is dropped.
  listing_.reset();
  database_.insertAll(kTable, [&]() -> std::vector<jet::Value>* {
    if (!next(note)) return nullptr;
    ++added;
    for (size_t i = 0; i < row.size(); ++i)
      if (i != category_ && i != title_ && i != remark_) row[i] = jet::Value();  // the auto-number comes afresh
    place(added, category_, note.category, row[category_]);
    place(added, title_, note.title, row[title_]);
    place(added, remark_, note.remark, row[remark_]);
    // The same row vector is returned each time and is overwritten by the next call.
    return &row;
  });
  return added;
}

namespace {

// Every note of the scan `scan` as CSV, written to `out` as the rows are read
// (exportCsv()).
template <typename Scan>
void writeNotesCsv(std::ostream& out, const std::array<size_t, 3>& columns, const Scan& scan) {
  NotesCsvWriter csv(out);
  NoteFields note;
  scan([&](const jet::RowView& row) {
    // note is reused across rows, and each textInto overwrites its field.
    row.textInto(columns[0], note.category);  // NULL leaves the text empty
    row.textInto(columns[1], note.title);
    row.textInto(columns[2], note.remark);
    csv.write(note);
    return true;
  });
  // Called after the scan ends, once every note has been written.
  csv.finish();
}

}  // namespace

void NoteStore::exportCsv(std::ostream& out) const {
  jet::ReadTransaction reading = database_.read();
  writeNotesCsv(out, {category_, title_, remark_},
                [&](const std::function<bool(const jet::RowView&)>& visit) { reading.scan(*table_, visit); });
}

std::string NoteStore::exportCsv() const {
  std::ostringstream csv;
  exportCsv(csv);
  // Moving out of the stream takes its buffer without copying the text.
  return std::move(csv).str();
}

void NoteStore::exportCsv(std::ostream& out, const std::function<void(const jet::UnreadPlace&)>& unread) const {
  jet::ReadTransaction reading = database_.read();
  writeNotesCsv(out, {category_, title_, remark_}, [&](const std::function<bool(const jet::RowView&)>& visit) {
    // A field that throws leaves the note out: scanReadable passes the row
    // over and tells its place.
    reading.scanReadable(*table_, visit, unread);
  });
}

// Hands on the notices the database handle has collected, as the engine gives them.
std::vector<jet::Notice> NoteStore::takeNotices() { return database_.takeNotices(); }

std::vector<NoteRow> NoteStore::listAll() const { return list(std::nullopt, {}); }

std::vector<NoteRow> NoteStore::search(SearchColumn column, std::u16string_view keyword) const {
  return list(column == SearchColumn::Title ? title_ : remark_, keyword);
}

std::vector<NoteRow> NoteStore::filterByCategory(std::u16string_view category) const {
  return list(category_, category);
}

}  // namespace store
