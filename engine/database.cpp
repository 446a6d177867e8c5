/*
 * Implements the Database handle through Impl, which owns the pager, the parsed header, the
 * catalog maps, the TableDefs handed out, the open transaction's table writers and that
 * transaction's state. start() opens the file (read-only when writing is refused), settles any
 * journal, then reads the header and catalog. Each transaction's begin re-reads the catalog and
 * overwrites cached TableDefs in place, so references handed out stay valid. The handle's own
 * calls run in reading() or in a one-shot WriteTransaction committed at once. changing() routes
 * every write through one table writer and marks the transaction failed on any throw, after which
 * only rollback is allowed.
 */
#include "engine/database.h"

#include <stdexcept>
#include <utility>

#include "engine/check.h"
#include "engine/compact/compact.h"
#include "engine/create.h"
#include "engine/global_usage_map.h"
#include "engine/jet_format.h"
#include "engine/pager/pager.h"
#include "engine/table_scan.h"
#include "engine/write_table.h"

namespace jet {
namespace {

// A catalog row carrying either bit is a system object and is left out of the table list.
constexpr uint32_t kSystemObjectFlags = kObjectFlagSystem | kObjectFlagSystemOld;

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

// Returns the first auto-number column; update() and remove() find rows by it. The throw happens
// inside changing(), so a table without one also leaves the transaction failed.
size_t autoNumberColumn(const TableDef& def) {
  for (size_t i = 0; i < def.columns.size(); ++i)
    if (def.columns[i].autoLong()) return i;
  throw std::invalid_argument("table \"" + def.name + "\" has no auto-number column to find rows by");
}

}  // namespace

struct Database::Impl {
  enum class Open { None, Read, Write };

  Impl(std::string path, Vfs& vfs, Options options) : vfs(&vfs), path(std::move(path)), options(options) {}

  Vfs* vfs;
  std::string path;
  Options options;
  std::unique_ptr<Pager> pager;
  Header header;
  // Filled only when options.onNotice is empty; takeNotices() empties it.
  std::vector<Notice> notices;  // when the caller gave no sink
  // Set when a ReadWrite open fell back to reading; requireWritable() rethrows it.
  std::optional<IoError> cannotWrite;  // why a ReadWrite handle reads only
  std::vector<std::string> tableNames;
  std::map<std::string, uint32_t> tablePages;                // name -> definition page
  // Held through unique_ptr so each TableDef keeps its address while the map grows and while
  // refreshTables() overwrites it.
  std::map<std::string, std::unique_ptr<TableDef>> tables;  // handed out; never moved
  Open open = Open::None;
  // Once set, commit() and every further change throw until the transaction ends.
  bool failed = false;                                         // a change of the open write transaction threw
  // Created lazily per table by writer(); cleared by end() and commit().
  std::map<std::string, std::unique_ptr<TableWriter>> writers;  // of the open write transaction

  PagerOptions pagerOptions() {
    PagerOptions po(kJet4PageSize);
    po.durability = options.durability;
    po.busyTimeout = options.busyTimeout;
    po.spillPages = options.spillPages;
    // Captures `this`; Impl sits behind Database's unique_ptr (or on the stack in the static
    // checks), so a moved Database does not leave the pager calling a dead Impl.
    po.onNotice = [this](const Notice& notice) { notify(notice); };
    return po;
  }

  void notify(const Notice& notice) {
    if (options.onNotice)
      options.onNotice(notice);
    else
      notices.push_back(notice);
  }

