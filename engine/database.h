// A Jet 4 database file (.mdb / .udb), opened once: the handle every read and
// write goes through, in the shape of LMDB's environment and its
// transactions. This header, with the ones it includes, is the engine's
// public face (engine/README.md).
//
// The handle:
//  - open() opens the file once (one file handle, one pager), looks at its
//    first page before anything else, deals with a journal beside it (a hot
//    one rolled back, or kept when its change had been written in full; a
//    damaged or foreign one never applied nor deleted but renamed aside, see
//    engine/pager/journal.h; each one a Notice, engine/notice.h), checks the
//    password (WrongPasswordError, before any row is read) and reads the
//    catalog of tables.
//  - Notices (a journal dealt with at the open or as a write began, a file
//    of an earlier version's compaction beside the database) go to
//    OpenOptions::onNotice as they arise when the caller gave one, so that
//    the notices of an open that then fails are heard too; otherwise the
//    handle queues them until takeNotices() hands them out, once each, in
//    the order they arose. Each notice goes to exactly one of the two.
//  - Access::ReadWrite opens the file for reading and writing without taking
//    its write lock (it takes it only to undo a journal a crashed writer
//    left). The only files beside the database it creates or deletes are
//    its journal's (engine/pager/journal.h); a Jet database found at the name an
//    earlier version's compaction used for its copy is left alone and
//    reported as a notice (engine/compact/compact.h).
//    A file that may not be written (read-only attribute or medium, no
//    permission, held exclusively by another program) is opened for reading
//    all the same, writable() is false, and every write transaction throws
//    the IoError that said why.
//  - Every page, offset, length and chain taken from the file is checked; a
//    damaged file throws FormatError naming the page, never reads outside a
//    page and never loops.
//  - The list of tables is read at open and again as each transaction
//    begins, so a compaction by another handle or program between two
//    transactions (which moves table definitions, and with them the tables'
//    ids) is simply a new state of the file. The TableDef of a table is read
//    when first asked for and stays at the same address for the handle's
//    life; each transaction re-reads it (row count, auto-number, where its
//    pages are) from where the catalog says it now is.
//
// Transactions (one at a time per handle; a handle serves one thread):
//  - read() begins a read transaction. It sees the file as it is when it
//    begins: the handle drops its page cache and takes the file's length
//    afresh, so whatever another handle or program committed before is seen.
//    Until it ends no other handle or program writes pages in place: a read
//    transaction shares the file's readers' lock, which a commit holds alone
//    (engine/pager/vfs.h, engine/pager/pager.h). So it never sees half of a commit; it
//    waits for one under way (OpenOptions::busyTimeout, then IoError Locked:
//    the database is in use), and a commit elsewhere waits for it likewise.
//    The open and checkFile() read under the same lock.
//    Within the transaction pages are cached (and read a few ahead); the cache
//    is not kept from one transaction to the next, since the file carries no
//    change counter that would tell whether another program wrote meanwhile.
//  - write() begins a write transaction: it takes the file's write lock until
//    the transaction ends (another writer, in this process or another, waits
//    for it at most OpenOptions::busyTimeout, then gets IoError Locked),
//    undoes a transaction that a writer which crashed since left in the
//    journal, and refreshes as read() does. Reads
//    inside it see its changes. commit() makes them durable before it
//    returns; ending without commit() leaves the file as it was. Once a change
//    inside it has thrown, a write transaction can only be rolled back.
//  - The handle's own calls below (table() to readRow(), insert() to
//    removeAll()) are each one transaction; a read call made while a
//    transaction is open joins that transaction.
//
// Rows:
//  - scan() visits the live rows of a table in physical order (data pages in
//    the order of the table's usage map, row slots in page order, overflow
//    pointers followed from their slot). Deleted rows and overflow targets are
//    never visited on their own.
//  - A RowView is valid only during the visitor call that receives it; a
//    RowLocation until the next write transaction.
//  - A table with an index this engine cannot maintain refuses every write
//    (ReadOnlyTableError) and the file stays byte for byte unchanged.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/pager/durability.h"
#include "engine/errors.h"
#include "engine/header.h"
#include "engine/notice.h"
#include "engine/report.h"
#include "engine/row.h"
#include "engine/schema.h"
#include "engine/tabledef.h"
#include "engine/value.h"
#include "engine/pager/vfs.h"

