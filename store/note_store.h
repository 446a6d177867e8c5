// The note store: everything about notes, over one handle of the notes
// database (engine/database.h). The window and notabix-db both go through it:
// the table (store/notes_schema.h), the listings, the edits, import and
// export as CSV (store/notes_csv.h). Compaction of the file is
// store/note_maintenance.h's.
//
// Invariants:
//  - open() opens the file once, for reading and writing; the store keeps the
//    handle. Each listing is one read transaction, which sees whatever was
//    committed before it began, by this store or any other program. Each
//    write is one write transaction, holding the file's write lock only
//    while it runs (another writer meanwhile gets jet::IoError Locked). A
//    read-only file opens and lists; every write then throws the
//    jet::IoError that says why (kind ReadOnly).
//  - Every listing returns the four columns 编号, 分类, 标题, 备注 in that
//    order, rows in physical order (as the database returns them, no sort).
//  - A NULL text reads as empty text. In a search or filter a NULL column
//    never matches (Jet's LIKE yields no match for NULL), an empty one is
//    matched like any other text.
//  - Search and filter wrap the typed text in '%' and match with Jet's LIKE:
//    wildcards typed by the user keep their meaning, nothing is escaped. A
//    malformed pattern (an unclosed '[') throws jet::LikePatternError.
//  - The search column is one of two fixed columns, never free text.
//  - Listings come in two forms: whole rows (listAll, search, filter), or
//    row places (placesAll, placesSearch, placesByCategory) whose fields are
//    decoded one row at a time by read(). A place stays valid until the next
//    write to the file that inserts, deletes or compacts; the window's grid
//    asks only for rows it draws, through readListed(), which checks first.
//  - listingAll() and the other NoteListing calls never throw for a damaged
//    file: a note they cannot read (its page, row or any value, long values
//    followed whole) is listed, counted and marked as read.
//  - placesAll() and listingAll() keep what they listed (when every note
//    could be read), with the table's stamp
//    (jet::ReadTransaction::rowPlacesStamp) as it was then. The next
//    placesAll() whose stamp is the same returns it without a scan. The
//    store's own add, modify and remove keep it too when the stamp as their
//    write began was that one: an add puts the new place where a scan would
//    find it, a modify keeps it (a row keeps its place), a remove drops it,
//    and the listing takes the stamp as the write left it. Anything else
//    (another handle or program wrote, a compaction, removeAll, addAll)
//    leaves a stamp it does not hold, and the next placesAll() scans again.
//    So placesAll() always gives what a scan of the file would.
//  - add / modify / update / remove / removeAll / addAll are each one
//    transaction: done and durable when they return, the file unchanged when
//    they throw. Texts are values, never statement text: quotes, '%' and the
//    like are stored as is.
//  - Opening checks that table `data` and its four columns exist; otherwise
//    NoteStoreError names what is missing. Engine errors (wrong password,
//    damaged file, I/O) pass through unchanged.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/database.h"
#include "store/note.h"