  // Opens the file and reads what every use needs. With `faults`, damage
  // (FormatError) found after the file is open becomes a fault and the handle
  // stays usable for the structure check.
  void start(const std::optional<std::string>& password, std::vector<std::string>* faults) {
    OpenMode mode = options.access == Access::ReadWrite ? OpenMode::ReadWriteUnlocked : OpenMode::ReadOnly;
    if (mode == OpenMode::ReadWriteUnlocked) {
      try {
        pager = std::make_unique<Pager>(Pager::openFile(*vfs, path, mode, pagerOptions()));
      } catch (const IoError& e) {
        // Only a refusal to write (read-only, no access, locked) downgrades to reading; any other
        // IoError, a missing file for one, propagates.
        if (e.kind() != IoError::Kind::ReadOnly && e.kind() != IoError::Kind::AccessDenied &&
            e.kind() != IoError::Kind::Locked)
          throw;
        cannotWrite = e;
        // Recorded so writable() is false and each write transaction throws this same error.
        mode = OpenMode::ReadOnly;
      }
    }
    // Reached when access was ReadOnly from the start or the writable open was refused.
    if (!pager) pager = std::make_unique<Pager>(Pager::openFile(*vfs, path, OpenMode::ReadOnly, pagerOptions()));
    try {
      // A first look at the header: a file that is no Jet 4 database is
      // refused before anything is done about a journal beside it.
      std::vector<uint8_t> first = pager->readPrefix(kJet4PageSize);
      // An empty file gets its own message before any header parse.
      if (first.empty()) throw UnsupportedFormatError("not a Jet database: " + quoted(path) + " is empty");
      // The parse result is discarded; this early parse only refuses a foreign file before
      // checkJournal() can touch a journal beside it. readHeader() parses again after the journal
      // is settled.
      parseHeader(first);
      // An interrupted change is undone first, so that everything below, the
      // header included, is read from a whole database.
      pager->checkJournal();
      // Only a ReadWrite open looks for a leftover compaction copy.
      if (options.access == Access::ReadWrite)
        if (std::optional<Notice> notice = compactionCopyNotice(*vfs, path)) notify(*notice);
      pager->beginRead();
      // Releases the read lock whether readHeader() and readCatalog() return or throw.
      struct EndRead {
        Pager& pager;
        ~EndRead() { pager.endRead(); }
      } endRead{*pager};
      readHeader(password);
      readCatalog();
    } catch (const FormatError& e) {
      // Without a fault list the FormatError propagates; with one, start() returns normally and
      // the pager stays open for the structure walk. No other exception type is caught here.
      if (!faults) throw;
      faults->push_back(std::string("the database does not open: ") + e.what());
    }
  }

  void readHeader(const std::optional<std::string>& password) {
    if (pager->pageCount() == 0) throw FormatError(quoted(path) + " is cut short inside its header page");
    header = parseHeader(*pager->get(0));
    // The password is compared only when the header stores one; an absent argument is compared as
    // an empty string and so fails against a stored password.
    if (!header.password.empty() && password.value_or("") != header.password)
      throw WrongPasswordError(password ? "wrong database password for " + quoted(path)
                                        : quoted(path) + " is protected by a database password, and none was given");
    if (header.encodingKey != 0)
      throw UnsupportedFormatError(quoted(path) + " is an encrypted database (RC4 page encryption), which is not supported");
    // Jet writes whole pages only; a partial last page means the file was cut.
    // (Measured after the journal check, which may have cut the file back.)
    uint64_t fileSize = pager->fileSize();
    // The size is taken after checkJournal(), so a file the journal truncated is judged at its new
    // length; one holding three whole pages plus a few bytes throws unless readCutFile is set.
    if (fileSize % kJet4PageSize != 0 && !options.readCutFile)
      throw FormatError(quoted(path) + " is " + std::to_string(fileSize) + " bytes, not a whole number of " +
                        std::to_string(kJet4PageSize) + "-byte pages");
  }

  // A file whose catalog does not read (cut short before its pages, a page
  // of it overwritten) has no table to read: refused, saying so.
  void readCatalog() {
    try {
      readCatalogRows();
    } catch (const FormatError& e) {
      // The exception stays a FormatError, so start() can still turn it into a fault.
      throw FormatError(std::string("the catalog (the list of tables) cannot be read: ") + e.what());
    }
  }

