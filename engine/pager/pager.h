// Pages of a database file. The engine reads and writes every page through a
// Pager, so the layers above see fixed-size page images and never a file
// offset, and every change of the file is one atomic, durable transaction.
//
// Invariants:
//  - Page n occupies bytes [n * pageSize, (n + 1) * pageSize) of the file.
//  - get() returns a complete page image or throws FormatError: a page beyond
//    the end of the file, or a short last page, is an error, never a partial
//    image.
//  - A PageRef stays valid for as long as it is held, whatever else is read.
//    A PageRef taken before modify() keeps the old content; one taken after
//    it shares the image being changed.
//  - Nothing reaches the file before commit(), except the pages a transaction
//    appends once spill() writes them: modify() and append() work on copies
//    held in memory, and rollback() drops them (and cuts off what spill()
//    wrote). A spilled transaction stays all or nothing: its journal is hot,
//    saying how far the file may have grown, before the first page goes out,
//    and the readers are locked out from then to its end.
//  - commit() either makes the whole transaction durable or leaves the file as
//    it was (and throws). With Durability::Journal this holds across crashes
//    and power loss too: the original pages go to a rollback journal
//    (engine/pager/journal.h) that is synced before any page is written in place,
//    and every open undoes a transaction that a crash cut short (or keeps it,
//    when every page of it had been written: journal.h). A commit that threw
//    after writing every page and could not put the file back (needsRecovery)
//    may so be found whole and kept by the next open.
//  - A journal is never deleted while it could undo anything or could not be
//    read: one that cannot be applied (damaged, or of another database or
//    another state of this one) is renamed aside, told to the notice sink
//    (engine/notice.h), and the file is read as it is. Should the rename
//    fail, the journal stays where it is, is reported, and no commit is made
//    until it is moved (IoError).
//  - Readers and a committing writer (vfs.h): between beginRead() and
//    endRead() a Pager shares the file's readers' lock, and a commit or a
//    recovery writes pages in place only while it holds that lock alone. A
//    reader therefore sees the file before or after another program's commit,
//    never half of it; each side waits for the other at most busyTimeout,
//    then gets IoError Locked saying the database is in use. A hot journal
//    seen while sharing that lock is no live writer's (a writer makes its
//    journal hot only while it holds the lock alone): it is undone before the
//    reading begins, under the write lock, or waited for while another
//    program holds that lock (and is about to undo it).
//  - The journal is looked at by readers only while they share the readers'
//    lock, and rewritten (in a recovery), renamed aside or removed only
//    under the write lock with the readers locked out; every open of it
//    allows its removal and renaming (vfs.h). So no program of ours is ever
//    refused the journal because another has it open; one not ours that
//    holds it is waited for at most busyTimeout, then it is in use.
//  - Locking (vfs.h): a Pager opened ReadWrite or Create holds the file's
//    write lock from open to close (a second such open gets IoError Locked at
//    once); one opened ReadWriteUnlocked takes it for each transaction
//    (begin() to commit() or rollback()), or for as long as lockFile() asks,
//    and nowhere else but to undo a journal a crashed writer left. Taking it,
//    a writer waits for another to finish for at most busyTimeout, then gets
//    IoError Locked saying the database is in use.
//  - A Pager opened ReadOnly or ReadWriteUnlocked keeps a small cache of
//    clean pages (reading a few ahead outside transactions). refresh() drops
//    it and takes the file's length afresh, so that what another program
//    committed since is seen; a transaction of a ReadWriteUnlocked Pager does
//    the same as it begins, and drops the cache again as it ends. A Pager
//    opened ReadWrite reads every page from the file when asked.
//
// States (PagerState), and which call moves a Pager from which to which, as
// SQLite's pager draws its own. "The write lock" is the file's, taken and
// given back here only by a Pager opened ReadWriteUnlocked; ReadWrite and
// Create hold it from open to close, and their Pagers only go Idle ->
// Writing -> WritingInPlace -> Idle (or Broken).
//
//   call           from            to
//   beginRead()    Idle            Reading: shares the readers' lock (a Pager
//                                  that holds the write lock, or was opened
//                                  without a Vfs, needs none and stays put)
//   endRead()      Reading         Idle
//   lockFile()     Idle            Locked: takes the write lock
//   unlockFile()   Locked          Idle: gives it back
//   begin()        Idle            Writing, taking the write lock for itself
//                  Locked          Writing, under the lock already held
//   spill()        Writing         WritingInPlace, until the transaction ends
//   commit()       Writing         WritingInPlace while the readers' lock is
//                                  held alone and pages go to the file, then
//                                  back to where begin() started (Idle gives
//                                  the write lock back, Locked keeps it)
//                  WritingInPlace  Broken, should the commit fail and the
//                                  file not be put back (the write lock is
//                                  given back at once)
//   rollback()     Writing         back to where begin() started
//                  WritingInPlace  the same once the file is cut back (after
//                                  spill()), or Broken if that fails
//   an open, or beginRead(), that must undo a crashed writer's journal, and
//   the destructor removing a finished journal: Idle -> Locked -> Idle.
//
//                  lockFile()                 beginRead()
//     Locked  <-------------------  Idle  ------------------>  Reading
//            ------------------->    ^ |  <------------------
//        |  ^   unlockFile()         | |      endRead()
//        |  |                        | |
// begin()|  |commit(),   commit(),   | | begin()
//        |  |rollback()  rollback()  | |
//        v  |                        | v
//       Writing (remembers where begin() started)
//        |  ^
//        v  |  commit(): readers locked out, pages written, readers let in
//       WritingInPlace  ---- failed, file not put back ---->  Broken
//
// Broken is final: every call throws until the database is opened again,
// which undoes the change from the journal (needsRecovery()).
// Fixed at open and never changed since: lockPerTransaction_ and
// cachePages_ (from the open mode). Facts about the journal that outlive any
// state: madeJournal_ and journalLeftAlone_.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/pager/durability.h"
#include "engine/errors.h"
#include "engine/notice.h"
#include "engine/pager/vfs.h"

