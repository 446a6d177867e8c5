#include "store/note_store.h"

#include <algorithm>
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

bool placeBefore(const NotePlace& a, const NotePlace& b) {
  return a.page != b.page ? a.page < b.page : a.slot < b.slot;
}

size_t requireColumn(const jet::TableDef& table, const char* name) {
  auto position = table.columnPosition(name);
  if (!position)
    throw NoteStoreError(std::string("table \"") + kTable + "\" has no column \"" + name + "\"");
  return *position;
}

}  // namespace

NoteStore NoteStore::open(const std::string& path, const std::string& password, const jet::NoticeSink& onNotice,
                          jet::Vfs& vfs) {
  jet::Database::Options options;
  options.access = jet::Access::ReadWrite;
  options.onNotice = onNotice;
  return NoteStore(jet::Database::open(path, password, vfs, options));
}

void NoteStore::create(const std::string& path, const std::string& password, const jet::NoticeSink& onNotice) {
  jet::Database::create(path, password, schema::notesTable(), jet::Vfs::platform(), onNotice);
}

NoteStore::NoteStore(jet::Database database) : database_(std::move(database)) {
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
  std::optional<jet::LikePattern> pattern;
  if (matchColumn) {
    std::u16string wrapped = u"%";
    wrapped.append(text);
    wrapped += u'%';
    pattern.emplace(wrapped);
  }
  reading.scan(*table_, [&](const jet::RowView& row) {
    // Only the matched column is decoded for rows that do not match.
    if (pattern && !row.textMatches(*matchColumn, *pattern)) return true;
    visit(row);
    return true;
  });
}

NoteRow NoteStore::noteFrom(const jet::RowView& row) const {
  NoteRow note;
  jet::Value number = row.value(number_);
  if (const auto* whole = std::get_if<int64_t>(&number)) {
    note.number = *whole;
  } else {
    throw NoteStoreError(std::string("a row of table \"") + kTable + "\" (page " +
                         std::to_string(row.location().page) + ", slot " + std::to_string(row.location().slot) +
                         ") has no whole-number " + kNumber);
  }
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

std::vector<NotePlace> NoteStore::places(std::optional<size_t> matchColumn,
                                         std::u16string_view text) const {
  jet::ReadTransaction reading = database_.read();
  std::vector<NotePlace> found;
  if (matchColumn) {
    scanMatching(reading, matchColumn, text, [&](const jet::RowView& row) { found.push_back(row.location()); });
    return found;
  }
  jet::Bytes stamp = reading.rowPlacesStamp(kTable);
  if (listing_ && listing_->stamp == stamp) return listing_->places;
  listing_.reset();
  found.reserve(table_->rowCount);
  scanMatching(reading, matchColumn, text, [&](const jet::RowView& row) { found.push_back(row.location()); });
  listing_ = KeptListing{std::move(stamp), {}, std::is_sorted(found.begin(), found.end(), placeBefore)};
  // Room for the adds to come: a full vector would be copied whole by the
  // next one (800 KB at 100,000 notes).
  listing_->places.reserve(found.size() + kListingHeadroom);
  listing_->places = found;
  return found;
}

bool NoteStore::listingCurrent(const jet::ReadTransaction& writing) const {
  return listing_ && listing_->ordered && writing.rowPlacesStamp(kTable) == listing_->stamp;
}

void NoteStore::commitKeepingListing(jet::WriteTransaction& writing, bool wasCurrent,
                                     const std::function<void(std::vector<NotePlace>&)>& edit) {
  if (!wasCurrent) {
    listing_.reset();
    writing.commit();
    return;
  }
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

std::vector<NoteRow> NoteStore::read(std::span<const NotePlace> places) const {
  jet::ReadTransaction reading = database_.read();
  std::vector<NoteRow> notes;
  notes.reserve(places.size());
  for (NotePlace place : places)
    reading.readRow(*table_, place, [&](const jet::RowView& row) { notes.push_back(noteFrom(row)); });
  return notes;
}

std::vector<NotePlace> NoteStore::placesAll() const { return places(std::nullopt, {}); }

std::vector<NotePlace> NoteStore::placesSearch(SearchColumn column, std::u16string_view keyword) const {
  return places(column == SearchColumn::Title ? title_ : remark_, keyword);
}

std::vector<NotePlace> NoteStore::placesByCategory(std::u16string_view category) const {
  return places(category_, category);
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
    places.insert(std::lower_bound(places.begin(), places.end(), place, placeBefore), place);
  });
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
  if (!place) return false;
  writing.removeRow(kTable, *place);
  commitKeepingListing(writing, wasCurrent, [&](std::vector<NotePlace>& places) {
    auto at = std::lower_bound(places.begin(), places.end(), *place, placeBefore);
    if (at == places.end() || *at != *place) throw std::logic_error("the removed row was not in the kept listing");
    places.erase(at);
  });
  return true;
}

void NoteStore::removeAll() {
  listing_.reset();
  database_.removeAll(kTable);
}

bool NoteStore::update(int64_t number, const NoteChanges& changes) {
  jet::Database::Fields fields;
  if (changes.category) fields[kCategory] = *changes.category;
  if (changes.title) fields[kTitle] = *changes.title;
  if (changes.remark) fields[kRemark] = *changes.remark;
  jet::WriteTransaction writing = database_.write();
  const bool wasCurrent = listingCurrent(writing);
  if (!writing.update(kTable, number, fields)) return false;
  // A row keeps its place when it changes, even when it no longer fits its page.
  commitKeepingListing(writing, wasCurrent, [](std::vector<NotePlace>&) {});
  return true;
}

size_t NoteStore::addAll(const std::vector<NoteFields>& notes) {
  const jet::TableDef& def = *table_;
  auto checked = [&](size_t note, size_t column, const std::u16string& text) -> const std::u16string& {
    const jet::Column& col = def.columns[column];
    if (col.type() == jet::ColumnType::Text && text.size() * 2 > col.size)
      throw NoteStoreError("record " + std::to_string(note) + ": " + col.name + " holds at most " +
                           std::to_string(col.size / 2) + " characters; nothing was imported");
    return text;
  };
  std::vector<std::vector<jet::Value>> rows;
  rows.reserve(notes.size());
  for (size_t i = 0; i < notes.size(); ++i) {
    std::vector<jet::Value>& row = rows.emplace_back(def.columns.size());
    row[category_] = checked(i + 1, category_, notes[i].category);
    row[title_] = checked(i + 1, title_, notes[i].title);
    row[remark_] = checked(i + 1, remark_, notes[i].remark);
  }
  listing_.reset();
  database_.insertAll(kTable, rows);
  return rows.size();
}

std::string NoteStore::exportCsv() const {
  jet::ReadTransaction reading = database_.read();
  std::string csv = formatCsvRecord(notesCsvHeader());
  NoteFields note;
  reading.scan(*table_, [&](const jet::RowView& row) {
    row.textInto(category_, note.category);  // NULL leaves the text empty
    row.textInto(title_, note.title);
    row.textInto(remark_, note.remark);
    csv += formatCsvRecord(notesCsvRecord(note));
    return true;
  });
  return csv;
}

std::vector<jet::Notice> NoteStore::takeNotices() { return database_.takeNotices(); }

std::vector<NoteRow> NoteStore::listAll() const { return list(std::nullopt, {}); }

std::vector<NoteRow> NoteStore::search(SearchColumn column, std::u16string_view keyword) const {
  return list(column == SearchColumn::Title ? title_ : remark_, keyword);
}

std::vector<NoteRow> NoteStore::filterByCategory(std::u16string_view category) const {
  return list(category_, category);
}

}  // namespace store
