// Commit protocol (Durability::Journal):
//   1. the original content of every changed page that existed before the
//      transaction, the original file size and the identity of the database
//      go to the journal, which is synced;
//   2. the pages are written in place (changed and appended ones), the file
//      is cut to its new size if the transaction shrank it, and the database
//      is synced;
//   3. the journal's header is zeroed and synced: the commit point.
// A crash before 3 leaves a hot journal, and the next open writes the
// originals back and cuts the file to its old size. The journal file stays
// open between transactions and is removed when the Pager closes; a leftover
// one with a zeroed header is harmless and removed quietly at the next open.
//
// Recovery needs the write lock on the database: only then is it certain that
// no writer is in the middle of a transaction the journal belongs to.
#include "engine/pager.h"

#include <algorithm>
#include <utility>

#include "engine/journal.h"

namespace jet {
namespace {

using Warn = std::function<void(const std::string&)>;

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

// Deals with the journal beside a database that `db` holds open for writing.
void recover(Vfs& vfs, const std::string& path, File& db, uint32_t pageSize, const Warn& warn) {
  const std::string journalPath = journal::pathFor(path);
  if (!vfs.exists(journalPath)) return;

  journal::Contents contents;
  bool journalInvalidated = false;
  {
    std::unique_ptr<File> file;
    bool canWriteJournal = true;
    try {
      file = vfs.open(journalPath, OpenMode::ReadWrite);
    } catch (const IoError& e) {
      if (e.kind() == IoError::Kind::NotFound) return;
      canWriteJournal = false;
      file = vfs.open(journalPath, OpenMode::ReadOnly);
    }
    contents = journal::read(*file);

    if (contents.state == journal::Contents::State::Hot) {
      const journal::Header& h = contents.header;
      std::string foreign;
      const uint64_t size = db.size();
      const uint64_t originalPages = h.originalSize / pageSize;
      if (h.pageSize != pageSize) {
        foreign = "its page size " + std::to_string(h.pageSize) + " differs from the database's " +
                  std::to_string(pageSize);
      } else if (size < std::min(h.originalSize, h.finalSize) ||
                 size > std::max(h.originalSize, h.finalSize)) {
        foreign = "the database's size " + std::to_string(size) +
                  " does not fit the journal's record of it";
      } else if (h.anchorPage != journal::kNoAnchor) {
        PageImage anchor(pageSize);
        if (h.anchorPage >= originalPages ||
            db.read(uint64_t{h.anchorPage} * pageSize, anchor.data(), pageSize) != pageSize ||
            journal::hash64(anchor.data(), pageSize, h.salt) != h.anchorHash)
          foreign = "page " + std::to_string(h.anchorPage) + " of the database is not the one it recorded";
      }
      PageImage current(pageSize);
      for (const journal::Record& record : contents.records) {
        if (!foreign.empty()) break;
        if (record.pageNumber >= originalPages) {
          foreign = "it holds page " + std::to_string(record.pageNumber) +
                    ", which the database did not have";
          break;
        }
        // A page the transaction cut off may be gone already.
        if (db.read(uint64_t{record.pageNumber} * pageSize, current.data(), pageSize) != pageSize) continue;
        if (!journal::sectorsMatch(record, current.data(), h.salt))
          foreign = "page " + std::to_string(record.pageNumber) +
                    " of the database is neither as the journal's change found it nor as it left it";
      }

      if (!foreign.empty()) {
        file.reset();
        std::string outcome = "it was ignored and removed.";
        try {
          vfs.remove(journalPath);
        } catch (const IoError& e) {
          outcome = std::string("it was ignored. It could not be removed: ") + e.what();
        }
        warn("The journal " + quoted(journalPath) + " does not belong to this database (" + foreign +
             "); " + outcome);
        return;
      }

      for (const journal::Record& record : contents.records)
        db.write(uint64_t{record.pageNumber} * pageSize, record.original.data(), pageSize);
      if (db.size() != h.originalSize) db.truncate(h.originalSize);
      db.sync();
      // The database is whole again; now the journal must not undo anything
      // more, even if its removal below is lost in a crash.
      if (canWriteJournal) {
        journal::invalidate(*file);
        journalInvalidated = true;
      }
    }
  }

  // A journal whose header is zeroed can no longer undo anything, so failing
  // to remove it is harmless (the next commit replaces it); one that still
  // could must go, or a later open would apply it to a newer database.
  const bool invalidated = contents.state == journal::Contents::State::Finished || journalInvalidated;
  std::string notRemoved;
  try {
    vfs.remove(journalPath);
  } catch (const IoError& e) {
    if (contents.state == journal::Contents::State::Hot && !invalidated)
      throw IoError(e.kind(), "an interrupted change to " + quoted(path) +
                                  " was undone, but its journal cannot be removed: " + e.what());
    notRemoved = std::string(" It could not be removed: ") + e.what();
  }
  switch (contents.state) {
    case journal::Contents::State::Finished:
      break;
    case journal::Contents::State::Damaged:
      // The database is written only after the journal is synced whole, so a
      // journal cut short or torn by a crash belongs to a change that never
      // reached the database. Only damage from elsewhere can hide more.
      warn("The journal " + quoted(journalPath) + " is incomplete or damaged (" + contents.problem +
           "); it was ignored" + (notRemoved.empty() ? " and removed." : "." + notRemoved) +
           " The change it belonged to had not reached the database, unless the journal was "
           "damaged by something other than an interrupted write.");
      break;
    case journal::Contents::State::Hot:
      warn("An interrupted change to " + quoted(path) + " was undone from its journal.");
      break;
  }
}

// The state of the journal beside a database, read without the write lock.
journal::Contents::State peekJournal(Vfs& vfs, const std::string& path) {
  const std::string journalPath = journal::pathFor(path);
  if (!vfs.exists(journalPath)) return journal::Contents::State::Finished;
  std::unique_ptr<File> file;
  try {
    file = vfs.open(journalPath, OpenMode::ReadOnly);
  } catch (const IoError& e) {
    if (e.kind() == IoError::Kind::NotFound) return journal::Contents::State::Finished;
    throw;
  }
  return journal::read(*file).state;
}

}  // namespace

Pager::Pager(std::unique_ptr<File> file, uint32_t pageSize)
    : file_(std::move(file)), pageSize_(pageSize) {
  if (pageSize_ == 0) throw std::invalid_argument("page size 0");
  uint64_t bytes = file_->size();
  pageCount_ = static_cast<uint32_t>(bytes / pageSize_);
  committedPageCount_ = pageCount_;
}

Pager::Pager(Vfs& vfs, std::string path, OpenMode mode, std::unique_ptr<File> file,
             const PagerOptions& options)
    : Pager(std::move(file), options.pageSize) {
  vfs_ = &vfs;
  path_ = std::move(path);
  mode_ = mode;
  durability_ = options.durability;
  onWarning_ = options.onWarning;
  lockPerTransaction_ = mode == OpenMode::ReadWriteUnlocked;
  cachePages_ = mode == OpenMode::ReadOnly || mode == OpenMode::ReadWriteUnlocked;
}

Pager::Pager(Pager&& other) noexcept
    : file_(std::move(other.file_)),
      pageSize_(other.pageSize_),
      pageCount_(other.pageCount_),
      vfs_(std::exchange(other.vfs_, nullptr)),
      path_(std::move(other.path_)),
      mode_(other.mode_),
      durability_(other.durability_),
      onWarning_(std::move(other.onWarning_)),
      warnings_(std::move(other.warnings_)),
      journal_(std::move(other.journal_)),
      lockPerTransaction_(other.lockPerTransaction_),
      cachePages_(other.cachePages_),
      lockHeld_(std::exchange(other.lockHeld_, false)),
      unlockAtEnd_(std::exchange(other.unlockAtEnd_, false)),
      inTransaction_(std::exchange(other.inTransaction_, false)),
      needsRecovery_(other.needsRecovery_),
      committedPageCount_(other.committedPageCount_),
      dirty_(std::move(other.dirty_)),
      clean_(std::move(other.clean_)),
      readAhead_(std::move(other.readAhead_)) {}

Pager::~Pager() {
  journal_.reset();
  if (vfs_ == nullptr || durability_ != Durability::Journal || needsRecovery_) return;
  if (mode_ == OpenMode::ReadWrite || mode_ == OpenMode::Create) {
    try {
      // Only a finished journal is ever left open between transactions;
      // should the removal fail, the next open removes it.
      vfs_->remove(journal::pathFor(path_));
    } catch (...) {
    }
  } else if (lockPerTransaction_) {
    // The journal may be another writer's now, so it goes only under the
    // lock and only when it is finished; if the lock is taken, its holder
    // deals with the journal.
    try {
      if (!lockHeld_) {
        file_->lock();
        lockHeld_ = true;
      }
      removeFinishedJournal();
    } catch (...) {
    }
    unlockFile();
  }
}

Pager Pager::open(Vfs& vfs, const std::string& path, OpenMode mode, PagerOptions options) {
  Pager pager = openFile(vfs, path, mode, std::move(options));
  pager.checkJournal();
  return pager;
}

Pager Pager::openFile(Vfs& vfs, const std::string& path, OpenMode mode, PagerOptions options) {
  if (options.pageSize < 512 || options.pageSize > 65536)
    throw std::invalid_argument("page size " + std::to_string(options.pageSize) + " is not supported");
  return Pager(vfs, path, mode, vfs.open(path, mode), options);
}

void Pager::checkJournal(const std::function<void()>& whileLocked) {
  if (vfs_ == nullptr) return;
  dealWithJournal(whileLocked);
  // A rollback may have cut the file back.
  clean_.clear();
  pageCount_ = committedPageCount_ = static_cast<uint32_t>(file_->size() / pageSize_);
}

void Pager::dealWithJournal(const std::function<void()>& whileLocked) {
  Warn collect = [this](const std::string& message) { warn(message); };
  const std::string journalPath = journal::pathFor(path_);
  switch (mode_) {
    case OpenMode::Create:
      if (vfs_->exists(journalPath)) {
        vfs_->remove(journalPath);
        collect("The journal " + quoted(journalPath) +
                " was left without its database; it was ignored and removed.");
      }
      return;
    case OpenMode::ReadWrite:
      recover(*vfs_, path_, *file_, pageSize_, collect);
      if (whileLocked) whileLocked();
      return;
    case OpenMode::ReadWriteUnlocked: {
      try {
        file_->lock();
      } catch (const IoError& e) {
        if (e.kind() != IoError::Kind::Locked) throw;
        // Another program is in the middle of a transaction: a journal now
        // is the one it is filling, and a hot one leaves pages half written
        // until that program commits.
        if (peekJournal(*vfs_, path_) == journal::Contents::State::Hot)
          throw IoError(e.kind(), quoted(path_) + " has a journal of an unfinished change that must be "
                                  "undone before the database can be read, and it cannot be "
                                  "opened for writing to do so: " + e.what());
        return;
      }
      lockHeld_ = true;
      try {
        recover(*vfs_, path_, *file_, pageSize_, collect);
        if (whileLocked) whileLocked();
      } catch (...) {
        unlockFile();
        throw;
      }
      unlockFile();
      return;
    }
    case OpenMode::ReadOnly:
      break;
  }
  const journal::Contents::State state = peekJournal(*vfs_, path_);
  if (state == journal::Contents::State::Finished) return;
  std::unique_ptr<File> writer;
  try {
    writer = vfs_->open(path_, OpenMode::ReadWrite);
  } catch (const IoError& e) {
    // Without the write lock nobody can tell an abandoned journal from
    // one a writer is filling right now, and a hot one must be undone
    // before any page can be trusted.
    if (state == journal::Contents::State::Hot)
      throw IoError(e.kind(), quoted(path_) + " has a journal of an unfinished change that must be "
                              "undone before the database can be read, and it cannot be "
                              "opened for writing to do so: " + e.what());
    // A damaged journal is never applied, so reading is safe; while
    // another program writes, it is that writer's journal being filled.
    if (e.kind() != IoError::Kind::Locked)
      collect("The journal " + quoted(journalPath) +
              " is damaged and was ignored; it cannot be removed without write access: " + e.what());
  }
  if (writer) recover(*vfs_, path_, *writer, pageSize_, collect);
}

uint64_t Pager::fileSize() { return file_->size(); }

std::vector<uint8_t> Pager::readPrefix(size_t size) {
  std::vector<uint8_t> bytes(static_cast<size_t>(std::min<uint64_t>(file_->size(), size)));
  bytes.resize(file_->read(0, bytes.data(), bytes.size()));
  return bytes;
}

void Pager::refresh() {
  checkUsable();
  if (inTransaction_) throw std::logic_error("refresh() inside a transaction");
  clean_.clear();
  pageCount_ = committedPageCount_ = static_cast<uint32_t>(file_->size() / pageSize_);
}

void Pager::lockFile() {
  checkUsable();
  if (!writable()) throw std::logic_error(quoted(path_) + " was not opened for writing");
  if (!lockPerTransaction_) return;
  if (lockHeld_) throw std::logic_error(quoted(path_) + " is locked already");
  file_->lock();
  lockHeld_ = true;
  try {
    takeJournalUnderLock();
    refresh();
  } catch (...) {
    unlockFile();
    throw;
  }
}

void Pager::unlockFile() noexcept {
  if (!lockPerTransaction_ || !lockHeld_) return;
  // The journal is closed: another writer may remove it before this Pager
  // writes again, and on Windows an open one could not be removed.
  journal_.reset();
  clean_.clear();
  try {
    file_->unlock();
  } catch (...) {
  }
  lockHeld_ = false;
}

// With the write lock held: a journal a crashed writer left is undone; a
// finished one that was synced whole (so its name is durable) is kept open
// for this transaction instead of being made anew.
void Pager::takeJournalUnderLock() {
  const std::string journalPath = journal::pathFor(path_);
  if (!vfs_->exists(journalPath)) return;
  if (durability_ == Durability::Journal) {
    std::unique_ptr<File> file;
    try {
      file = vfs_->open(journalPath, OpenMode::ReadWrite);
    } catch (const IoError& e) {
      if (e.kind() == IoError::Kind::NotFound) return;
    }
    if (file && file->size() >= journal::kHeaderSize &&
        journal::read(*file).state == journal::Contents::State::Finished) {
      journal_ = std::move(file);
      return;
    }
  }
  recover(*vfs_, path_, *file_, pageSize_, [this](const std::string& message) { warn(message); });
}

void Pager::removeFinishedJournal() {
  const std::string journalPath = journal::pathFor(path_);
  if (!vfs_->exists(journalPath)) return;
  journal::Contents::State state;
  {
    std::unique_ptr<File> file = vfs_->open(journalPath, OpenMode::ReadOnly);
    state = journal::read(*file).state;
  }
  if (state == journal::Contents::State::Finished) vfs_->remove(journalPath);
}

void Pager::warn(const std::string& message) {
  warnings_.push_back(message);
  if (onWarning_) onWarning_(message);
}

void Pager::checkUsable() const {
  if (needsRecovery_)
    throw IoError(IoError::Kind::Other,
                  quoted(path_) + " holds part of a failed change" +
                      (durability_ == Durability::Journal
                           ? "; close the database and open it again to undo it from its journal"
                           : " that could not be undone (it was written without a journal)"));
}

void Pager::requireTransaction(const char* operation) const {
  checkUsable();
  if (!inTransaction_) throw std::logic_error(std::string(operation) + "() outside a transaction");
}

namespace {
// Read-only pagers fetch this many pages per file read (a scan or a check
// walks the file mostly upwards) and keep at most kCleanPages of them.
constexpr uint32_t kReadAheadPages = 8;
constexpr size_t kCleanPages = 1024;
}  // namespace

PageRef Pager::readPage(uint32_t pageNumber) {
  if (cachePages_) {
    auto cached = clean_.find(pageNumber);
    if (cached != clean_.end()) return cached->second;
    // A write transaction touches a few scattered pages: no reading ahead.
    uint32_t count = inTransaction_ ? 1 : std::min(kReadAheadPages, pageCount_ - pageNumber);
    std::vector<uint8_t>& block = readAhead_;
    block.resize(size_t{count} * pageSize_);
    size_t got = file_->read(uint64_t{pageNumber} * pageSize_, block.data(), block.size());
    if (got < pageSize_) throw FormatError("page " + std::to_string(pageNumber) + " is cut short");
    if (clean_.size() + count > kCleanPages) clean_.clear();
    PageRef wanted;
    for (uint32_t i = 0; i < count && size_t{i + 1} * pageSize_ <= got; ++i) {
      auto image = std::make_shared<PageImage>(block.begin() + ptrdiff_t(size_t{i} * pageSize_),
                                               block.begin() + ptrdiff_t(size_t{i + 1} * pageSize_));
      if (i == 0) wanted = image;
      clean_[pageNumber + i] = std::move(image);
    }
    return wanted;
  }
  auto image = std::make_shared<PageImage>(pageSize_);
  size_t got = file_->read(uint64_t{pageNumber} * pageSize_, image->data(), pageSize_);
  if (got != pageSize_) throw FormatError("page " + std::to_string(pageNumber) + " is cut short");
  return image;
}

PageRef Pager::get(uint32_t pageNumber) {
  checkUsable();
  if (pageNumber >= pageCount_)
    throw FormatError("page " + std::to_string(pageNumber) + " lies beyond the end of the file (" +
                      std::to_string(pageCount_) + " pages)");
  if (inTransaction_) {
    auto dirty = dirty_.find(pageNumber);
    if (dirty != dirty_.end()) return dirty->second.working;
  }
  return readPage(pageNumber);
}

void Pager::begin() {
  checkUsable();
  if (!writable()) throw std::logic_error(quoted(path_) + " was not opened for writing");
  if (inTransaction_) throw std::logic_error("a transaction is already open");
  if (lockPerTransaction_ && !lockHeld_) {
    lockFile();
    unlockAtEnd_ = true;
  }
  // A torn tail would be overwritten by the first appended page and could not
  // be restored by cutting the file back, so it is refused up front.
  if (file_->size() % pageSize_ != 0) {
    if (unlockAtEnd_) {
      unlockAtEnd_ = false;
      unlockFile();
    }
    throw FormatError(quoted(path_) + " ends inside a page (its size is not a multiple of " +
                      std::to_string(pageSize_) + "); it is damaged");
  }
  inTransaction_ = true;
  committedPageCount_ = pageCount_;
}

PageImage& Pager::modify(uint32_t pageNumber) {
  requireTransaction("modify");
  if (pageNumber >= pageCount_)
    throw FormatError("page " + std::to_string(pageNumber) + " lies beyond the end of the file (" +
                      std::to_string(pageCount_) + " pages)");
  auto dirty = dirty_.find(pageNumber);
  if (dirty == dirty_.end()) {
    PageRef original = readPage(pageNumber);
    dirty = dirty_.emplace(pageNumber, DirtyPage{original, std::make_shared<PageImage>(*original)}).first;
  }
  return *dirty->second.working;
}

uint32_t Pager::append() {
  requireTransaction("append");
  if (pageCount_ == UINT32_MAX) throw FormatError("the file cannot hold more pages");
  uint32_t pageNumber = pageCount_++;
  // A page that truncate() dropped earlier in this transaction keeps its
  // original for the journal; it only gets a fresh image.
  PageRef original;
  if (auto dropped = dirty_.find(pageNumber); dropped != dirty_.end()) original = dropped->second.original;
  dirty_[pageNumber] = DirtyPage{original, std::make_shared<PageImage>(pageSize_, 0)};
  return pageNumber;
}

void Pager::truncate(uint32_t newPageCount) {
  requireTransaction("truncate");
  if (newPageCount > pageCount_)
    throw std::logic_error("truncate() to " + std::to_string(newPageCount) + " pages would grow the file of " +
                           std::to_string(pageCount_) + " pages; use append()");
  for (uint32_t p = newPageCount; p < pageCount_; ++p) {
    if (p >= committedPageCount_) {
      dirty_.erase(p);  // appended in this transaction: nothing to undo
    } else if (dirty_.find(p) == dirty_.end()) {
      PageRef original = readPage(p);  // the journal must be able to bring it back
      dirty_.emplace(p, DirtyPage{original, std::make_shared<PageImage>(*original)});
    }
  }
  pageCount_ = newPageCount;
}

void Pager::rollback() noexcept {
  if (inTransaction_) {
    pageCount_ = committedPageCount_;
    endTransaction();
  }
}

void Pager::endTransaction() noexcept {
  dirty_.clear();
  inTransaction_ = false;
  // The cache holds pages as they were before the commit.
  clean_.clear();
  if (unlockAtEnd_) {
    unlockAtEnd_ = false;
    unlockFile();
  }
}

File& Pager::journalFile() {
  if (!journal_) {
    const std::string journalPath = journal::pathFor(path_);
    vfs_->remove(journalPath);  // a finished one the last open could not remove
    journal_ = vfs_->createLike(journalPath, path_);
  }
  return *journal_;
}

void Pager::writeInPlace(const std::vector<std::pair<uint32_t, const PageImage*>>& pages) {
  // Appended pages (an import or a compaction adds thousands) go out in runs
  // of up to 1 MiB rather than one call per page; the few pages that existed
  // before are written one by one. `pages` is in page order.
  constexpr size_t kMaxRunBytes = size_t{1} << 20;
  std::vector<uint8_t> run;
  for (size_t first = 0; first < pages.size();) {
    size_t end = first + 1;
    while (pages[first].first >= committedPageCount_ && end < pages.size() &&
           pages[end].first == pages[end - 1].first + 1 && (end - first + 1) * pageSize_ <= kMaxRunBytes)
      ++end;
    const uint64_t offset = uint64_t{pages[first].first} * pageSize_;
    if (end == first + 1) {
      file_->write(offset, pages[first].second->data(), pageSize_);
    } else {
      run.resize((end - first) * pageSize_);
      for (size_t i = first; i < end; ++i)
        std::copy(pages[i].second->begin(), pages[i].second->end(), run.begin() + ptrdiff_t((i - first) * pageSize_));
      file_->write(offset, run.data(), run.size());
    }
    first = end;
  }
}

void Pager::commit() {
  requireTransaction("commit");
  for (const auto& [pageNumber, page] : dirty_)
    if (page.working->size() != pageSize_) {
      std::logic_error error("page " + std::to_string(pageNumber) + " was resized during the transaction");
      rollback();
      throw error;
    }

  // What changed: pages that differ from their original, appended pages, and
  // pages cut off the end (which are not written, but journaled).
  std::vector<std::pair<uint32_t, const PageImage*>> writes;
  std::vector<std::pair<uint32_t, const PageImage*>> originals;
  for (const auto& [pageNumber, page] : dirty_) {
    if (pageNumber >= pageCount_) {
      if (page.original) originals.emplace_back(pageNumber, page.original.get());
      continue;
    }
    if (page.original && *page.original == *page.working) continue;
    writes.emplace_back(pageNumber, page.working.get());
    if (page.original) originals.emplace_back(pageNumber, page.original.get());
  }
  if (writes.empty() && pageCount_ == committedPageCount_) {
    rollback();
    return;
  }
  const uint64_t originalSize = uint64_t{committedPageCount_} * pageSize_;
  const uint64_t finalSize = uint64_t{pageCount_} * pageSize_;

  bool databaseTouched = false;
  try {
    if (durability_ == Durability::Journal) {
      journal::Header header;
      header.pageSize = pageSize_;
      header.salt = journal::newSalt();
      header.originalSize = originalSize;
      header.finalSize = finalSize;
      header.recordCount = static_cast<uint32_t>(originals.size());
      for (uint32_t p = 0; p < std::min(committedPageCount_, pageCount_); ++p) {
        auto dirty = dirty_.find(p);
        if (dirty != dirty_.end() && *dirty->second.original != *dirty->second.working) continue;
        PageRef anchor = dirty != dirty_.end() ? dirty->second.original : readPage(p);
        header.anchorPage = p;
        header.anchorHash = journal::hash64(anchor->data(), pageSize_, header.salt);
        break;
      }
      std::vector<journal::PageOriginal> journalRecords;
      journalRecords.reserve(originals.size());
      for (const auto& [pageNumber, image] : originals) {
        const DirtyPage& page = dirty_.at(pageNumber);
        const PageImage* replacement = pageNumber < pageCount_ ? page.working.get() : image;
        journalRecords.push_back({pageNumber, image, replacement});
      }
      journal::write(journalFile(), header, journalRecords);
    }
    databaseTouched = true;
    writeInPlace(writes);
    if (finalSize < originalSize) file_->truncate(finalSize);
    if (durability_ != Durability::None) file_->sync();
    if (durability_ == Durability::Journal) journal::invalidate(*journal_);
  } catch (...) {
    restoreAfterFailedCommit(originals, originalSize, databaseTouched);
    pageCount_ = committedPageCount_;
    endTransaction();
    throw;
  }
  committedPageCount_ = pageCount_;
  endTransaction();
}

void Pager::restoreAfterFailedCommit(const std::vector<std::pair<uint32_t, const PageImage*>>& originals,
                                     uint64_t originalSize, bool databaseTouched) noexcept {
  if (!databaseTouched) {
    // The database is as it was. A journal left hot would only write back
    // what is already there, but it is invalidated all the same; if that fails
    // the handle is dropped and the next commit starts a new journal.
    try {
      if (journal_) journal::invalidate(*journal_);
    } catch (...) {
      journal_.reset();
    }
    return;
  }
  try {
    writeInPlace(originals);
    if (file_->size() != originalSize) file_->truncate(originalSize);
    if (durability_ != Durability::None) file_->sync();
    if (journal_) journal::invalidate(*journal_);
  } catch (...) {
    // The journal still holds the originals, and the next open undoes the
    // transaction from it. Until then this Pager refuses all work.
    journal_.reset();
    needsRecovery_ = true;
  }
}

}  // namespace jet
