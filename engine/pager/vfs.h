// File access for the engine. Every byte the engine reads or writes goes
// through these two interfaces, so tests can substitute files that fail on
// demand or lose unflushed writes (power loss), and the engine itself needs no
// operating-system header.
//
// Invariants:
//  - Paths are UTF-8. The Windows implementation converts them to UTF-16.
//  - read() returns the number of bytes read; fewer than asked only at the end
//    of the file. Every other failure throws IoError with a message naming the
//    path and the operation.
//  - write() writes all bytes or throws. Data is durable only after sync().
//    For a file made with OpenMode::Create, the first sync() also makes its
//    name durable (the journal relies on this).
//  - ReadWrite and Create hold the file's write lock from open to close: any
//    further open for writing, from this process or another, fails with
//    IoError Locked, and a file marked read-only fails with IoError ReadOnly.
//  - ReadWriteUnlocked opens for reading and writing without the lock (a file
//    marked read-only still fails with ReadOnly); File::lock() takes it for
//    as long as it is needed and unlock() gives it back. Taking it while
//    another open file holds it, in this process or another, fails with
//    IoError Locked. This is how a long-lived database handle writes: the
//    lock is held only for the duration of each write transaction.
//  - Besides the write lock a database file carries two more locks, taken
//    with File::tryLock() and never waited for inside the Vfs: the readers'
//    lock, which every read transaction shares and a writer holds alone only
//    while it changes pages in place (commit, recovery), and the pending lock,
//    which a writer holds alone while it waits for the readers to leave, so
//    that no new reader starts meanwhile. A reader takes the pending lock
//    shared for a moment on its way in. So a reader sees the file before or
//    after a commit, never during one, and a writer is not kept out for ever
//    by readers that follow each other. All three locks are byte-range locks
//    far beyond the end of any Jet file (kLockBytes), never read or written:
//    open-file-description locks on POSIX, so that two files opened by one
//    process exclude each other as two programs do, and LockFileEx on Windows.
//  - Removal says whether another open (in this process or another) may
//    delete or rename the file while this one has it open. POSIX always lets
//    it; Windows only when every open handle of the file allows it. A
//    database is opened Refused, so that it is not renamed away from its
//    journal under a writer; its journal Allowed, so that the writer holding
//    the write lock can remove it or set it aside whoever else has it open.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/errors.h"

namespace jet {

enum class OpenMode {
  ReadOnly,   // read; other programs may read and write
  ReadWrite,  // read and write; other programs may only read (no second writer)
  Create,     // create a new file (fails if it exists), then as ReadWrite
  ReadWriteUnlocked,  // read and write; the write lock is taken by File::lock()
};

// Where the locks live: the write lock at kLockBytes, the pending lock one
// byte above and the readers' lock one above that. Jet files stop at 2 GiB.
inline constexpr uint64_t kLockBytes = uint64_t{1} << 40;

// How long the engine waits for another program's commit (or its readers, or
// another writer's transaction) before it gives up with IoError Locked: the
// database is in use.
inline constexpr std::chrono::milliseconds kBusyTimeout{5000};

enum class Removal { Refused, Allowed };

enum class LockRange { Pending, Readers };
enum class LockMode { None, Shared, Exclusive };

class File {
 public:
  virtual ~File() = default;
  virtual size_t read(uint64_t offset, void* buffer, size_t size) = 0;
  virtual void write(uint64_t offset, const void* data, size_t size) = 0;
  virtual uint64_t size() = 0;
  virtual void truncate(uint64_t size) = 0;
  virtual void sync() = 0;
  // The write lock of a file opened ReadWriteUnlocked (see above). For files
  // opened otherwise both throw std::logic_error. A file closed while locked
  // gives its lock back.
  virtual void lock() = 0;
  virtual void unlock() = 0;
  // Sets this file's hold on `range` to `mode` at once, without waiting:
  // true when done; false, with the hold as it was, when another open file
  // (in this process or another) holds a lock there that conflicts. Shared
  // needs read access only; Exclusive a file opened for writing. None always
  // succeeds. A file closed while holding a lock gives it back.
  virtual bool tryLock(LockRange range, LockMode mode) = 0;
};

class Vfs {
 public:
  virtual ~Vfs() = default;
  virtual std::unique_ptr<File> open(const std::string& path, OpenMode mode, Removal removal = Removal::Refused) = 0;
  virtual bool exists(const std::string& path) = 0;
  virtual void remove(const std::string& path) = 0;  // no error if absent
  // Atomically replaces `to` with `from` (same folder), then makes the
  // change durable.
  virtual void replace(const std::string& from, const std::string& to) = 0;
  // Creates a file as open(path, OpenMode::Create) does, with the access of
  // the existing file `like` (its mode and owner, where the system has
  // them) set before anything is written to it: a journal holds copies of a
  // database's pages and must be no more readable than the database.
  virtual std::unique_ptr<File> createLike(const std::string& path, const std::string& like,
                                           Removal removal = Removal::Refused) {
    (void)like;
    return open(path, OpenMode::Create, removal);
  }

  // The path of the existing file `path` names, through every symbolic link
  // (and, on Windows, junction) on the way, so that files kept beside it
  // (its journal) are found by every program whatever path it took to the
  // file. `path` itself when no link intervenes (so messages keep naming the
  // file as the user did), when it names nothing yet, or when the system
  // cannot tell.
  virtual std::string resolve(const std::string& path) { return path; }

  // When the file at `path` was last written, as the system keeps it;
  // nothing when no file is there or the system cannot tell. A rename keeps
  // it.
  virtual std::optional<std::chrono::system_clock::time_point> modifiedTime(const std::string& path) {
    (void)path;
    return std::nullopt;
  }

  // The operating system's files.
  static Vfs& platform();
};

}  // namespace jet
