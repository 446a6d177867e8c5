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
//  - Nothing reaches the file before commit(): modify() and append() work on
//    copies held in memory, and rollback() just drops them.
//  - commit() either makes the whole transaction durable or leaves the file as
//    it was (and throws). With Durability::Journal this holds across crashes
//    and power loss too: the original pages go to a rollback journal
//    (engine/journal.h) that is synced before any page is written in place,
//    and every open undoes a transaction that a crash cut short.
//  - While a Pager holds a file for writing no other writer can open it; a
//    second writer gets IoError of kind Locked.
//  - A read-only Pager reads a few pages ahead and keeps a small cache of
//    clean pages until forgetCleanPages(), which readers call at the start of
//    each operation; a writable one reads every page from the file when
//    asked.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/errors.h"
#include "engine/vfs.h"

namespace jet {

using PageImage = std::vector<uint8_t>;
using PageRef = std::shared_ptr<const PageImage>;

enum class Durability {
  Journal,   // atomic and durable: rollback journal and syncs (the normal case)
  SyncOnly,  // pages written in place, then synced; no journal. Only for a new
             // file that nobody uses until it is complete and put in place.
  None,      // neither journal nor sync: scratch files and benchmarks
};

struct PagerOptions {
  uint32_t pageSize = 4096;
  Durability durability = Durability::Journal;
  // Told about every journal that an open undid or had to ignore (damaged,
  // foreign, orphaned). The same texts are kept in Pager::warnings().
  std::function<void(const std::string&)> onWarning;
};

class Pager {
 public:
  // Read-only access to an already open file; no journal is looked at.
  Pager(std::unique_ptr<File> file, uint32_t pageSize);

  // Opens the database at `path`. Any journal beside it is dealt with first:
  // a hot one is rolled back, a damaged or foreign one removed, both reported.
  // ReadOnly: a hot journal that cannot be rolled back (the file cannot be
  // written, or another program is writing it) is an IoError, so an
  // unrecovered file is never read. Create: a new, empty database; a journal
  // left without its database is removed and reported.
  static Pager open(Vfs& vfs, const std::string& path, OpenMode mode, PagerOptions options = {});

  Pager(Pager&&) noexcept;
  Pager& operator=(Pager&&) = delete;
  Pager(const Pager&) = delete;
  ~Pager();

  uint32_t pageSize() const { return pageSize_; }
  // Includes pages appended by the open transaction.
  uint32_t pageCount() const { return pageCount_; }
  PageRef get(uint32_t pageNumber);

  bool writable() const { return vfs_ != nullptr && mode_ != OpenMode::ReadOnly; }
  // Drops the read-only cache. Readers call it as an operation starts, so a
  // page another program has changed since is read afresh.
  void forgetCleanPages() { clean_.clear(); }
  const std::vector<std::string>& warnings() const { return warnings_; }

  // One write transaction at a time. Prefer the Transaction guard below.
  void begin();
  bool inTransaction() const { return inTransaction_; }
  // The page's image for changing in place; stays valid until the
  // transaction ends. Its size must stay pageSize().
  PageImage& modify(uint32_t pageNumber);
  // A new page of zeros at the end of the file; returns its number.
  uint32_t append();
  // Drops the pages from `newPageCount` on (an in-place compaction's last
  // step); commit() cuts the file, and a rollback or a crash brings them back.
  void truncate(uint32_t newPageCount);
  // Makes the changes durable and ends the transaction. On failure the file is
  // left as it was, the transaction has ended, and the error is rethrown; if
  // even restoring the file failed, needsRecovery() turns true.
  void commit();
  // Drops the changes and ends the transaction; no effect without one.
  void rollback() noexcept;

  // A commit failed half-way and the file could not be put back: it holds part
  // of a transaction until the database is opened again, which rolls it back
  // from the journal. Every further call throws until then.
  bool needsRecovery() const { return needsRecovery_; }

 private:
  struct DirtyPage {
    PageRef original;  // null for an appended page
    std::shared_ptr<PageImage> working;
  };

  Pager(Vfs& vfs, std::string path, OpenMode mode, std::unique_ptr<File> file,
        const PagerOptions& options);
  void warn(const std::string& message);
  void checkUsable() const;
  void requireTransaction(const char* operation) const;
  PageRef readPage(uint32_t pageNumber);
  File& journalFile();
  void writeInPlace(const std::vector<std::pair<uint32_t, const PageImage*>>& pages);
  void restoreAfterFailedCommit(const std::vector<std::pair<uint32_t, const PageImage*>>& originals,
                                uint64_t originalSize, bool databaseTouched) noexcept;
  void endTransaction() noexcept;

  std::unique_ptr<File> file_;
  uint32_t pageSize_;
  uint32_t pageCount_;
  Vfs* vfs_ = nullptr;  // null for the read-only constructor
  std::string path_;
  OpenMode mode_ = OpenMode::ReadOnly;
  Durability durability_ = Durability::None;
  std::function<void(const std::string&)> onWarning_;
  std::vector<std::string> warnings_;
  std::unique_ptr<File> journal_;  // kept open between transactions

  bool inTransaction_ = false;
  bool needsRecovery_ = false;
  uint32_t committedPageCount_ = 0;
  std::map<uint32_t, DirtyPage> dirty_;
  std::unordered_map<uint32_t, PageRef> clean_;  // read-only pagers only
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
  void truncate(uint32_t newPageCount) { pager_.truncate(newPageCount); }
  void commit() { pager_.commit(); }

 private:
  Pager& pager_;
};

}  // namespace jet