namespace jet {

class ReadTransaction;
class WriteTransaction;

// How a handle opens its file (Database::open()).
enum class Access { ReadOnly, ReadWrite };
struct OpenOptions {
  Access access = Access::ReadOnly;
  Durability durability = Durability::Journal;
  // Where the handle's notices go as they arise (see above); none: they are
  // queued for takeNotices().
  NoticeSink onNotice;
  // How long a reader waits for another program's commit, a commit for the
  // readers and a writer for another writer, before IoError Locked.
  std::chrono::milliseconds busyTimeout = kBusyTimeout;
  // A file that ends inside a page (cut short: Jet writes whole pages only)
  // opens all the same, read as its whole pages, so that what it still holds
  // can be read by a caller that goes on past damage (export, dump); the cut
  // page lies beyond its end like every page the cut took. Off, such a file
  // is refused (FormatError). Writing to it is refused either way.
  bool readCutFile = false;
  // How many appended pages a bulk insert holds in memory before it writes
  // them to the file (PagerOptions::spillPages).
  size_t spillPages = kSpillPages;
};

class Database {
 public:
  using Access = jet::Access;
  using Options = OpenOptions;
  // Column values by column name (UTF-8); columns left out are null (an
  // auto-number then gets its next value).
  using Fields = std::map<std::string, Value>;

  // `password` is compared with the stored database password exactly
  // (case-sensitive); a file without a password opens with any password or
  // none. Throws WrongPasswordError, UnsupportedFormatError, FormatError or
  // IoError.
  static Database open(const std::string& path, const std::optional<std::string>& password,
                       Vfs& vfs = Vfs::platform(), Options options = {});
  static Database openForWriting(const std::string& path, const std::optional<std::string>& password,
                                 Vfs& vfs = Vfs::platform(), Durability durability = Durability::Journal) {
    Options options;
    options.access = Access::ReadWrite;
    options.durability = durability;
    return open(path, password, vfs, options);
  }

  // Writes a new database at `path` holding the one table `schema`, without
  // rows (engine/create.h; an empty `password` makes none). A journal left
  // where the new file goes is kept aside and told to `onNotice`. Throws
  // std::invalid_argument for a password longer than 20 characters or a
  // schema this engine cannot lay out, IoError when the file exists or cannot
  // be made; an existing file is never replaced.
  static void create(const std::string& path, const std::string& password, const TableSchema& schema,
                     Vfs& vfs = Vfs::platform(), const NoticeSink& onNotice = {});

  // The whole-file structure check (check()) of the file at `path`, opened
  // read-only. The password is checked first (WrongPasswordError); damage
  // that stops an ordinary open (a cut file, a broken catalog) is one more
  // fault, "the database does not open: ...", and the walk still runs. A
  // journal that this open had to keep aside is one more fault too: the
  // file may hold part of a change the walk cannot see. `options` gives the
  // notice sink (without one the open's notices are dropped: the faults say
  // what matters) and the busy timeout; the access is always ReadOnly.
  // Notes (what sound Jet writers leave) are left out: empty for a sound
  // file.
  static std::vector<std::string> checkFile(const std::string& path, const std::optional<std::string>& password,
                                            Vfs& vfs = Vfs::platform(), Options options = {});
  // Every finding, notes included, each with its kind (engine/report.h).
  static std::vector<CheckFault> checkFileFaults(const std::string& path, const std::optional<std::string>& password,
                                                 Vfs& vfs = Vfs::platform(), Options options = {});

  // What compact() would leave out of the file at `path` if it repaired it
  // (engine/compact/compact.h), foreseen without writing: opened read-only as
  // checkFile() opens it, the repair's plan made and nothing written. For a
  // file the check finds faults in; a sound one is compacted, never
  // repaired. Throws WrongPasswordError and I/O errors only.
  static RepairForecast forecastRepair(const std::string& path, const std::optional<std::string>& password,
                                       Vfs& vfs = Vfs::platform(), Options options = {});

  Database(Database&&) noexcept;
  Database& operator=(Database&&) noexcept;
  ~Database();

  const std::string& path() const;
  const Header& header() const;
  // The stored database password (empty when the file has none), UTF-8.
  const std::string& password() const;
  // The creation date as the stored Jet date value.
  DateTime creationDate() const;
  // The notices queued since the open or the last takeNotices(), oldest
  // first; always empty for a handle opened with OpenOptions::onNotice.
  std::vector<Notice> takeNotices();
  // Whether write() can succeed as far as the handle knows (Access::ReadWrite
  // and a file that could be opened for writing).
  bool writable() const;

  ReadTransaction read() const;
  WriteTransaction write();

  // User tables (no system or linked tables), in catalog order, as the file
  // holds them now (a read transaction of its own, or the open one's).
  const std::vector<std::string>& tableNames() const;
  bool hasTable(const std::string& name) const;
  // Throws std::out_of_range naming the table when there is no such table.
  const TableDef& table(const std::string& name) const;
  // Calls `visit` for every live row of `table` until it returns false.
  // Columns are decoded only when the visitor asks for them.
  void scan(const TableDef& table, const std::function<bool(const RowView&)>& visit) const;
  // The row at `location` (a slot that scan() reported), overflow followed.
  // Throws FormatError when the slot holds no live row.
  void readRow(const TableDef& table, RowLocation location,
               const std::function<void(const RowView&)>& visit) const;
  // Every structural fault of the file, one line each (engine/check.h);
  // empty when it is sound.
  std::vector<std::string> check() const;
  // The pages of `table` whose rows the file lists (in its indexes, its
  // row count) but which no longer read as its data pages: what a scan of
  // it leaves out (engine/table_scan.h). Empty for a sound table.
  std::vector<LostPage> lostPages(const TableDef& table) const;

