// Commit protocol (Durability::Journal):
//   1. the original content of every changed page that existed before the
//      transaction and the hashes of every new page go to the journal, whose
//      header stays zeros; it is synced;
//   2. readers are locked out (the pending lock, then the readers' lock alone,
//      waiting for those there are);
//   3. the journal's header is written and synced: the journal is hot;
//   4. the pages are written in place (changed and appended ones), the file
//      is cut to its new size if the transaction shrank it, and the database
//      is synced;
//   5. the journal's header is zeroed and synced: the commit point;
//   6. readers are let in again.
// A crash between 3 and 5 leaves a hot journal, and the next open writes the
// originals back and cuts the file to its old size (or keeps the change when
// every page of it had been written). The journal file stays between
// transactions and is removed when the Pager closes (journal.h); a leftover
// one with a zeroed header is harmless, and the next writer takes it.
//
// Recovery needs the write lock on the database: only then is it certain that
// no writer is in the middle of a transaction the journal belongs to. It
// writes in place only while it holds the readers' lock alone, as a commit.
#include "engine/pager/pager.h"

#include <algorithm>
#include <optional>
#include <thread>
#include <utility>

#include "engine/pager/journal.h"

namespace jet {
namespace {

using Clock = std::chrono::steady_clock;

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

// Calls `attempt` until it succeeds or `timeout` has passed, sleeping a
// little longer each time in between; false when it never succeeded.
template <class Attempt>
bool retryFor(std::chrono::milliseconds timeout, Attempt&& attempt) {
  const Clock::time_point deadline = Clock::now() + timeout;
  std::chrono::milliseconds pause{1};
  for (;;) {
    if (attempt()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds{25});
  }
}

std::string seconds(std::chrono::milliseconds timeout) {
  const auto tenths = (timeout.count() + 50) / 100;
  return std::to_string(tenths / 10) + (tenths % 10 ? "." + std::to_string(tenths % 10) : "") + " s";
}

IoError inUse(const std::string& path, IoError::Holder holder, std::chrono::milliseconds timeout) {
  const std::string what = holder == IoError::Holder::Reader ? "is reading" : "is changing";
  return IoError(IoError::Kind::Locked,
                 quoted(path) + " is in use by another program, which " + what + " it; it did not become free within " +
                     seconds(timeout) + ". Try again in a moment",
                 holder, timeout);
}

// The readers' lock alone on `db`, the pending lock first so that no new
// reader starts while the ones there are finish. IoError Locked after
// `timeout`.
void excludeReaders(File& db, const std::string& path, std::chrono::milliseconds timeout) {
  bool done = retryFor(timeout, [&] {
    return db.tryLock(LockRange::Pending, LockMode::Exclusive) && db.tryLock(LockRange::Readers, LockMode::Exclusive);
  });
  if (done) return;
  db.tryLock(LockRange::Pending, LockMode::None);
  throw inUse(path, IoError::Holder::Reader, timeout);
}

void readmitReaders(File& db) noexcept {
  try {
    db.tryLock(LockRange::Readers, LockMode::None);
    db.tryLock(LockRange::Pending, LockMode::None);
  } catch (...) {
  }
}

// Every open, removal and renaming of a journal goes through here. No program
// of ours keeps the journal from another: it is opened so that it may be
// removed or renamed meanwhile (vfs.h), and it is removed or renamed only by
// the holder of the write lock with the readers locked out, while readers
// look at it only sharing the readers' lock. A program not ours (a virus
// scanner, a backup) may still hold it for a moment: `operation` is tried
// again while the journal is in use, for up to `timeout` (once for zero).
template <class Operation>
auto onJournal(std::chrono::milliseconds timeout, Operation&& operation) -> decltype(operation()) {
  const Clock::time_point deadline = Clock::now() + timeout;
  std::chrono::milliseconds pause{1};
  for (;;) {
    try {
      return operation();
    } catch (const IoError& e) {
      if (e.kind() != IoError::Kind::Locked || timeout.count() == 0) throw;
      if (Clock::now() >= deadline)
        throw IoError(e.kind(), std::string(e.what()) + "; it did not become free within " + seconds(timeout),
                      e.holder(), timeout);
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds{25});
  }
}

std::unique_ptr<File> openJournal(Vfs& vfs, const std::string& journalPath, OpenMode mode,
                                  std::chrono::milliseconds timeout) {
  return onJournal(timeout, [&] { return vfs.open(journalPath, mode, Removal::Allowed); });
}

void removeJournal(Vfs& vfs, const std::string& journalPath, std::chrono::milliseconds timeout) {
  onJournal(timeout, [&] { vfs.remove(journalPath); });
}

// The journal's state, read without any lock.
journal::Contents::State peekJournal(Vfs& vfs, const std::string& path, std::chrono::milliseconds timeout) {
  const std::string journalPath = journal::pathFor(path);
  if (!vfs.exists(journalPath)) return journal::Contents::State::Finished;
  std::unique_ptr<File> file;
  try {
    file = openJournal(vfs, journalPath, OpenMode::ReadOnly, timeout);
  } catch (const IoError& e) {
    if (e.kind() == IoError::Kind::NotFound) return journal::Contents::State::Finished;
    throw;
  }
  return journal::read(*file).state;
}

// Removes the journal beside `path` if it is finished, the readers of `db`
// (whose write lock the caller holds) locked out meanwhile. False, and the
// journal left alone, when it is not finished.
bool removeFinishedJournalOf(Vfs& vfs, File& db, const std::string& path, std::chrono::milliseconds timeout) {
  const std::string journalPath = journal::pathFor(path);
  if (!vfs.exists(journalPath)) return true;
  excludeReaders(db, path, timeout);
  try {
    const bool finished = peekJournal(vfs, path, timeout) == journal::Contents::State::Finished;
    if (finished) removeJournal(vfs, journalPath, timeout);
    readmitReaders(db);
    return finished;
  } catch (...) {
    readmitReaders(db);
    throw;
  }
}

// Renames a journal that cannot be applied to "<journal>.<why>-N", the first
// N free, so that no earlier one is overwritten. Returns the new path, or
// nothing (with the reason in `failure`) when it could not be renamed.
std::optional<std::string> setAside(Vfs& vfs, const std::string& journalPath, const std::string& why,
                                    std::chrono::milliseconds timeout, std::string& failure) {
  try {
    for (int n = 1; n < 1000; ++n) {
      std::string kept = journalPath + "." + why + "-" + std::to_string(n);
      if (vfs.exists(kept)) continue;
      onJournal(timeout, [&] { vfs.replace(journalPath, kept); });
      return kept;
    }
    failure = "there are a thousand kept journals beside it already";
  } catch (const IoError& e) {
    failure = e.what();
  }
  return std::nullopt;
}

// Keeps aside a journal that must not be applied and says so. False when it
// could not be moved: it is still in place.
bool keepJournal(Vfs& vfs, const std::string& journalPath, const std::string& why, const std::string& what,
                 const std::string& consequence, std::chrono::milliseconds timeout, const NoticeSink& notify) {
  std::string failure;
  std::optional<std::string> kept = setAside(vfs, journalPath, why, timeout, failure);
  if (kept) {
    notify({Notice::Kind::JournalKept, what + "; it was not applied, and was kept as " + quoted(*kept) + "." + consequence,
            *kept});
    return true;
  }
  notify({Notice::Kind::JournalLeftInPlace,
          what + "; it was not applied. It could not be moved aside (" + failure +
              "), so the database cannot be changed until it is moved or deleted." + consequence,
          journalPath});
  return false;
}

// Why a hot journal does not belong to the database in `db`, or "" when it
// does.
std::string foreignness(const journal::Contents& contents, File& db, uint32_t pageSize) {
  const journal::Header& h = contents.header;
  const uint64_t size = db.size();
  const uint64_t originalPages = h.originalSize / pageSize;
  if (h.pageSize != pageSize)
    return "its page size " + std::to_string(h.pageSize) + " differs from the database's " + std::to_string(pageSize);
  if (size < std::min(h.originalSize, h.finalSize) || size > std::max(h.originalSize, h.finalSize))
    return "the database's size " + std::to_string(size) + " does not fit the journal's record of it";
  const uint64_t finalPages = h.finalSize / pageSize;
  if (h.appendedCount != journal::kUnhashedAppends &&
      uint64_t{h.appendedCount} != (finalPages > originalPages ? finalPages - originalPages : 0))
    return "it records " + std::to_string(h.appendedCount) + " appended pages for a change from " +
           std::to_string(h.originalSize) + " to " + std::to_string(h.finalSize) + " bytes";
  if (h.anchorPage != journal::kNoAnchor) {
    PageImage anchor(pageSize);
    if (h.anchorPage >= originalPages ||
        db.read(uint64_t{h.anchorPage} * pageSize, anchor.data(), pageSize) != pageSize ||
        journal::hash64(anchor.data(), pageSize, h.salt) != h.anchorHash)
      return "page " + std::to_string(h.anchorPage) + " of the database is not the one it recorded";
  }
  PageImage current(pageSize);
  for (const journal::Record& record : contents.records) {
    if (record.pageNumber >= originalPages)
      return "it holds page " + std::to_string(record.pageNumber) + ", which the database did not have";
    // A page the transaction cut off may be gone already.
    if (db.read(uint64_t{record.pageNumber} * pageSize, current.data(), pageSize) != pageSize) continue;
    if (!journal::sectorsMatch(record, current.data(), h.salt))
      return "page " + std::to_string(record.pageNumber) +
             " of the database is neither as the journal's change found it nor as it left it";
  }
  return "";
}

// Whether the database in `db` already holds the whole result of the
// journal's transaction (journal.h): its final size, and the new content of
// every journaled page still in the file and of every appended page.
bool transactionComplete(const journal::Contents& contents, File& db, uint32_t pageSize) {
  const journal::Header& h = contents.header;
  // Pages written before the commit are not hashed: such a change is undone.
  if (h.appendedCount == journal::kUnhashedAppends) return false;
  if (db.size() != h.finalSize) return false;
  const uint64_t finalPages = h.finalSize / pageSize;
  PageImage current(pageSize);
  for (const journal::Record& record : contents.records) {
    if (record.pageNumber >= finalPages) continue;
    if (db.read(uint64_t{record.pageNumber} * pageSize, current.data(), pageSize) != pageSize ||
        !journal::holdsNewContent(record, current.data(), h.salt))
      return false;
  }
  const uint64_t firstAppended = h.originalSize / pageSize;
  for (size_t i = 0; i < contents.appendedHashes.size(); ++i) {
    if (db.read((firstAppended + i) * pageSize, current.data(), pageSize) != pageSize ||
        journal::pageHash(current.data(), pageSize, h.salt) != contents.appendedHashes[i])
      return false;
  }
  return true;
}

// Deals with the journal beside a database whose write lock is held through
// `db` (open for writing), the readers locked out: a finished one is removed,
// a hot one undone (or, when its transaction is complete, retired), anything
// else kept aside. False when a journal that cannot be applied could not be
// moved aside.
bool recoverExcludingReaders(Vfs& vfs, const std::string& path, File& db, uint32_t pageSize,
                             const NoticeSink& notify, std::chrono::milliseconds busyTimeout) {
  const std::string journalPath = journal::pathFor(path);
  journal::Contents contents;
  bool journalInvalidated = false;
  bool completed = false;
  {
    std::unique_ptr<File> file;
    bool canWriteJournal = true;
    try {
      file = openJournal(vfs, journalPath, OpenMode::ReadWrite, busyTimeout);
    } catch (const IoError& e) {
      if (e.kind() == IoError::Kind::NotFound) return true;
      canWriteJournal = false;
      file = openJournal(vfs, journalPath, OpenMode::ReadOnly, busyTimeout);
    }
    contents = journal::read(*file);

    if (contents.state == journal::Contents::State::Damaged) {
      file.reset();
      return keepJournal(vfs, journalPath, "damaged",
                         "The journal " + quoted(journalPath) + " of " + quoted(path) + " is damaged (" +
                             contents.problem + ")",
                         " The database may hold part of the change the journal was to undo: check it, and "
                         "compact it to repair what the check finds.",
                         busyTimeout, notify);
    }
    if (contents.state == journal::Contents::State::Hot) {
      const std::string foreign = foreignness(contents, db, pageSize);
      if (!foreign.empty()) {
        file.reset();
        return keepJournal(vfs, journalPath, "foreign",
                           "The journal " + quoted(journalPath) + " does not belong to this database (" + foreign + ")",
                           "", busyTimeout, notify);
      }
      const journal::Header& h = contents.header;
      completed = transactionComplete(contents, db, pageSize);
      if (!completed) {
        for (const journal::Record& record : contents.records)
          db.write(uint64_t{record.pageNumber} * pageSize, record.original.data(), pageSize);
        if (db.size() != h.originalSize) db.truncate(h.originalSize);
      }
      // The database is whole again; now the journal must not undo anything
      // more, even if its removal below is lost in a crash.
      db.sync();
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
  try {
    removeJournal(vfs, journalPath, busyTimeout);
  } catch (const IoError& e) {
    if (!invalidated)
      throw IoError(e.kind(), "an interrupted change to " + quoted(path) +
                                  " was dealt with, but its journal cannot be removed: " + e.what());
  }
  if (contents.state == journal::Contents::State::Hot)
    notify({Notice::Kind::JournalUndone,
            completed ? "An interrupted change to " + quoted(path) +
                            " had been written in full before it stopped; it was kept, and its journal retired."
                      : "An interrupted change to " + quoted(path) + " was undone from its journal."});
  return true;
}

// recoverExcludingReaders() with the readers of `db` locked out for as long
// (waiting for them up to `busyTimeout`, then IoError Locked): readers look
// at the journal on their way in, and none may meet it while it is written
// back, rewritten, renamed or removed. The notices are told once the readers
// are let in again, so that a sink that takes its time keeps nobody out.
bool recover(Vfs& vfs, const std::string& path, File& db, uint32_t pageSize, const NoticeSink& notify,
             std::chrono::milliseconds busyTimeout) {
  if (!vfs.exists(journal::pathFor(path))) return true;
  std::vector<Notice> told;
  const NoticeSink tell = [&](const Notice& notice) { told.push_back(notice); };
  excludeReaders(db, path, busyTimeout);
  bool dealtWith = false;
  try {
    dealtWith = recoverExcludingReaders(vfs, path, db, pageSize, tell, busyTimeout);
  } catch (...) {
    readmitReaders(db);
    for (const Notice& notice : told) notify(notice);
    throw;
  }
  readmitReaders(db);
  for (const Notice& notice : told) notify(notice);
  return dealtWith;
}

}  // namespace

Pager::Pager(std::unique_ptr<File> file, uint32_t pageSize)
    : file_(std::move(file)), pageSize_(pageSize) {
  if (pageSize_ == 0) throw std::invalid_argument("page size 0");
  uint64_t bytes = file_->size();
  pageCount_ = static_cast<uint32_t>(bytes / pageSize_);
  committedPageCount_ = pageCount_;
}

Pager::Pager(Vfs& vfs, std::string path, std::string filePath, OpenMode mode, std::unique_ptr<File> file,
             const PagerOptions& options)
    : Pager(std::move(file), options.pageSize) {
  vfs_ = &vfs;
  path_ = std::move(path);
  filePath_ = std::move(filePath);
  mode_ = mode;
  durability_ = options.durability;
  notify_ = options.onNotice;
  busyTimeout_ = options.busyTimeout;
  spillPages_ = options.spillPages;
  lockPerTransaction_ = mode == OpenMode::ReadWriteUnlocked;
  cachePages_ = mode == OpenMode::ReadOnly || mode == OpenMode::ReadWriteUnlocked;
}

Pager::Pager(Pager&& other) noexcept
    : file_(std::move(other.file_)),
      pageSize_(other.pageSize_),
      pageCount_(other.pageCount_),
      vfs_(std::exchange(other.vfs_, nullptr)),
      path_(std::move(other.path_)),
      filePath_(std::move(other.filePath_)),
      mode_(other.mode_),
      durability_(other.durability_),
      notify_(std::move(other.notify_)),
      busyTimeout_(other.busyTimeout_),
      spillPages_(other.spillPages_),
      journal_(std::move(other.journal_)),
      lockPerTransaction_(other.lockPerTransaction_),
      cachePages_(other.cachePages_),
      madeJournal_(other.madeJournal_),
      journalLeftAlone_(other.journalLeftAlone_),
      state_(std::exchange(other.state_, PagerState::Idle)),
      transactionBegan_(other.transactionBegan_),
      committedPageCount_(other.committedPageCount_),
      dirty_(std::move(other.dirty_)),
      salt_(other.salt_),
      spilled_(other.spilled_),
      heldAppended_(other.heldAppended_),
      clean_(std::move(other.clean_)),
      readAhead_(std::move(other.readAhead_)) {}

Pager::~Pager() {
  journal_.reset();
  if (!file_) return;  // moved from
  endRead();
  if (vfs_ == nullptr || durability_ != Durability::Journal || state_ == PagerState::Broken) return;
  if (mode_ == OpenMode::ReadWrite || mode_ == OpenMode::Create) {
    try {
      // Only a finished journal is ever left open between transactions.
      // It goes once the readers there are have left (as a commit waits for
      // them); should they stay longer, or the removal fail, it stays,
      // undoing nothing, and the next writer takes it.
      removeFinishedJournal();
    } catch (...) {
    }
  } else if (lockPerTransaction_ && (madeJournal_ || holdsOwnWriteLock())) {
    // The journal may be another writer's now, so it goes only under the
    // lock and only when it is finished; if the lock is taken, its holder
    // deals with the journal. A handle that never wrote leaves it alone and
    // never takes the lock: a reader does not keep a writer out.
    try {
      if (!holdsOwnWriteLock()) {
        file_->lock();
        state_ = PagerState::Locked;
      }
      removeFinishedJournal();
    } catch (...) {
    }
    if (holdsOwnWriteLock()) releaseWriteLock();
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
  // Opened, and its journal named, by the path it has through every link, so
  // that every program reaching the file by any path meets the same journal.
  std::string filePath = vfs.resolve(path);
  std::unique_ptr<File> file = vfs.open(filePath, mode);
  return Pager(vfs, path, std::move(filePath), mode, std::move(file), options);
}

void Pager::checkJournal() {
  if (vfs_ == nullptr) return;
  dealWithJournal();
  // A rollback may have cut the file back.
  clean_.clear();
  pageCount_ = committedPageCount_ = static_cast<uint32_t>(file_->size() / pageSize_);
}

void Pager::dealWithJournal() {
  const std::string journalPath = journal::pathFor(filePath_);
  switch (mode_) {
    case OpenMode::Create:
      if (!vfs_->exists(journalPath)) return;
      if (peekJournal(*vfs_, filePath_, busyTimeout_) == journal::Contents::State::Finished) {
        removeJournal(*vfs_, journalPath, busyTimeout_);
        return;
      }
      keepJournal(*vfs_, journalPath, "foreign",
                  "The journal " + quoted(journalPath) + " was left without its database " + quoted(path_), "",
                  busyTimeout_, [this](const Notice& notice) { notify(notice); });
      return;
    case OpenMode::ReadWrite:
      journalLeftAlone_ = !recoverWith(*file_);
      return;
    case OpenMode::ReadWriteUnlocked:
    case OpenMode::ReadOnly:
      // The write lock is taken only when a journal must be undone or moved
      // aside (settleJournal()): an open for reading never keeps a writer
      // waiting. A journal seen while another program holds the lock may be
      // that writer's own, so it is waited for until it settles.
      awaitSettledJournal(false);
      return;
  }
}

bool Pager::recoverWith(File& database) {
  return recover(*vfs_, filePath_, database, pageSize_, [this](const Notice& notice) { notify(notice); },
                 busyTimeout_);
}

bool Pager::enterAsReader() {
  if (!file_->tryLock(LockRange::Pending, LockMode::Shared)) return false;
  bool entered = false;
  try {
    entered = file_->tryLock(LockRange::Readers, LockMode::Shared);
  } catch (...) {
    file_->tryLock(LockRange::Pending, LockMode::None);
    throw;
  }
  file_->tryLock(LockRange::Pending, LockMode::None);
  return entered;
}

void Pager::leaveAsReader() noexcept {
  try {
    file_->tryLock(LockRange::Readers, LockMode::None);
  } catch (...) {
  }
}

void Pager::awaitSettledJournal(bool stayReading) {
  const Clock::time_point deadline = Clock::now() + busyTimeout_;
  std::chrono::milliseconds pause{1};
  bool hotAndHeld = false;
  std::optional<IoError> journalHeld;  // by a program not ours, at the last look
  for (;;) {
    bool dealtWith = false;
    if (enterAsReader()) {
      // Sharing the readers' lock, no live writer's journal is hot: one that
      // could undo anything was left by a writer that stopped, or put here.
      std::optional<journal::Contents::State> state;
      journalHeld.reset();
      try {
        state = peekJournal(*vfs_, filePath_, std::chrono::milliseconds{0});
      } catch (const IoError& e) {
        leaveAsReader();
        if (e.kind() != IoError::Kind::Locked) throw;
        journalHeld = e;  // looked at again below
      } catch (...) {
        leaveAsReader();
        throw;
      }
      if (state) {
        if (*state == journal::Contents::State::Finished || journalLeftAlone_) {
          if (!stayReading) leaveAsReader();
          return;
        }
        leaveAsReader();
        dealtWith = settleJournal();
        hotAndHeld = !dealtWith && *state == journal::Contents::State::Hot;
      }
    }
    if (Clock::now() >= deadline) {
      if (journalHeld)
        throw IoError(IoError::Kind::Locked,
                      std::string(journalHeld->what()) + "; it did not become free within " + seconds(busyTimeout_),
                      journalHeld->holder(), busyTimeout_);
      if (hotAndHeld)
        throw IoError(IoError::Kind::Locked,
                      quoted(path_) + " has a journal of an unfinished change that must be undone before the "
                                      "database can be read, and another program holds the database for writing. " +
                          inUse(path_, IoError::Holder::Writer, busyTimeout_).what(),
                      IoError::Holder::Writer, busyTimeout_);
      throw inUse(path_, IoError::Holder::Writer, busyTimeout_);
    }
    if (dealtWith) continue;  // look again at once
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds{25});
  }
}

bool Pager::settleJournal() {
  switch (mode_) {
    case OpenMode::ReadWrite:
    case OpenMode::Create:
      journalLeftAlone_ = !recoverWith(*file_);
      return true;
    case OpenMode::ReadWriteUnlocked: {
      if (holdsOwnWriteLock()) {
        journalLeftAlone_ = !recoverWith(*file_);
        return true;
      }
      try {
        file_->lock();
      } catch (const IoError& e) {
        if (e.kind() == IoError::Kind::Locked) return false;
        throw;
      }
      state_ = PagerState::Locked;
      try {
        journalLeftAlone_ = !recoverWith(*file_);
      } catch (...) {
        releaseWriteLock();
        throw;
      }
      releaseWriteLock();
      return true;
    }
    case OpenMode::ReadOnly:
      break;
  }
  std::unique_ptr<File> writer;
  try {
    writer = vfs_->open(filePath_, OpenMode::ReadWrite);
  } catch (const IoError& e) {
    if (e.kind() == IoError::Kind::Locked) return false;
    // Without write access the journal can be neither undone nor moved.
    const journal::Contents::State state = peekJournal(*vfs_, filePath_, busyTimeout_);
    if (state == journal::Contents::State::Hot)
      throw IoError(e.kind(), quoted(path_) + " has a journal of an unfinished change that must be "
                              "undone before the database can be read, and it cannot be "
                              "opened for writing to do so: " + e.what());
    if (state == journal::Contents::State::Damaged)
      notify({Notice::Kind::JournalLeftInPlace,
              "The journal " + quoted(journal::pathFor(filePath_)) + " of " + quoted(path_) +
                  " is damaged and was not applied; it cannot be moved aside without write access (" + e.what() +
                  "). The database may hold part of the change the journal was to undo: check it.",
              journal::pathFor(filePath_)});
    journalLeftAlone_ = true;
    return true;
  }
  journalLeftAlone_ = !recoverWith(*writer);
  return true;
}

void Pager::beginRead() {
  checkUsable();
  if (state_ != PagerState::Idle && state_ != PagerState::Locked)
    throw std::logic_error("a transaction is already open on " + quoted(path_));
  if (vfs_ != nullptr && state_ == PagerState::Idle && mode_ != OpenMode::ReadWrite && mode_ != OpenMode::Create) {
    awaitSettledJournal(true);
    state_ = PagerState::Reading;
  }
  try {
    refresh();
  } catch (...) {
    endRead();
    throw;
  }
}

void Pager::endRead() noexcept {
  if (state_ != PagerState::Reading) return;
  state_ = PagerState::Idle;
  leaveAsReader();
}

uint64_t Pager::fileSize() { return file_->size(); }

std::vector<uint8_t> Pager::readPrefix(size_t size) {
  std::vector<uint8_t> bytes(static_cast<size_t>(std::min<uint64_t>(file_->size(), size)));
  bytes.resize(file_->read(0, bytes.data(), bytes.size()));
  return bytes;
}

void Pager::refresh() {
  checkUsable();
  if (inTransaction()) throw std::logic_error("refresh() inside a transaction");
  clean_.clear();
  pageCount_ = committedPageCount_ = static_cast<uint32_t>(file_->size() / pageSize_);
}

void Pager::lockFile() {
  checkUsable();
  if (!writable()) throw std::logic_error(quoted(path_) + " was not opened for writing");
  if (!lockPerTransaction_) return;
  if (state_ == PagerState::Locked) throw std::logic_error(quoted(path_) + " is locked already");
  if (state_ != PagerState::Idle) throw std::logic_error("a transaction is already open on " + quoted(path_));
  awaitWriteLock();
  state_ = PagerState::Locked;
  try {
    takeJournalUnderLock();
    refresh();
  } catch (...) {
    unlockFile();
    throw;
  }
}

void Pager::awaitWriteLock() {
  const bool taken = retryFor(busyTimeout_, [&] {
    try {
      file_->lock();
      return true;
    } catch (const IoError& e) {
      if (e.kind() != IoError::Kind::Locked) throw;
      return false;
    }
  });
  if (!taken) throw inUse(path_, IoError::Holder::Writer, busyTimeout_);
}

void Pager::unlockFile() noexcept {
  if (lockPerTransaction_ && state_ == PagerState::Locked) releaseWriteLock();
}

bool Pager::holdsOwnWriteLock() const {
  return lockPerTransaction_ && (state_ == PagerState::Locked || state_ == PagerState::Writing ||
                                 state_ == PagerState::WritingInPlace);
}

void Pager::releaseWriteLock() noexcept {
  // The journal is closed: another writer may remove it before this Pager
  // writes again, and a journal removed while open lingers on Windows, its
  // name taken, until its last handle is closed.
  journal_.reset();
  clean_.clear();
  try {
    file_->unlock();
  } catch (...) {
  }
  if (state_ != PagerState::Broken) state_ = PagerState::Idle;
}

// With the write lock held: a journal a crashed writer left is undone; a
// finished one that was synced whole (so its name is durable) is kept open
// for this transaction instead of being made anew.
void Pager::takeJournalUnderLock() {
  const std::string journalPath = journal::pathFor(filePath_);
  if (!vfs_->exists(journalPath)) return;
  if (durability_ == Durability::Journal) {
    std::unique_ptr<File> file;
    try {
      file = openJournal(*vfs_, journalPath, OpenMode::ReadWrite, busyTimeout_);
    } catch (const IoError& e) {
      if (e.kind() == IoError::Kind::NotFound) return;
      if (e.kind() == IoError::Kind::Locked) throw;
    }
    if (file && file->size() >= journal::kHeaderSize &&
        journal::read(*file).state == journal::Contents::State::Finished) {
      journal_ = std::move(file);
      madeJournal_ = true;
      return;
    }
  }
  journalLeftAlone_ = !recoverWith(*file_);
  if (journalLeftAlone_)
    throw IoError(IoError::Kind::Other, "the journal " + quoted(journalPath) +
                                            " could not be applied nor moved aside; " + quoted(path_) +
                                            " cannot be changed until it is moved or deleted");
}

void Pager::removeFinishedJournal() { removeFinishedJournalOf(*vfs_, *file_, filePath_, busyTimeout_); }

void Pager::notify(const Notice& notice) {
  if (notify_) notify_(notice);
}

void Pager::checkUsable() const {
  if (state_ == PagerState::Broken)
    throw IoError(IoError::Kind::Other,
                  quoted(path_) + " holds part of a failed change" +
                      (durability_ == Durability::Journal
                           ? "; close the database and open it again to undo it from its journal"
                           : " that could not be undone (it was written without a journal)"));
}

void Pager::requireTransaction(const char* operation) const {
  checkUsable();
  if (!inTransaction()) throw std::logic_error(std::string(operation) + "() outside a transaction");
}

namespace {
// Read-only pagers fetch this many pages per file read (a scan or a check
// walks the file mostly upwards) and keep at most kCleanPages of them.
constexpr uint32_t kReadAheadPages = 8;
constexpr size_t kCleanPages = 1024;
}  // namespace

PageRef Pager::readPage(uint32_t pageNumber, uint32_t readAhead) {
  if (cachePages_) {
    auto cached = clean_.find(pageNumber);
    if (cached != clean_.end()) return cached->second;
    // A write transaction touches a few scattered pages: no reading ahead.
    uint32_t count = inTransaction() ? 1 : std::clamp<uint32_t>(readAhead, 1, pageCount_ - pageNumber);
    // The buffer only grows: resizing it to each run would clear it first.
    std::vector<uint8_t>& block = readAhead_;
    const size_t runBytes = size_t{count} * pageSize_;
    if (block.size() < runBytes) block.resize(runBytes);
    size_t got = file_->read(uint64_t{pageNumber} * pageSize_, block.data(), runBytes);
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

PageRef Pager::get(uint32_t pageNumber) { return get(pageNumber, kReadAheadPages); }

PageRef Pager::get(uint32_t pageNumber, uint32_t readAhead) {
  checkUsable();
  if (pageNumber >= pageCount_)
    throw FormatError("page " + std::to_string(pageNumber) + " lies beyond the end of the file (" +
                      std::to_string(pageCount_) + " pages)");
  if (inTransaction()) {
    auto dirty = dirty_.find(pageNumber);
    if (dirty != dirty_.end()) return dirty->second.working;
  }
  return readPage(pageNumber, readAhead);
}

void Pager::begin() {
  checkUsable();
  if (!writable()) throw std::logic_error(quoted(path_) + " was not opened for writing");
  if (state_ != PagerState::Idle && state_ != PagerState::Locked) throw std::logic_error("a transaction is already open");
  const PagerState began = state_;
  if (lockPerTransaction_ && began == PagerState::Idle) lockFile();
  // A torn tail would be overwritten by the first appended page and could not
  // be restored by cutting the file back, so it is refused up front.
  if (file_->size() % pageSize_ != 0) {
    if (began == PagerState::Idle) unlockFile();
    throw FormatError(quoted(path_) + " ends inside a page (its size is not a multiple of " +
                      std::to_string(pageSize_) + "); it is damaged");
  }
  transactionBegan_ = began;
  state_ = PagerState::Writing;
  committedPageCount_ = pageCount_;
  salt_ = durability_ == Durability::Journal ? journal::newSalt() : 0;
}

PageImage& Pager::modify(uint32_t pageNumber) {
  requireTransaction("modify");
  if (pageNumber >= pageCount_)
    throw FormatError("page " + std::to_string(pageNumber) + " lies beyond the end of the file (" +
                      std::to_string(pageCount_) + " pages)");
  auto dirty = dirty_.find(pageNumber);
  if (dirty == dirty_.end()) {
    PageRef original = readPage(pageNumber, kReadAheadPages);
    auto working = std::make_shared<PageImage>(*original);
    // A page appended earlier in the transaction and spilled since: the file
    // holds what the transaction made of it, nothing for the journal.
    const bool appended = pageNumber >= committedPageCount_;
    if (appended) {
      original = nullptr;
      ++heldAppended_;
    }
    dirty = dirty_.emplace(pageNumber, DirtyPage{original, std::move(working)}).first;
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
  if (pageNumber >= committedPageCount_) ++heldAppended_;
  return pageNumber;
}

void Pager::truncate(uint32_t newPageCount) {
  requireTransaction("truncate");
  if (newPageCount > pageCount_)
    throw std::logic_error("truncate() to " + std::to_string(newPageCount) + " pages would grow the file of " +
                           std::to_string(pageCount_) + " pages; use append()");
  for (uint32_t p = newPageCount; p < pageCount_; ++p) {
    if (p >= committedPageCount_) {
      heldAppended_ -= dirty_.erase(p);  // appended in this transaction: nothing to undo
    } else if (dirty_.find(p) == dirty_.end()) {
      PageRef original = readPage(p, kReadAheadPages);  // the journal must be able to bring it back
      dirty_.emplace(p, DirtyPage{original, std::make_shared<PageImage>(*original)});
    }
  }
  pageCount_ = newPageCount;
}

void Pager::rollback() noexcept {
  if (!inTransaction()) return;
  if (spilled_) {
    abandonTransaction({}, true);
    return;
  }
  pageCount_ = committedPageCount_;
  endTransaction();
}

void Pager::endTransaction() noexcept {
  dirty_.clear();
  spilled_ = false;
  heldAppended_ = 0;
  // The cache holds pages as they were before the commit.
  clean_.clear();
  // A broken Pager writes nothing more: it gives its write lock back at once.
  const bool giveLockBack = lockPerTransaction_ && (transactionBegan_ == PagerState::Idle || state_ == PagerState::Broken);
  if (state_ != PagerState::Broken) state_ = transactionBegan_;
  if (giveLockBack) releaseWriteLock();
}

File& Pager::journalFile() {
  if (!journal_) {
    const std::string journalPath = journal::pathFor(filePath_);
    // A finished one the last open could not remove goes; any other is never
    // deleted (journal.h).
    if (!removeFinishedJournalOf(*vfs_, *file_, filePath_, busyTimeout_))
      throw IoError(IoError::Kind::Other, "the journal " + quoted(journalPath) +
                                              " could not be applied nor moved aside; " + quoted(path_) +
                                              " cannot be changed until it is moved or deleted");
    journal_ = vfs_->createLike(journalPath, filePath_, Removal::Allowed);
    madeJournal_ = true;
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
    // Appended pages spilled and cut off again go first, still under the
    // spill's header, and durably, so that the file fits the size range of
    // the next header whatever a crash keeps.
    if (spilled_ && file_->size() > std::max(originalSize, finalSize)) {
      file_->truncate(std::max(originalSize, finalSize));
      if (durability_ != Durability::None) file_->sync();
    }
    journal::Header header;
    if (durability_ == Durability::Journal) {
      header.pageSize = pageSize_;
      header.salt = salt_;
      header.originalSize = originalSize;
      header.finalSize = finalSize;
      header.recordCount = static_cast<uint32_t>(originals.size());
      // Pages spill() wrote are gone from memory and have no hashes.
      header.appendedCount = spilled_                           ? journal::kUnhashedAppends
                             : pageCount_ > committedPageCount_ ? pageCount_ - committedPageCount_
                                                                : 0;
      chooseAnchor(header);
      std::vector<journal::PageOriginal> journalRecords;
      journalRecords.reserve(originals.size());
      for (const auto& [pageNumber, image] : originals) {
        const DirtyPage& page = dirty_.at(pageNumber);
        const PageImage* replacement = pageNumber < pageCount_ ? page.working.get() : image;
        journalRecords.push_back({pageNumber, image, replacement});
      }
      std::vector<uint64_t> appendedHashes;
      if (!spilled_) {
        appendedHashes.reserve(header.appendedCount);
        for (uint32_t p = committedPageCount_; p < pageCount_; ++p)
          appendedHashes.push_back(journal::pageHash(dirty_.at(p).working->data(), pageSize_, header.salt));
      }
      journal::writeBody(journalFile(), header, journalRecords, appendedHashes);
    }
    lockOutReaders();
    if (durability_ == Durability::Journal) journal::writeHeader(*journal_, header);
    databaseTouched = true;
    writeInPlace(writes);
    if (finalSize < originalSize) file_->truncate(finalSize);
    if (durability_ != Durability::None) file_->sync();
    if (durability_ == Durability::Journal) journal::invalidate(*journal_);
  } catch (...) {
    abandonTransaction(originals, databaseTouched || spilled_);
    throw;
  }
  letReadersIn();
  committedPageCount_ = pageCount_;
  endTransaction();
}

void Pager::chooseAnchor(journal::Header& header) {
  for (uint32_t p = 0; p < std::min(committedPageCount_, pageCount_); ++p) {
    auto dirty = dirty_.find(p);
    if (dirty != dirty_.end() && *dirty->second.original != *dirty->second.working) continue;
    PageRef anchor = dirty != dirty_.end() ? dirty->second.original : readPage(p, kReadAheadPages);
    header.anchorPage = p;
    header.anchorHash = journal::hash64(anchor->data(), pageSize_, header.salt);
    return;
  }
}

void Pager::spill() {
  requireTransaction("spill");
  std::vector<std::pair<uint32_t, const PageImage*>> writes;
  for (auto page = dirty_.lower_bound(committedPageCount_); page != dirty_.end(); ++page) {
    if (page->second.working->size() != pageSize_)
      throw std::logic_error("page " + std::to_string(page->first) + " was resized during the transaction");
    writes.emplace_back(page->first, page->second.working.get());
  }
  if (writes.empty()) return;
  bool databaseTouched = spilled_;
  try {
    lockOutReaders();
    if (durability_ == Durability::Journal) {
      // No records yet: those of the pages that existed before are written
      // at the commit, under a header that this one does not vouch for.
      journal::Header header;
      header.pageSize = pageSize_;
      header.salt = salt_;
      header.originalSize = uint64_t{committedPageCount_} * pageSize_;
      // As far as the file may have grown: a later truncate() does not shrink
      // what earlier spills wrote.
      header.finalSize = std::max({header.originalSize, uint64_t{pageCount_} * pageSize_, file_->size()});
      header.appendedCount = journal::kUnhashedAppends;
      chooseAnchor(header);
      journal::writeHeader(journalFile(), header);
    }
    spilled_ = databaseTouched = true;
    writeInPlace(writes);
  } catch (...) {
    abandonTransaction({}, databaseTouched);
    throw;
  }
  for (const auto& [pageNumber, image] : writes) clean_.erase(pageNumber);
  dirty_.erase(dirty_.lower_bound(committedPageCount_), dirty_.end());
  heldAppended_ = 0;
}

void Pager::abandonTransaction(const std::vector<std::pair<uint32_t, const PageImage*>>& originals,
                               bool databaseTouched) noexcept {
  const bool restored =
      restoreAfterFailedCommit(originals, uint64_t{committedPageCount_} * pageSize_, databaseTouched);
  letReadersIn();
  if (!restored) state_ = PagerState::Broken;
  pageCount_ = committedPageCount_;
  endTransaction();
}

void Pager::lockOutReaders() {
  if (vfs_ == nullptr || state_ == PagerState::WritingInPlace) return;
  excludeReaders(*file_, path_, busyTimeout_);
  state_ = PagerState::WritingInPlace;
}

void Pager::letReadersIn() noexcept {
  if (state_ != PagerState::WritingInPlace) return;
  state_ = PagerState::Writing;
  readmitReaders(*file_);
}

bool Pager::restoreAfterFailedCommit(const std::vector<std::pair<uint32_t, const PageImage*>>& originals,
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
    return true;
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
    return false;
  }
  return true;
}

}  // namespace jet