  void readCatalogRows() {
    // Both maps are rebuilt from scratch, so a table that has left the catalog disappears from
    // them.
    tableNames.clear();
    tablePages.clear();
    TableDef catalog = readTableDef(*pager, kCatalogPage);
    catalog.name = "MSysObjects";
    auto id = catalog.columnPosition("Id"), name = catalog.columnPosition("Name"),
         type = catalog.columnPosition("Type"), flags = catalog.columnPosition("Flags");
    // columnPosition() yields an empty optional for a missing column; all four positions are
    // dereferenced below.
    if (!id || !name || !type || !flags)
      throw FormatError("the catalog on page 2 lacks one of its columns Id, Name, Type and Flags");
    const ColumnType nameType = catalog.columns[*name].type();
    if (nameType != ColumnType::Text && nameType != ColumnType::Memo)
      throw FormatError("the catalog on page 2 has a column Name of type " + typeName(static_cast<uint8_t>(nameType)) +
                        ", not text");
    // The visitor always returns true, so every catalog row is examined.
    scanTable(*pager, catalog, [&](const RowView& row) {
      Value t = row.value(*type), f = row.value(*flags), i = row.value(*id);
      auto asInt = [](const Value& v) -> int64_t {
        // A null or non-integer value counts as 0 for the type, flags and id tests.
        return std::holds_alternative<int64_t>(v) ? std::get<int64_t>(v) : 0;
      };
      if ((asInt(t) & kObjectTypeMask) != kObjectTypeTable) return true;
      if (static_cast<uint32_t>(asInt(f)) & kSystemObjectFlags) return true;
      std::u16string n;
      // A row whose name does not read as text is skipped rather than failing the open.
      if (!row.textInto(*name, n)) return true;
      std::string utf8 = toUtf8(n);
      // The id masked by kObjectIdPageMask gives the definition page. When a name repeats, emplace
      // keeps the first page and skips the push, so tableNames stays in catalog order with no
      // duplicates.
      if (tablePages.emplace(utf8, static_cast<uint32_t>(asInt(i)) & kObjectIdPageMask).second) tableNames.push_back(utf8);
      return true;
    });
  }

  // The catalog and the definitions handed out, read again where they are
  // now: another handle or program may have compacted the file, which moves
  // definitions (a table's id moves with its definition).
  void refreshCatalog() {
    readCatalog();
    refreshTables();
  }

  void refreshTables() {
    for (auto& [name, def] : tables) {
      auto page = tablePages.find(name);
      // A cached table missing from the new catalog keeps its old definition; it cannot be erased
      // because references to it may be held.
      if (page == tablePages.end()) continue;
      *def = readTableDef(*pager, page->second);
      def->name = name;
    }
  }

  void requireNoTransaction() const {
    if (open != Open::None) throw std::logic_error("a transaction is already open on " + quoted(path));
  }

  void requireWritable() const {
    // Tested first, so a file that could not be opened for writing throws its IoError rather than
    // the logic_error.
    if (cannotWrite) throw *cannotWrite;
    if (options.access != Access::ReadWrite)
      throw std::logic_error(quoted(path) + " was opened for reading only");
  }

  void beginRead() {
    requireNoTransaction();
    pager->beginRead();
    try {
      refreshCatalog();
    } catch (...) {
      // A failed refresh releases the read lock and leaves `open` at None, so no half-begun
      // transaction remains.
      pager->endRead();
      throw;
    }
    open = Open::Read;
  }

  void beginWrite() {
    requireNoTransaction();
    requireWritable();
    pager->begin();  // the write lock, a crashed writer's journal, a fresh view
    try {
      refreshCatalog();
    } catch (...) {
      // Rolling back releases the write lock taken by begin().
      pager->rollback();
      throw;
    }
    open = Open::Write;
    // Clears the failure mark of a previous write transaction.
    failed = false;
  }

