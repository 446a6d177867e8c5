// Copies of the notes database kept beside it, so that no single step loses
// a note: before the first write of each calendar day, before every step
// that destroys notes (deleting them all, putting a copy back) and before a
// compaction of a sound file. The store's callers (the window, notabix-db)
// take them; the engine knows nothing of them.
//
// Names and rotation:
//  - The copies are "<db>.bak1" (the newest) to "<db>.bak4" (the oldest),
//    beside the database file (beside the file itself when the path goes
//    through a symbolic link). Fixed names, so a user finds them, and no
//    folder has to be listed to find them. Each is a byte-for-byte copy of
//    the database as it was, the same password, readable as the database is.
//  - A new copy becomes .bak1 and the others move one name down; when all
//    four are there the oldest goes, except the first copy of today: the
//    notes as they were when today's writing began (the notes of the last day
//    that had writes) always stay one copy away, however many copies today
//    takes. The age of a copy is its file's time of last write.
//  - Four: the start of today and three more (the start of earlier days, or
//    the moments before today's clearing, compactions and restores), at the
//    cost of four times the file's size on the disk.
//
// Invariants:
//  - A copy is written as "<db>.bak.partial" (the database's mode and owner
//    from the start), flushed, read back and compared with what was read,
//    checked (jet::Database::checkFile) and only then renamed into place; a
//    crash at any point leaves the database as it was and every earlier copy
//    whole. A partial file is never taken for a copy: it is removed before
//    the next copy is written.
//  - The database is read inside one read transaction (after its journal
//    was dealt with), so a copy never holds half of another program's commit.
//  - No copy is made of a database that fails the check: before a
//    compaction the repair keeps the damaged file instead ("<db>.damaged-N");
//    before anything else the step stops with BackupError.
//  - A copy that cannot be made throws BackupError and the database is
//    unchanged: the caller's step must not go on.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/errors.h"
#include "engine/pager/vfs.h"

namespace store {

inline constexpr int kBackupCount = 4;

// A copy could not be made (or put back), so the step that needed it did not
// run; the database is as it was.
class BackupError : public std::runtime_error {
 public:
  enum class Cause {
    Io,         // the copy could not be written or read back (ioKind() says how)
    Damaged,    // the database fails the check: no copy is made of it
    Unusable,   // the copy to put back fails the check, or is the database itself
  };
  BackupError(Cause cause, const std::string& message, std::optional<jet::IoError::Kind> ioKind = std::nullopt)
      : std::runtime_error(message), cause_(cause), ioKind_(ioKind) {}
  Cause cause() const { return cause_; }
  std::optional<jet::IoError::Kind> ioKind() const { return ioKind_; }

 private:
  Cause cause_;
  std::optional<jet::IoError::Kind> ioKind_;
};

// A copy as it lies beside the database.
struct Backup {
  int slot = 0;  // 1: the newest
  std::string path;
  std::optional<std::chrono::system_clock::time_point> time;  // its last write
  uint64_t bytes = 0;
};

// `time` in the local time zone.
std::tm localTime(std::chrono::system_clock::time_point time);
// The calendar day of `time` in the local time zone, as a count of days:
// two times fall on one day exactly when the counts are equal.
int64_t localDay(std::chrono::system_clock::time_point time);

class Backups {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // The copies of the database at `database` (UTF-8), opened with
  // `password`. `now` tells the day (the system's clock unless a test gives
  // one); `vfs` the files.
  Backups(const std::string& database, std::string password, jet::Vfs& vfs = jet::Vfs::platform(), Clock now = {});

  const std::string& database() const { return database_; }
  // "<db>.bakN", slot 1 to kBackupCount.
  std::string pathOf(int slot) const;
  std::string partialPath() const;
  // The copies there are, newest first.
  std::vector<Backup> list() const;
  // Whether a copy was made today (by this program or any other).
  bool copiedToday() const;

  // Each returns the path of the copy it made. None is made of a file that
  // cannot be written (the step then fails by itself, losing nothing).
  // Before a write: a copy unless one was made today.
  std::optional<std::string> beforeWrite();
  // Before a step that destroys notes: always a copy.
  std::optional<std::string> beforeDestroying();
  // Before a compaction: a copy of a sound file; nothing for one that fails
  // the check, which the compaction repairs, keeping the damaged file.
  std::optional<std::string> beforeCompaction();

  // Puts the copy at `copy` (one of list(), or any copy of the database)
  // back as the database: the copy must pass the check with the password;
  // it is written beside the database as "<db>.restoring", flushed, read
  // back and checked, the database as it is now is kept as a copy first
  // (beforeDestroying(); so a damaged or read-only database is refused: a
  // compaction repairs a damaged one first and keeps it), and then the copy
  // is renamed over it.
  // A crash leaves the database as it was or as the copy, never neither.
  // No program may have the database open meanwhile: the renaming replaces
  // the file under it (on Windows it is refused while the file is open).
  void restore(const std::string& copy);

 private:
  enum class IfDamaged { Refuse, Skip };
  std::optional<std::string> take(IfDamaged ifDamaged);
  // The slot a new copy's rotation frees: the first free one, otherwise the
  // oldest that is not today's first copy.
  int slotToFree(const std::vector<Backup>& present) const;
  // Writes the file at `from` to `to` (created with the database's access),
  // flushed, read back and compared, then checked. `made`: set once the
  // file exists, so that a failure removes only what this call made.
  void writeCopy(jet::File& from, const std::string& to, bool& made);

  std::string database_;  // symbolic links resolved
  std::string password_;
  jet::Vfs& vfs_;
  Clock now_;
};

}  // namespace store