namespace jet {

namespace journal {
struct Header;
}

using PageImage = std::vector<uint8_t>;
using PageRef = std::shared_ptr<const PageImage>;

enum class PagerState { Idle, Reading, Locked, Writing, WritingInPlace, Broken };

struct PagerOptions {
  explicit PagerOptions(uint32_t pageSize) : pageSize(pageSize) {}

  // Every page of the file has this size; the file format above the pager
  // chooses it (the pager knows no format).
  uint32_t pageSize;
  Durability durability = Durability::Journal;
  // Told about every journal that an open or a transaction's start undid or
  // had to leave unapplied (damaged, foreign, orphaned), as it happens; the
  // Pager keeps no list of its own.
  NoticeSink onNotice;
  // How long a reader waits for a commit, a commit for the readers and a
  // writer for the write lock.
  std::chrono::milliseconds busyTimeout = kBusyTimeout;
  // How many appended pages a transaction holds in memory before
  // spillWhenLarge() writes them to the file (16 MiB of 4 KiB pages).
  size_t spillPages = kSpillPages;
};

class Pager {
 public:
  // Read-only access to an already open file; no journal is looked at.
  Pager(std::unique_ptr<File> file, uint32_t pageSize);

  // Opens the database at `path`. Any journal beside it is dealt with first:
  // a hot one is rolled back (or kept when complete), a damaged or foreign one
  // renamed aside, each reported. ReadOnly: a hot journal that cannot be
  // rolled back because the file cannot be written is an IoError, so an
  // unrecovered file is never read; while another program holds the write
  // lock the open waits for it (busyTimeout, then IoError Locked).
  // ReadWriteUnlocked: as ReadOnly, except that it undoes or moves aside a
  // journal itself, taking the write lock for that alone; an open that finds
  // no such journal never takes the lock. Create: a new, empty database; a journal left without
  // its database is renamed aside and reported (a finished one removed).
  static Pager open(Vfs& vfs, const std::string& path, OpenMode mode, PagerOptions options);
  // open() in two steps: the file alone, so that its first bytes can be
  // looked at before any journal is, then checkJournal().
  static Pager openFile(Vfs& vfs, const std::string& path, OpenMode mode, PagerOptions options);
  void checkJournal();

  Pager(Pager&&) noexcept;
  Pager& operator=(Pager&&) = delete;
  Pager(const Pager&) = delete;
  ~Pager();