  void end() noexcept {
    // Writers are dropped first, so none outlives the view that rollback or endRead ends.
    writers.clear();
    if (open == Open::Write) pager->rollback();
    if (open == Open::Read) pager->endRead();
    open = Open::None;
  }

  void commit() {
    if (open != Open::Write) throw std::logic_error("commit() without a write transaction");
    // Throws without ending: the transaction stays open, and WriteTransaction's destructor rolls
    // it back.
    if (failed)
      throw std::logic_error("a change in this transaction of " + quoted(path) + " failed; it can only be rolled back");
    writers.clear();
    try {
      coverWholeFile(*pager);  // a file an older build wrote, or another writer moved the map
    } catch (...) {
      // A failure here rolls back through end(), leaving the file as it was.
      end();
      throw;
    }
    // Cleared before pager->commit(), so a throwing commit still leaves the handle with no
    // transaction open.
    open = Open::None;
    pager->commit();  // on failure the file is as it was and the transaction over
  }

  // Runs `work` inside the open transaction, or inside one of its own.
  template <class F>
  decltype(auto) reading(F&& work) {
    // Joins whatever transaction is open, read or write, without ending it.
    if (open != Open::None) return work();
    beginRead();
    struct End {
      Impl* impl;
      // Ends the transaction this call began, even when `work` throws; decltype(auto) lets
      // references into Impl's members pass through unchanged.
      ~End() { impl->end(); }
    } end{this};
    return work();
  }

  const TableDef& table(const std::string& name) {
    auto cached = tables.find(name);
    // Cached definitions are returned as they are; the transaction's begin has already refreshed
    // them.
    if (cached != tables.end()) return *cached->second;
    auto page = tablePages.find(name);
    if (page == tablePages.end()) throw std::out_of_range("no table named \"" + name + "\"");
    auto def = std::make_unique<TableDef>(readTableDef(*pager, page->second));
    def->name = name;
    return *tables.emplace(name, std::move(def)).first->second;
  }

  TableWriter& writer(const std::string& table) {
    auto it = writers.find(table);
    if (it != writers.end()) return *it->second;
    auto page = tablePages.find(table);
    if (page == tablePages.end()) throw std::out_of_range("the database has no table \"" + table + "\"");
    // Each writer is bound to the definition page that the current catalog gives.
    return *writers.emplace(table, std::make_unique<TableWriter>(*pager, page->second, table)).first->second;
  }