namespace store {

class NoteStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A note that cannot be read whole (a field, its row or its page does not
// read) was not changed: modify() and update() never write one, since what
// stands in for an unreadable field (the window's marker) would become its
// data. Repairing the file (compaction) comes first.
class UnreadableNoteError : public NoteStoreError {
 public:
  using NoteStoreError::NoteStoreError;
};

enum class SearchColumn { Title, Remark };

// Where a listed row lives in the file.
using NotePlace = jet::RowLocation;

// A listing as row places, with the table's stamp as they were taken
// (jet::ReadTransaction::rowPlacesStamp) and how many of its notes could not
// be read. Those notes are listed all the same: a note whose row decodes but
// one of whose values does not keeps its place; one on a damaged page or in a
// row that does not decode has a place whose slot is kUnreadSlot.
struct NoteListing {
  static constexpr uint16_t kUnreadSlot = 0xFFFF;  // no Jet page has that many rows
  std::vector<NotePlace> places;
  jet::Bytes stamp;
  size_t unreadable = 0;
};

// A listed note as read at its place: the fields that could not be read are
// empty and set in `unreadable`, by their position in the listing (编号,
// 分类, 标题, 备注).
struct ListedNote {
  NoteRow note;
  std::bitset<4> unreadable;
  bool operator==(const ListedNote&) const = default;
};

class NoteStore {
 public:
  // Opens the notes database. Throws jet::WrongPasswordError,
  // jet::FormatError, jet::IoError, ... or NoteStoreError. `onNotice` hears
  // the handle's notices as they arise (jet::Database), what was done about a
  // journal even when the open then fails; without it they wait for
  // takeNotices(). `vfs`: the system's files unless a test gives others.
  static NoteStore open(const std::string& path, const std::string& password, const jet::NoticeSink& onNotice = {},
                        jet::Vfs& vfs = jet::Vfs::platform());
  // Opens it to read only, a file cut short inside a page included
  // (jet::OpenOptions::readCutFile): to export what a damaged file still
  // holds. Every write throws.
  static NoteStore openToRead(const std::string& path, const std::string& password,
                              const jet::NoticeSink& onNotice = {});
  // Makes a new, empty notes database at `path`; an existing file is never
  // replaced (jet::IoError). A journal found there is kept aside and told to
  // `onNotice`.
  static void create(const std::string& path, const std::string& password, const jet::NoticeSink& onNotice = {});

  // Every row.
  std::vector<NoteRow> listAll() const;
  // Rows whose title or remark is LIKE "%" + keyword + "%".
  std::vector<NoteRow> search(SearchColumn column, std::u16string_view keyword) const;
  // Rows whose category is LIKE "%" + category + "%".
  std::vector<NoteRow> filterByCategory(std::u16string_view category) const;

  // The same three listings as row places, in the same order: the places
  // of the listings below.
  std::vector<NotePlace> placesAll() const;
  std::vector<NotePlace> placesSearch(SearchColumn column, std::u16string_view keyword) const;
  std::vector<NotePlace> placesByCategory(std::u16string_view category) const;
  // The same three listings as the window keeps them (NoteListing): every
  // note that can be read, and those that cannot (a damaged page, row or
  // value, long values followed to their end), marked. A search or filter
  // lists a note whose searched column cannot be read, since it cannot tell.
  // Only I/O errors throw.
  NoteListing listingAll() const;
  NoteListing listingSearch(SearchColumn column, std::u16string_view keyword) const;
  NoteListing listingByCategory(std::u16string_view category) const;
  // The notes at `places` of a listing, in one read transaction that first
  // checks the table's stamp against `stamp`: nothing when the table is no
  // longer as it was then (another handle or program inserted, deleted or
  // compacted; the places may name other rows or none). A note that cannot
  // be read is returned with its unreadable fields marked.
  std::optional<std::vector<ListedNote>> readListed(std::span<const NotePlace> places, const jet::Bytes& stamp) const;
  // Where note `number` stands in `listing`, looked for outward from
  // position `near`; nothing when it is not there or the table is no longer
  // as the listing's stamp says.
  std::optional<size_t> positionOf(const NoteListing& listing, int64_t number, size_t near) const;
  // The four fields of the row at `place`. Throws jet::FormatError when the
  // place holds no live row.
  NoteRow read(NotePlace place) const;
  // The rows at `places`, in that order, in one read transaction (one lock
  // and one look at the catalog for all of them, which is what a screenful
  // of the grid costs). Throws as read() does.
  std::vector<NoteRow> read(std::span<const NotePlace> places) const;

  // Adds one note; returns the record number the database gave it.
  int64_t add(const NoteFields& fields);
  // Writes all three fields of note `number`; false when there is none.
  // UnreadableNoteError when it cannot be read whole.
  bool modify(int64_t number, const NoteFields& fields);
  // Removes note `number`; false when there is none.
  bool remove(int64_t number);
  // Removes every note.
  void removeAll();
  // Changes the fields given of note `number` and keeps the others; false
  // when there is none, UnreadableNoteError (nothing written) when it cannot
  // be read whole.
  bool update(int64_t number, const NoteChanges& changes);
  // Adds every note in one transaction: all of them or, on any error, none.
  // Every note is checked first: a text longer than its column holds throws
  // NoteStoreError naming the note (counted from 1) and the column. Returns
  // how many were added.
  size_t addAll(const std::vector<NoteFields>& notes);
  // The same for notes handed over one at a time: `next` fills in the next
  // note and returns true, or returns false at the end. Each note is written
  // as it comes, so an import of any size holds one note (the engine spills
  // what it has written: jet::Pager::spill()); it is still all or nothing:
  // an error thrown by `next` (a faulty CSV record) or by the store rolls
  // every note back and is rethrown.
  size_t addAll(const std::function<bool(NoteFields&)>& next);

  // Every note as CSV (store/notes_csv.h: header, then 分类, 标题, 备注 per
  // note, NULL as empty text), in physical order, written to `out` as the
  // rows are read (NotesCsvWriter), so memory stays the same at any size. A
  // row that cannot be read throws after the notes before it went out.
  void exportCsv(std::ostream& out) const;
  // The same, whole in one string: a damaged row gives an error and no text.
  std::string exportCsv() const;
  // Written to `out` as the first, going on past damage: a note that cannot
  // be read whole (its page, its row or one of its fields) is left out of the
  // text and told to `unread`, with the table's usage map when that does not
  // read (jet::ReadTransaction::scanReadable); every other note is written.
  void exportCsv(std::ostream& out, const std::function<void(const jet::UnreadPlace&)>& unread) const;

  // The handle's queued notices, as jet::Database::takeNotices() hands them
  // out (a store opened with a sink has none).
  std::vector<jet::Notice> takeNotices();

 private:
  explicit NoteStore(jet::Database database);
  std::vector<NoteRow> list(std::optional<size_t> matchColumn, std::u16string_view text) const;
  NoteListing listing(std::optional<size_t> matchColumn, std::u16string_view text) const;
  ListedNote listedNoteFrom(const jet::RowView& row) const;
  // Throws UnreadableNoteError unless note `number`, at `place`, reads whole.
  void requireReadable(const jet::ReadTransaction& reading, NotePlace place, int64_t number) const;
  // Visits the rows whose column `matchColumn` is LIKE %text% (every row when
  // none is given).
  void scanMatching(const jet::ReadTransaction& reading, std::optional<size_t> matchColumn,
                    std::u16string_view text, const std::function<void(const jet::RowView&)>& visit) const;
  NoteRow noteFrom(const jet::RowView& row) const;
  int64_t numberOf(const jet::RowView& row) const;
  // Whether the kept full listing is the file's as `writing` sees it now.
  bool listingCurrent(const jet::ReadTransaction& writing) const;
  // Commits `writing`. When the kept listing was current as it began
  // (`wasCurrent`), `edit` brings it to the file's state after it; otherwise
  // it is dropped.
  void commitKeepingListing(jet::WriteTransaction& writing, bool wasCurrent,
                            const std::function<void(std::vector<NotePlace>&)>& edit);

  // Places kept spare in the listing for the adds to come.
  static constexpr size_t kListingHeadroom = 1024;
  // The last full listing and the stamp it belongs to. `ordered`: its places
  // ascend by page and slot, as a scan gives them, so that one place can be
  // put in or taken out where a scan would have it.
  struct KeptListing {
    jet::Bytes stamp;
    std::vector<NotePlace> places;
    bool ordered = false;
  };
  mutable std::optional<KeptListing> listing_;
  // The rows of a full listing whose values could not be read, in place
  // order, and the stamp they belong to: the views under that stamp count
  // them without following every long value again.
  struct Damage {
    jet::Bytes stamp;
    std::vector<NotePlace> places;
  };
  mutable std::optional<Damage> damage_;

  jet::Database database_;
  const jet::TableDef* table_ = nullptr;  // the handle's; stays put for its life
  size_t number_ = 0, category_ = 0, title_ = 0, remark_ = 0;  // column positions
};

}  // namespace store