  // Returns the auto-number given, or 0 when the table has none.
  int64_t insert(const std::string& table, const Fields& fields);
  // Changes the named columns of the row whose auto-number is `number`.
  // Returns false (nothing changed) when there is no such row.
  bool update(const std::string& table, int64_t number, const Fields& changes);
  bool remove(const std::string& table, int64_t number);
  void removeAll(const std::string& table);
  // Inserts every row (one Value per column) in one transaction: all of them
  // or, on any error, none. Auto-numbers given are written back into `rows`.
  void insertAll(const std::string& table, std::vector<std::vector<Value>>& rows);
  // The same for rows handed over one at a time (value.h): a table of any
  // size in bounded memory, still all or nothing (Pager::spill()). An error
  // thrown by `nextRow` rolls the transaction back and is rethrown.
  void insertAll(const std::string& table, const RowSource& nextRow);

  // Rewrites the whole database in place without free space, in one
  // journaled transaction under the write lock (engine/compact/compact.h); the
  // handle goes on with the compacted file. A file the structure check
  // finds faults in is repaired instead, its original kept beside it
  // (CompactResult::repair says what was mended, recovered and lost, and
  // where the original went). Throws IoError (locked, read-only, disk
  // full), FormatError, or CompactError naming what cannot be read or
  // carried over; the file is then unchanged.
  CompactResult compact();

  struct Impl;

 private:
  explicit Database(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

class ReadTransaction {
 public:
  ReadTransaction(ReadTransaction&& other) noexcept;
  ReadTransaction& operator=(ReadTransaction&&) = delete;
  ReadTransaction(const ReadTransaction&) = delete;
  ~ReadTransaction();

  const std::vector<std::string>& tableNames() const;
  bool hasTable(const std::string& name) const;
  const TableDef& table(const std::string& name) const;
  void scan(const TableDef& table, const std::function<bool(const RowView&)>& visit) const;
  // As scan(), but what cannot be read (a damaged data page, a row that does
  // not decode, a FormatError from `visit`) is told to `unread` and passed
  // over: every readable row is still visited.
  void scanReadable(const TableDef& table, const std::function<bool(const RowView&)>& visit,
                    const std::function<void(const UnreadPlace&)>& unread) const;
  void readRow(const TableDef& table, RowLocation location,
               const std::function<void(const RowView&)>& visit) const;
  std::vector<std::string> check() const;
  // What the places of table `name`'s rows depend on, as this transaction
  // sees it (engine/table_scan.h): equal stamps in two transactions mean
  // every place that scan() gave in the first is still that row's, and no
  // row was inserted or deleted in between. Inside a write transaction it
  // includes the transaction's own changes.
  Bytes rowPlacesStamp(const std::string& name) const;

 protected:
  explicit ReadTransaction(Database::Impl& db) : db_(&db) {}
  Database::Impl* db_;

  friend class Database;
};

class WriteTransaction : public ReadTransaction {
 public:
  using Fields = Database::Fields;

  WriteTransaction(WriteTransaction&& other) noexcept = default;
  ~WriteTransaction();  // rolls back unless committed

  // As the handle's calls of the same names, inside this transaction.
  int64_t insert(const std::string& table, const Fields& fields);
  bool update(const std::string& table, int64_t number, const Fields& changes);
  bool remove(const std::string& table, int64_t number);
  void removeAll(const std::string& table);
  void insertAll(const std::string& table, std::vector<std::vector<Value>>& rows);
  void insertAll(const std::string& table, const RowSource& nextRow);

  // Rows given as one Value per column of table(name).columns, and found by
  // place. insertRow() writes a given auto-number back into `row`.
  RowLocation insertRow(const std::string& table, std::vector<Value>& row);
  std::vector<Value> readValues(const std::string& table, RowLocation where);
  void updateRow(const std::string& table, RowLocation where, const std::vector<Value>& row);
  void removeRow(const std::string& table, RowLocation where);
  // The row whose whole-number column `column` (by position) equals
  // `number`, found through an index on that column when there is one.
  std::optional<RowLocation> find(const std::string& table, size_t column, int32_t number);

  // One Value per column of `def`, from fields by name; ValueError for a
  // name the table does not have.
  static std::vector<Value> rowFromFields(const TableDef& def, const Fields& fields);

  void commit();

 private:
  explicit WriteTransaction(Database::Impl& db) : ReadTransaction(db) {}

  friend class Database;
};

}  // namespace jet
