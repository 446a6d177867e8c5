// An in-memory Vfs that can fail and lose power on demand, for tests. Without
// any fault set it is a plain in-memory file system (addFile() to put a
// database in from bytes, contents() to take it out).
//
// Model of the disk:
//  - Each file has a durable image and the image the running system sees.
//    write() and truncate() change only the latter and queue the change;
//    sync() of a file makes its queued changes durable.
//  - A file made with OpenMode::Create exists durably from its first sync()
//    on. remove() becomes durable at the next sync() of any file; replace()
//    is durable when it returns (as the Vfs interface promises).
//  - Power loss: crashAfter(n) lets the n-th mutating operation from now (a
//    write, sync, truncate, create or remove) take effect as above and then
//    throws SimulatedCrash from it and from every later call, until reboot().
//    reboot() rebuilds each file from its durable image and its queued
//    changes: all dropped, all kept, or each one dropped, kept or torn (a
//    random subset of its 512-byte sectors kept) from a seeded random.
//  - Faults: failNth(op, n, kind) makes the n-th such operation from now throw
//    IoError of that kind without any effect. setSpaceLimit() makes any write
//    or truncate that would make all files together larger fail with NoSpace.
//  - A second ReadWrite or Create open of a file, or File::lock() while
//    another open file holds the lock, gets IoError Locked, as on the
//    platform Vfs, and File::tryLock() answers as a byte-range lock does
//    between open files; setReadOnly() makes opens for writing fail with ReadOnly
//    and removal fail with AccessDenied, as the Windows attribute does.
//  - remove() and replace() of a file that some open file holds with
//    Removal::Refused fail with IoError Locked, as on Windows, so that the
//    engine's removals and renames are tested against the rule it keeps
//    there (vfs.h).
//  - Each file keeps the time of its last write, truncation or creation by
//    the clock setClock() gives (the system's by default); replace() keeps it.
//  - observeMutations() runs a function after each mutating operation has
//    taken effect (not for the ones it makes itself): a test starts readers
//    there, at every step of a commit.
//
// Not thread-safe: one test drives it.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/pager/vfs.h"

namespace jet {

// Thrown when the simulated power fails. Deliberately not an IoError, so no
// error handling in the engine mistakes it for a failure it could answer.
class SimulatedCrash : public std::exception {
 public:
  const char* what() const noexcept override { return "simulated power loss"; }
};

class FaultVfs final : public Vfs {
 public:
  enum class Op { Write, Sync, Truncate };
  enum class Unsynced { Drop, Keep, Random };

  FaultVfs();
  ~FaultVfs() override;

  // Puts a durable file in place (replacing any file at that path).
  void addFile(const std::string& path, std::vector<uint8_t> bytes);
  // The file as the running system sees it. IoError NotFound if absent.
  std::vector<uint8_t> contents(const std::string& path) const;
  void setReadOnly(const std::string& path, bool readOnly);

  void failNth(Op op, uint64_t n, IoError::Kind kind = IoError::Kind::NoSpace);
  void setSpaceLimit(std::optional<uint64_t> bytes) { spaceLimit_ = bytes; }
  void crashAfter(uint64_t n);
  void clearFaults();
  bool crashed() const { return crashed_; }
  // Mutating operations so far: count a run without faults to learn how many
  // crash points an operation has.
  uint64_t mutations() const { return mutations_; }
  void reboot(Unsynced unsynced, uint64_t seed = 0);
  void observeMutations(std::function<void()> observer) { observer_ = std::move(observer); }
  void setClock(std::function<std::chrono::system_clock::time_point()> clock) { clock_ = std::move(clock); }
  // Sets a file's time of last write, as a file copied in from elsewhere has.
  void setModifiedTime(const std::string& path, std::chrono::system_clock::time_point time);

  std::unique_ptr<File> open(const std::string& path, OpenMode mode, Removal removal = Removal::Refused) override;
  bool exists(const std::string& path) override;
  void remove(const std::string& path) override;
  void replace(const std::string& from, const std::string& to) override;
  std::optional<std::chrono::system_clock::time_point> modifiedTime(const std::string& path) override;

 private:
  struct Node;
  class MemoryFile;
  struct NameChange {
    std::string path;
    std::shared_ptr<Node> node;  // null: the path was removed
  };

  void checkAlive() const;
  // Counts a mutating operation; throws SimulatedCrash after it if it is the
  // one chosen. `apply` performs it.
  template <typename Apply>
  void mutate(std::optional<Op> op, const std::string& path, const char* what, Apply&& apply);
  uint64_t totalSize() const;
  void makeNamesDurable();

  std::map<std::string, std::shared_ptr<Node>> files_;    // as the system sees them
  std::map<std::string, std::shared_ptr<Node>> durable_;  // what survives power loss
  std::vector<NameChange> pendingNames_;
  struct Failure {
    Op op;
    uint64_t countdown;
    IoError::Kind kind;
  };
  std::vector<Failure> failures_;
  std::optional<uint64_t> crashCountdown_;
  std::optional<uint64_t> spaceLimit_;
  uint64_t mutations_ = 0;
  uint64_t generation_ = 0;  // handles from before a reboot are dead
  bool crashed_ = false;
  std::function<void()> observer_;
  bool observing_ = false;
  std::function<std::chrono::system_clock::time_point()> clock_ = [] { return std::chrono::system_clock::now(); };
};

}  // namespace jet