  // Runs `work` on the table's writer inside the open write transaction; if
  // it throws, the transaction can only be rolled back.
  template <class F>
  auto changing(const std::string& table, F&& work, bool changesRows = true) {
    if (open != Open::Write) throw std::logic_error("no write transaction is open on " + quoted(path));
    if (failed)
      throw std::logic_error("a change in this transaction of " + quoted(path) + " failed; it can only be rolled back");
    try {
      TableWriter& w = writer(table);
      // readValues() and find() pass false, so they can also read tables whose writes are refused.
      if (changesRows) w.requireWritable();
      return work(w);
    } catch (...) {
      // Any exception, from a bad column name to a failed lookup, marks the transaction so that
      // commit() refuses it.
      failed = true;
      throw;
    }
  }
};

Database::Database(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Database::Database(Database&&) noexcept = default;
Database& Database::operator=(Database&&) noexcept = default;
Database::~Database() = default;

Database Database::open(const std::string& path, const std::optional<std::string>& password, Vfs& vfs,
                        Options options) {
  auto impl = std::make_unique<Impl>(path, vfs, options);
  // With no fault list, any FormatError during the open propagates to the caller.
  impl->start(password, nullptr);
  return Database(std::move(impl));
}

void Database::create(const std::string& path, const std::string& password, const TableSchema& schema, Vfs& vfs,
                      const NoticeSink& onNotice) {
  CreateOptions options;
  options.password = password;
  options.onNotice = onNotice;
  createDatabase(vfs, path, schema, options);
}

std::vector<CheckFault> Database::checkFileFaults(const std::string& path, const std::optional<std::string>& password,
                                                  Vfs& vfs, Options options) {
  // Forced ReadOnly whatever the caller asked, so the check never writes.
  options.access = Access::ReadOnly;
  // The journals this open keeps aside are faults; every notice still goes
  // on to the caller's sink.
  std::vector<std::string> keptJournals;
  // The caller's sink is moved into the wrapper, so every notice still reaches it after the kept
  // journals are noted.
  options.onNotice = [&keptJournals, caller = std::move(options.onNotice)](const Notice& notice) {
    if (notice.kind == Notice::Kind::JournalKept) keptJournals.push_back(notice.path);
    if (caller) caller(notice);
  };
  Impl impl(path, vfs, options);
  std::vector<std::string> openFaults;
  impl.start(password, &openFaults);
  std::vector<CheckFault> faults;
  // Damage that stopped the open is filed under the Journal finding along with the kept journals.
  for (std::string& fault : openFaults) faults.push_back({Finding::Journal, std::move(fault)});
  for (const std::string& kept : keptJournals)
    faults.push_back({Finding::Journal, "the journal beside the database could not be applied and was kept as " +
                                            quoted(kept) +
                                            ": the database may hold part of a change that this check cannot see"});
  // Runs even after a failed open: the pager exists, because start() records only FormatErrors,
  // which come after the file is open.
  impl.pager->beginRead();
  struct EndRead {
    Pager& pager;
    ~EndRead() { pager.endRead(); }
  } endRead{*impl.pager};
  for (CheckFault& fault : checkFaults(*impl.pager)) faults.push_back(std::move(fault));
  return faults;
}

RepairForecast Database::forecastRepair(const std::string& path, const std::optional<std::string>& password,
                                        Vfs& vfs, Options options) {
  options.access = Access::ReadOnly;
  Impl impl(path, vfs, options);
  std::vector<std::string> openFaults;  // a file that does not open is for the plan to judge
  impl.start(password, &openFaults);
  impl.pager->beginRead();
  struct EndRead {
    Pager& pager;
    ~EndRead() { pager.endRead(); }
  } endRead{*impl.pager};
  return jet::forecastRepair(*impl.pager);
}

std::vector<std::string> Database::checkFile(const std::string& path, const std::optional<std::string>& password,
                                             Vfs& vfs, Options options) {
  std::vector<std::string> texts;
  for (CheckFault& fault : checkFileFaults(path, password, vfs, options))
    if (!fault.note()) texts.push_back(std::move(fault.text));
  return texts;
}

const std::string& Database::path() const { return impl_->path; }
const Header& Database::header() const { return impl_->header; }
const std::string& Database::password() const { return impl_->header.password; }
DateTime Database::creationDate() const { return impl_->header.creationDate; }
std::vector<Notice> Database::takeNotices() { return std::exchange(impl_->notices, {}); }
bool Database::writable() const { return impl_->options.access == Access::ReadWrite && !impl_->cannotWrite; }

ReadTransaction Database::read() const {
  impl_->beginRead();
  return ReadTransaction(*impl_);
}

WriteTransaction Database::write() {
  impl_->beginWrite();
  return WriteTransaction(*impl_);
}

const std::vector<std::string>& Database::tableNames() const {
  // The explicit reference return type matters: without it the lambda would return a temporary
  // copy, and tableNames() would return a reference to it.
  return impl_->reading([&]() -> const std::vector<std::string>& { return impl_->tableNames; });
}
bool Database::hasTable(const std::string& name) const {
  return impl_->reading([&] { return impl_->tablePages.count(name) != 0; });
}

const TableDef& Database::table(const std::string& name) const {
  return impl_->reading([&]() -> const TableDef& { return impl_->table(name); });
}

void Database::scan(const TableDef& table, const std::function<bool(const RowView&)>& visit) const {
  impl_->reading([&] { scanTable(*impl_->pager, table, visit); });
}

void Database::readRow(const TableDef& table, RowLocation location,
                       const std::function<void(const RowView&)>& visit) const {
  impl_->reading([&] { readTableRow(*impl_->pager, table, location, visit); });
}

std::vector<std::string> Database::check() const {
  return impl_->reading([&] { return checkDatabase(*impl_->pager); });
}

std::vector<LostPage> Database::lostPages(const TableDef& table) const {
  return impl_->reading([&] { return lostDataPages(*impl_->pager, table); });
}

// If insert() throws, commit() is never reached and the transaction's destructor rolls it back;
// the other one-shot calls below work the same way.
int64_t Database::insert(const std::string& table, const Fields& fields) {
  WriteTransaction t = write();
  int64_t number = t.insert(table, fields);
  t.commit();
  return number;
}

bool Database::update(const std::string& table, int64_t number, const Fields& changes) {
  WriteTransaction t = write();
  bool found = t.update(table, number, changes);
  t.commit();
  return found;
}

bool Database::remove(const std::string& table, int64_t number) {
  WriteTransaction t = write();
  bool found = t.remove(table, number);
  t.commit();
  return found;
}

void Database::removeAll(const std::string& table) {
  WriteTransaction t = write();
  t.removeAll(table);
  t.commit();
}

void Database::insertAll(const std::string& table, std::vector<std::vector<Value>>& rows) {
  WriteTransaction t = write();
  t.insertAll(table, rows);
  t.commit();
}

void Database::insertAll(const std::string& table, const RowSource& nextRow) {
  WriteTransaction t = write();
  t.insertAll(table, nextRow);
  t.commit();
}

CompactResult Database::compact() {
  Impl& d = *impl_;
  d.requireNoTransaction();
  // Called outside any transaction; a handle that cannot write throws its recorded reason here.
  d.requireWritable();
  // The write lock from the first read to the commit, so that no other
  // writer changes the file in between; taking it also undoes what a
  // crashed writer left.
  d.pager->lockFile();
  struct Unlock {
    Pager& pager;
    ~Unlock() { pager.unlockFile(); }
  } unlock{*d.pager};
  CompactResult result = compactPages(*d.vfs, *d.pager, d.path);
  // Definitions may have moved, and a table's id moves with its definition.
  d.pager->refresh();
  // Compaction rewrote the file, so the header is parsed again from the fresh page 0.
  d.header = parseHeader(*d.pager->get(0));
  d.refreshCatalog();
  return result;
}

// ---- transactions ----

ReadTransaction::ReadTransaction(ReadTransaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

ReadTransaction::~ReadTransaction() {
  // The mode check makes this a no-op for a moved-from object, a committed transaction, or the
  // base of a WriteTransaction whose own destructor has already ended it.
  if (db_ && db_->open == Database::Impl::Open::Read) db_->end();
}

const std::vector<std::string>& ReadTransaction::tableNames() const { return db_->tableNames; }
bool ReadTransaction::hasTable(const std::string& name) const { return db_->tablePages.count(name) != 0; }
const TableDef& ReadTransaction::table(const std::string& name) const { return db_->table(name); }

void ReadTransaction::scan(const TableDef& table, const std::function<bool(const RowView&)>& visit) const {
  scanTable(*db_->pager, table, visit);
}

void ReadTransaction::scanReadable(const TableDef& table, const std::function<bool(const RowView&)>& visit,
                                   const std::function<void(const UnreadPlace&)>& unread) const {
  scanTable(*db_->pager, table, visit, unread);
}

void ReadTransaction::readRow(const TableDef& table, RowLocation location,
                              const std::function<void(const RowView&)>& visit) const {
  readTableRow(*db_->pager, table, location, visit);
}

std::vector<std::string> ReadTransaction::check() const { return checkDatabase(*db_->pager); }
Bytes ReadTransaction::rowPlacesStamp(const std::string& name) const {
  auto page = db_->tablePages.find(name);
  if (page == db_->tablePages.end()) throw std::out_of_range("no table named \"" + name + "\"");
  return jet::rowPlacesStamp(*db_->pager, page->second);
}

WriteTransaction::~WriteTransaction() {
  // After commit() `open` is None, so nothing is rolled back.
  if (db_ && db_->open == Database::Impl::Open::Write) db_->end();
}

std::vector<Value> WriteTransaction::rowFromFields(const TableDef& def, const Fields& fields) {
  // Columns not named in `fields` stay default-constructed Values; the map keys rule out a column
  // given twice.
  std::vector<Value> row(def.columns.size());
  for (const auto& [name, value] : fields) {
    auto pos = def.columnPosition(name);
    if (!pos) throw ValueError("table \"" + def.name + "\" has no column \"" + name + "\"");
    row[*pos] = value;
  }
  return row;
}

int64_t WriteTransaction::insert(const std::string& table, const Fields& fields) {
  return db_->changing(table, [&](TableWriter& w) -> int64_t {
    std::vector<Value> row = rowFromFields(w.definition(), fields);
    w.insert(row);
    for (size_t i = 0; i < row.size(); ++i)
      if (w.definition().columns[i].autoLong()) return std::get<int64_t>(row[i]);
    return 0;
  });
}

bool WriteTransaction::update(const std::string& table, int64_t number, const Fields& changes) {
  return db_->changing(table, [&](TableWriter& w) -> bool {
    auto at = w.findByNumber(autoNumberColumn(w.definition()), int32_t(number));
    if (!at) return false;
    // The whole stored row is read and only the named columns are overwritten, so every other
    // column keeps its value.
    std::vector<Value> row = w.read(*at);
    for (const auto& [name, value] : changes) {
      auto pos = w.definition().columnPosition(name);
      if (!pos) throw ValueError("table \"" + table + "\" has no column \"" + name + "\"");
      row[*pos] = value;
    }
    w.update(*at, row);
    return true;
  });
}

bool WriteTransaction::remove(const std::string& table, int64_t number) {
  return db_->changing(table, [&](TableWriter& w) -> bool {
    auto at = w.findByNumber(autoNumberColumn(w.definition()), int32_t(number));
    if (!at) return false;
    w.remove(*at);
    return true;
  });
}

void WriteTransaction::removeAll(const std::string& table) {
  db_->changing(table, [&](TableWriter& w) { w.removeAll(); });
}

void WriteTransaction::insertAll(const std::string& table, std::vector<std::vector<Value>>& rows) {
  db_->changing(table, [&](TableWriter& w) { w.insertMany(rows); });
}

void WriteTransaction::insertAll(const std::string& table, const RowSource& nextRow) {
  db_->changing(table, [&](TableWriter& w) { w.insertMany(nextRow); });
}

RowLocation WriteTransaction::insertRow(const std::string& table, std::vector<Value>& row) {
  return db_->changing(table, [&](TableWriter& w) { return w.insert(row); });
}

std::vector<Value> WriteTransaction::readValues(const std::string& table, RowLocation where) {
  // Reading passes false, so it is not refused on a table that cannot be written.
  return db_->changing(table, [&](TableWriter& w) { return w.read(where); }, false);
}

void WriteTransaction::updateRow(const std::string& table, RowLocation where, const std::vector<Value>& row) {
  db_->changing(table, [&](TableWriter& w) { w.update(where, row); });
}

void WriteTransaction::removeRow(const std::string& table, RowLocation where) {
  db_->changing(table, [&](TableWriter& w) { w.remove(where); });
}

std::optional<RowLocation> WriteTransaction::find(const std::string& table, size_t column, int32_t number) {
  return db_->changing(table, [&](TableWriter& w) { return w.findByNumber(column, number); }, false);
}

// A refused commit leaves the transaction open for the destructor to roll back.
void WriteTransaction::commit() { db_->commit(); }

}  // namespace jet