  uint32_t pageSize() const { return pageSize_; }
  // Includes pages appended by the open transaction.
  uint32_t pageCount() const { return pageCount_; }
  PageRef get(uint32_t pageNumber);
  // The same; when the page must be read, one file read may fetch up to
  // `readAhead` pages from it on into the cache (outside a write
  // transaction), instead of the usual few: a scan that knows which pages it
  // needs next asks for exactly the run of them that follows.
  PageRef get(uint32_t pageNumber, uint32_t readAhead);

  bool writable() const { return vfs_ != nullptr && mode_ != OpenMode::ReadOnly; }
  const std::string& path() const { return path_; }
  // The path the file has through every symbolic link, resolved once at
  // open: its journal lies beside it, never beside a link to it.
  const std::string& filePath() const { return filePath_; }
  // The file's length in bytes, and its first `size` bytes (fewer when it is
  // shorter), as they are on disk.
  uint64_t fileSize();
  std::vector<uint8_t> readPrefix(size_t size);
  // Drops the page cache and takes the file's length afresh (outside a
  // transaction): what another program committed since is seen.
  void refresh();
  // Drops the page cache only (the check, which walks the file once).
  void forgetCleanPages() { clean_.clear(); }

  // A read transaction: from beginRead() to endRead() the file is seen as
  // one committed state (see the invariants). beginRead() refreshes as
  // refresh() does; it throws IoError Locked when another program's commit
  // does not end within busyTimeout. Pagers that hold the write lock (opened
  // ReadWrite or Create, or lockFile()) need no readers' lock and only
  // refresh.
  void beginRead();
  void endRead() noexcept;

  // The write lock outside a transaction, for work that reads a consistent
  // file and writes elsewhere (compaction). Deals with the journal and
  // refreshes as begin() does. No effect for ReadWrite and Create, which hold
  // it throughout; unlockFile() gives it back.
  void lockFile();
  void unlockFile() noexcept;

  // One write transaction at a time. Prefer the Transaction guard below.
  void begin();
  bool inTransaction() const { return state_ == PagerState::Writing || state_ == PagerState::WritingInPlace; }
  PagerState state() const { return state_; }
  // The page's image for changing in place; stays valid until the
  // transaction ends. Its size must stay pageSize().
  PageImage& modify(uint32_t pageNumber);
  // A new page of zeros at the end of the file; returns its number.
  uint32_t append();
  // Drops the pages from `newPageCount` on (an in-place compaction's last
  // step); commit() cuts the file, and a rollback or a crash brings them back.
  void truncate(uint32_t newPageCount);
  // Writes the pages this transaction appended to the file now and drops them
  // from memory, so that a transaction may append more than memory holds (an
  // import of a million notes). The journal is made hot first, with the size
  // the file may reach, and the readers stay locked out until the transaction
  // ends; a rollback, a failed commit or a crash cuts the file back. Pages
  // that existed before the transaction stay in memory until the commit, so
  // that the journal can hold their originals. References from modify() to
  // the pages written end (PageRefs keep their content); get() and modify()
  // read them back from the file. On failure the transaction is rolled back,
  // as a failed commit is, and the error rethrown.
  void spill();
  // spill() once more than PagerOptions::spillPages appended pages are held
  // in memory.
  void spillWhenLarge() {
    if (heldAppended_ > spillPages_) spill();
  }

  // Makes the changes durable and ends the transaction. On failure the file is
  // left as it was, the transaction has ended, and the error is rethrown; if
  // even restoring the file failed, needsRecovery() turns true.
  void commit();
  // Drops the changes and ends the transaction; no effect without one.
  void rollback() noexcept;

  // A commit failed half-way and the file could not be put back: it holds part
  // of a transaction until the database is opened again, which rolls it back
  // from the journal. Every further call throws until then.
  bool needsRecovery() const { return state_ == PagerState::Broken; }

 private:
  struct DirtyPage {
    PageRef original;  // null for an appended page
    std::shared_ptr<PageImage> working;
  };

  Pager(Vfs& vfs, std::string path, std::string filePath, OpenMode mode, std::unique_ptr<File> file,
        const PagerOptions& options);
  void notify(const Notice& notice);
  void dealWithJournal();
  // Takes the write lock of a ReadWriteUnlocked file, waiting for another
  // writer to give it back for at most busyTimeout (then IoError Locked).
  void awaitWriteLock();
  // Waits until no journal beside the file could undo anything, dealing with
  // one itself whenever it can take the write lock; with `stayReading` it
  // returns sharing the readers' lock.
  void awaitSettledJournal(bool stayReading);
  // One attempt of awaitSettledJournal() at a journal that could undo
  // something: false while another program holds the write lock.
  bool settleJournal();
  bool recoverWith(File& database);
  bool enterAsReader();
  void leaveAsReader() noexcept;
  void lockOutReaders();
  void letReadersIn() noexcept;
  void takeJournalUnderLock();
  void removeFinishedJournal();
  void checkUsable() const;
  void requireTransaction(const char* operation) const;
  PageRef readPage(uint32_t pageNumber, uint32_t readAhead);
  File& journalFile();
  void writeInPlace(const std::vector<std::pair<uint32_t, const PageImage*>>& pages);
  // False when even that failed: the Pager is then Broken.
  bool restoreAfterFailedCommit(const std::vector<std::pair<uint32_t, const PageImage*>>& originals,
                                uint64_t originalSize, bool databaseTouched) noexcept;
  void endTransaction() noexcept;
  // The lowest page that existed before the transaction and keeps its
  // content, with its hash, into `header` (journal.h).
  void chooseAnchor(journal::Header& header);
  // After a failed commit or spill: the file put back, the readers let in,
  // the transaction ended (Broken when the file could not be put back).
  void abandonTransaction(const std::vector<std::pair<uint32_t, const PageImage*>>& originals,
                          bool databaseTouched) noexcept;
  // Whether this Pager holds the write lock it takes per transaction.
  bool holdsOwnWriteLock() const;
  // Gives that lock back and goes Idle (or stays Broken).
  void releaseWriteLock() noexcept;

  std::unique_ptr<File> file_;
  uint32_t pageSize_;
  uint32_t pageCount_;
  Vfs* vfs_ = nullptr;  // null for the read-only constructor
  std::string path_;      // as the caller named it, for messages
  std::string filePath_;  // through every link (Vfs::resolve()): the file and its journal
  OpenMode mode_ = OpenMode::ReadOnly;
  Durability durability_ = Durability::None;
  NoticeSink notify_;
  std::chrono::milliseconds busyTimeout_ = kBusyTimeout;
  size_t spillPages_ = kSpillPages;
  std::unique_ptr<File> journal_;  // kept open between transactions

  // Fixed at open.
  bool lockPerTransaction_ = false;  // opened ReadWriteUnlocked
  bool cachePages_ = true;           // every mode but ReadWrite and Create
  // Facts about the journal.
  bool madeJournal_ = false;       // ReadWriteUnlocked: this Pager wrote a journal (so tidies it up)
  bool journalLeftAlone_ = false;  // a journal that could not be applied could not be moved either
  PagerState state_ = PagerState::Idle;
  PagerState transactionBegan_ = PagerState::Idle;  // Idle or Locked: where Writing returns to
  uint32_t committedPageCount_ = 0;
  std::map<uint32_t, DirtyPage> dirty_;
  uint64_t salt_ = 0;         // the open transaction's journal salt
  bool spilled_ = false;      // the open transaction wrote pages in place
  size_t heldAppended_ = 0;   // appended pages in dirty_ (spill() writes them)
  std::unordered_map<uint32_t, PageRef> clean_;  // when cachePages_
  std::vector<uint8_t> readAhead_;                // their read buffer, reused
};

// Scope guard for a transaction: begins on construction, rolls back on
// destruction unless commit() was called.
//
//   Transaction t(pager);
//   t.modify(5)[10] = 1;
//   uint32_t fresh = t.append();
//   t.commit();
class Transaction {
 public:
  explicit Transaction(Pager& pager) : pager_(pager) { pager_.begin(); }
  ~Transaction() { pager_.rollback(); }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  PageRef get(uint32_t pageNumber) { return pager_.get(pageNumber); }
  PageImage& modify(uint32_t pageNumber) { return pager_.modify(pageNumber); }
  uint32_t append() { return pager_.append(); }
  void spill() { pager_.spill(); }
  void truncate(uint32_t newPageCount) { pager_.truncate(newPageCount); }
  void commit() { pager_.commit(); }

 private:
  Pager& pager_;
};

}  // namespace jet
