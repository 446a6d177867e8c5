/*
 * An in-memory file system for tests that can fail chosen operations, crash after a set number of
 * changes, cap total space, and on reboot rebuild every file from what was synced plus some or
 * none of what was not. Each path maps to a shared Node with the bytes reads see, the bytes last
 * synced and the writes queued since; names likewise have a current map, a durable map and pending
 * changes between them. Every write, truncate, sync, create, delete and replace passes through
 * mutate, which may throw an injected IoError first, then applies the change, runs the observer,
 * and may throw SimulatedCrash. After a crash most calls throw until reboot, whose generation bump
 * also leaves files opened before it throwing.
 */
#include "engine/pager/testing/vfs_fault.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace jet {

// One file's contents, shared by every name and open file on it: reboot starts from durable and
// replays queued onto it.
struct FaultVfs::Node {
  struct Change {
    bool truncate = false;
    uint64_t offset = 0;  // the new size for a truncate
    std::vector<uint8_t> data;
  };
  std::vector<uint8_t> current;
  std::vector<uint8_t> durable;
  std::vector<Change> queued;  // changes since the last sync, in order
  bool readOnly = false;
  std::chrono::system_clock::time_point modified;
  // How many open files hold the write lock; opening ReadWrite and lock() are refused while this
  // is above zero.
  int writers = 0;
  int removalRefused = 0;  // open files that refuse its removal and renaming
  // The pending and readers' locks: how many files share each, and whether
  // one holds it alone.
  int shared[2] = {0, 0};
  // Index 0 is the pending range and 1 the readers' range, as tryLock maps them.
  bool exclusive[2] = {false, false};
};

namespace {

// Torn writes land in 512-byte units aligned to offset 0: a 100-byte write at 500 splits into
// 500..512 and 512..600.
constexpr uint64_t kSector = 512;

// Grows with zeros first, so writing past the end leaves a zero gap: 2 bytes at 5 into 3 bytes
// gives 7, with bytes 3 and 4 zero.
void applyWrite(std::vector<uint8_t>& bytes, uint64_t offset, const uint8_t* data, size_t size) {
  if (bytes.size() < offset + size) bytes.resize(offset + size, 0);
  std::memcpy(bytes.data() + offset, data, size);
}

std::string kindName(IoError::Kind kind) {
  switch (kind) {
    case IoError::Kind::NotFound: return "no such file";
    case IoError::Kind::AccessDenied: return "access denied";
    case IoError::Kind::Locked: return "the file is in use by another program";
    case IoError::Kind::NoSpace: return "no space left on the device";
    case IoError::Kind::ReadOnly: return "the file is read-only";
    case IoError::Kind::Other: break;
  }
  return "input/output error";
}

}  // namespace

// Injected failures are checked before apply, so a failed operation changes nothing and counts
// toward no crash; each matching failure's countdown drops on each of its ops, and the first to
// reach zero is removed and thrown.
template <typename Apply>
void FaultVfs::mutate(std::optional<Op> op, const std::string& path, const char* what, Apply&& apply) {
  checkAlive();
  if (op) {
    for (auto it = failures_.begin(); it != failures_.end(); ++it) {
      if (it->op != *op || --it->countdown != 0) continue;
      IoError::Kind kind = it->kind;
      failures_.erase(it);
      throw IoError(kind, std::string(what) + " \"" + path + "\": " + kindName(kind) + " (simulated)");
    }
  }
  ++mutations_;
  apply();
  // The flag keeps an observer that itself writes from re-entering the observer, and Reset clears
  // it even if the observer throws.
  if (observer_ && !observing_) {
    observing_ = true;
    struct Reset {
      bool& flag;
      ~Reset() { flag = false; }
    } reset{observing_};
    observer_();
  }
  // The crash comes after apply, so the crashing operation is in current state but not durable;
  // crashAfter(1) crashes on the very next change.
  if (crashCountdown_ && --*crashCountdown_ == 0) {
    crashCountdown_.reset();
    crashed_ = true;
    throw SimulatedCrash();
  }
}

class FaultVfs::MemoryFile final : public File {
 public:
  // ReadOnly files cannot write; ReadWriteUnlocked files write but take the write lock only
  // through lock(); other writable modes hold it from open until destruction.
  MemoryFile(FaultVfs& vfs, std::shared_ptr<Node> node, std::string path, OpenMode mode, Removal removal)
      : vfs_(vfs), node_(std::move(node)), path_(std::move(path)), writable_(mode != OpenMode::ReadOnly),
        lockable_(mode == OpenMode::ReadWriteUnlocked), locked_(writable_ && !lockable_),
        refusesRemoval_(removal == Removal::Refused), generation_(vfs.generation_) {
    if (locked_) ++node_->writers;
    if (refusesRemoval_) ++node_->removalRefused;
  }
  ~MemoryFile() override {
    if (locked_) --node_->writers;
    if (refusesRemoval_) --node_->removalRefused;
    // Releasing to None neither checks for a crash nor throws, so destroying a file after a crash
    // is quiet.
    for (LockRange range : {LockRange::Pending, LockRange::Readers}) tryLock(range, LockMode::None);
  }

  size_t read(uint64_t offset, void* buffer, size_t size) override {
    checkAlive();
    const auto& bytes = node_->current;
    // Reads at or past the end return 0, and reads crossing it return the bytes up to it.
    if (offset >= bytes.size()) return 0;
    size_t n = static_cast<size_t>(std::min<uint64_t>(size, bytes.size() - offset));
    std::memcpy(buffer, bytes.data() + offset, n);
    return n;
  }

  void write(uint64_t offset, const void* data, size_t size) override {
    checkAlive();
    requireWritable("write");
    uint64_t end = offset + size;
    // Only growth needs space, and it is checked before mutate, so NoSpace is not counted as a
    // change.
    if (end > node_->current.size()) requireSpace(end - node_->current.size());
    const auto* bytes = static_cast<const uint8_t*>(data);
    vfs_.mutate(Op::Write, path_, "cannot write", [&] {
      applyWrite(node_->current, offset, bytes, size);
      node_->modified = vfs_.clock_();
      // The written bytes are copied into the queue so reboot can keep, drop or tear this write.
      node_->queued.push_back(Node::Change{false, offset, std::vector<uint8_t>(bytes, bytes + size)});
    });
  }

  uint64_t size() override {
    checkAlive();
    return node_->current.size();
  }

  void truncate(uint64_t size) override {
    checkAlive();
    requireWritable("truncate");
    if (size > node_->current.size()) requireSpace(size - node_->current.size());
    vfs_.mutate(Op::Truncate, path_, "cannot truncate", [&] {
      node_->current.resize(size, 0);
      node_->modified = vfs_.clock_();
      // A truncate keeps its new size in offset.
      node_->queued.push_back(Node::Change{true, size, {}});
    });
  }

  void sync() override {
    checkAlive();
    // Sync makes all of this file's bytes durable, and also every pending name change in the file
    // system, not only this file's.
    vfs_.mutate(Op::Sync, path_, "cannot flush", [&] {
      node_->durable = node_->current;
      node_->queued.clear();
      vfs_.makeNamesDurable();
    });
  }

  void lock() override {
    checkAlive();
    requireLockable("lock()");
    if (locked_) throw std::logic_error("lock() on \"" + path_ + "\", which this file holds already");
    if (node_->writers > 0)
      throw IoError(IoError::Kind::Locked, "cannot write \"" + path_ + "\": it is in use by another program");
    ++node_->writers;
    locked_ = true;
  }

  // Unlock does not check for a crash, so it still works after one.
  void unlock() override {
    requireLockable("unlock()");
    if (!locked_) throw std::logic_error("unlock() on \"" + path_ + "\", which this file does not hold");
    --node_->writers;
    locked_ = false;
  }

  // Moves this file's hold on the range from held to mode, counting its own share out: holding
  // Shared with one other sharer gives shared 2, othersSharing 1, so asking for Exclusive returns
  // false and changes nothing.
  bool tryLock(LockRange range, LockMode mode) override {
    const int r = range == LockRange::Pending ? 0 : 1;
    LockMode& held = held_[r];
    if (held == mode) return true;
    if (mode != LockMode::None) checkAlive();
    if (mode == LockMode::Exclusive && !writable_)
      throw std::logic_error("an exclusive lock on \"" + path_ + "\", which is open for reading only");
    const int othersSharing = node_->shared[r] - (held == LockMode::Shared ? 1 : 0);
    const bool othersAlone = node_->exclusive[r] && held != LockMode::Exclusive;
    if (mode == LockMode::Shared && othersAlone) return false;
    if (mode == LockMode::Exclusive && (othersAlone || othersSharing > 0)) return false;
    if (held == LockMode::Shared) --node_->shared[r];
    if (held == LockMode::Exclusive) node_->exclusive[r] = false;
    if (mode == LockMode::Shared) ++node_->shared[r];
    if (mode == LockMode::Exclusive) node_->exclusive[r] = true;
    held = mode;
    return true;
  }

 private:
  void checkAlive() const {
    vfs_.checkAlive();
    // A file opened before a reboot sees a newer generation and throws forever.
    if (generation_ != vfs_.generation_) throw SimulatedCrash();
  }
  void requireLockable(const char* what) const {
    if (!lockable_)
      throw std::logic_error(std::string(what) + " on \"" + path_ + "\", which was not opened ReadWriteUnlocked");
  }
  void requireWritable(const char* what) const {
    if (!writable_)
      throw IoError(IoError::Kind::AccessDenied,
                    std::string("cannot ") + what + " \"" + path_ + "\": it is open for reading only");
  }
  // The limit is checked against the sum of the current sizes of every name.
  void requireSpace(uint64_t growth) const {
    if (vfs_.spaceLimit_ && vfs_.totalSize() + growth > *vfs_.spaceLimit_)
      throw IoError(IoError::Kind::NoSpace, "cannot write \"" + path_ + "\": no space left on the device");
  }

  FaultVfs& vfs_;
  std::shared_ptr<Node> node_;
  std::string path_;
  bool writable_;
  bool lockable_;  // opened ReadWriteUnlocked
  bool locked_;    // holds the write lock (always, when opened ReadWrite or Create)
  bool refusesRemoval_;
  LockMode held_[2] = {LockMode::None, LockMode::None};  // pending, readers
  uint64_t generation_;
};

FaultVfs::FaultVfs() = default;
FaultVfs::~FaultVfs() = default;

void FaultVfs::checkAlive() const {
  if (crashed_) throw SimulatedCrash();
}

uint64_t FaultVfs::totalSize() const {
  uint64_t total = 0;
  for (const auto& [path, node] : files_) total += node->current.size();
  return total;
}

// Pending changes apply in order, so the last change to a path wins.
void FaultVfs::makeNamesDurable() {
  for (NameChange& change : pendingNames_) {
    if (change.node) durable_[change.path] = change.node;
    else durable_.erase(change.path);
  }
  pendingNames_.clear();
}

// Seeds a file as already durable, bypassing mutate: no faults, no counting, no pending name, and
// any node at the path is replaced.
void FaultVfs::addFile(const std::string& path, std::vector<uint8_t> bytes) {
  auto node = std::make_shared<Node>();
  node->current = bytes;
  node->durable = std::move(bytes);
  node->modified = clock_();
  files_[path] = node;
  durable_[path] = node;
}

std::vector<uint8_t> FaultVfs::contents(const std::string& path) const {
  auto it = files_.find(path);
  if (it == files_.end()) throw IoError(IoError::Kind::NotFound, "\"" + path + "\": no such file");
  return it->second->current;
}

void FaultVfs::setReadOnly(const std::string& path, bool readOnly) {
  auto it = files_.find(path);
  if (it == files_.end()) throw IoError(IoError::Kind::NotFound, "\"" + path + "\": no such file");
  it->second->readOnly = readOnly;
}

// n counts matching operations from now: failNth(Write, 2) lets one write through and fails the
// next.
void FaultVfs::failNth(Op op, uint64_t n, IoError::Kind kind) {
  if (n == 0) throw std::invalid_argument("failNth counts from 1");
  failures_.push_back(Failure{op, n, kind});
}

// Replaces any earlier countdown.
void FaultVfs::crashAfter(uint64_t n) {
  if (n == 0) throw std::invalid_argument("crashAfter counts from 1");
  crashCountdown_ = n;
}

// A crash already taken is not cleared; only reboot does that.
void FaultVfs::clearFaults() {
  failures_.clear();
  crashCountdown_.reset();
  spaceLimit_.reset();
}

// The same seed and policy give the same result; only Random draws from the generator. Names are
// settled first, then each durable name's contents.
void FaultVfs::reboot(Unsynced unsynced, uint64_t seed) {
  std::mt19937_64 random(seed);
  auto coin = [&] { return (random() & 1) != 0; };
  auto keep = [&] { return unsynced == Unsynced::Keep || (unsynced == Unsynced::Random && coin()); };

  for (NameChange& change : pendingNames_) {
    if (!keep()) continue;
    if (change.node) durable_[change.path] = change.node;
    else durable_.erase(change.path);
  }
  pendingNames_.clear();

  std::map<std::string, std::shared_ptr<Node>> rebuilt;
  std::map<Node*, std::shared_ptr<Node>> done;  // one node may have two names
  for (const auto& [path, node] : durable_) {
    // Mapping each old node to one fresh node keeps two names on one node sharing it after reboot.
    auto& fresh = done[node.get()];
    if (!fresh) {
      fresh = std::make_shared<Node>();
      fresh->readOnly = node->readOnly;
      fresh->modified = node->modified;
      std::vector<uint8_t> bytes = node->durable;
      for (const Node::Change& change : node->queued) {
        if (change.truncate) {
          // A truncate is kept or dropped whole, never torn.
          if (keep()) bytes.resize(change.offset, 0);
          continue;
        }
        // Random: drop, keep or tear, each as likely.
        int fate = unsynced == Unsynced::Keep ? 1 : unsynced == Unsynced::Drop ? 0 : static_cast<int>(random() % 3);
        if (fate == 1) {
          applyWrite(bytes, change.offset, change.data.data(), change.data.size());
        } else if (fate == 2) {
          // Torn: sectors land or not independently.
          uint64_t end = change.offset + change.data.size();
          for (uint64_t at = change.offset; at < end;) {
            // Ends at the next sector boundary or the write's end: at 500 with end 600, sectorEnd
            // is 512.
            uint64_t sectorEnd = std::min(end, (at / kSector + 1) * kSector);
            if (coin())
              applyWrite(bytes, at, change.data.data() + (at - change.offset), static_cast<size_t>(sectorEnd - at));
            at = sectorEnd;
          }
        }
      }
      // The fresh node has no queued changes, writers, locks or removal refusals, and its current
      // equals its durable.
      fresh->current = bytes;
      fresh->durable = std::move(bytes);
    }
    rebuilt[path] = fresh;
  }
  // Names not durable vanish, including files created and never synced unless their pending name
  // was kept.
  durable_ = rebuilt;
  files_ = std::move(rebuilt);
  ++generation_;
  crashed_ = false;
  failures_.clear();
  crashCountdown_.reset();
}

std::unique_ptr<File> FaultVfs::open(const std::string& path, OpenMode mode, Removal removal) {
  checkAlive();
  auto it = files_.find(path);
  // A created name stays pending, lost on a reboot that drops unsynced changes, until some sync or
  // replace makes it durable.
  if (mode == OpenMode::Create) {
    if (it != files_.end())
      throw IoError(IoError::Kind::Other, "cannot create \"" + path + "\": the file already exists");
    auto node = std::make_shared<Node>();
    node->modified = clock_();
    mutate(std::nullopt, path, "cannot create", [&] {
      files_[path] = node;
      pendingNames_.push_back(NameChange{path, node});
    });
    return std::make_unique<MemoryFile>(*this, node, path, mode, removal);
  }
  if (it == files_.end()) throw IoError(IoError::Kind::NotFound, "cannot open \"" + path + "\": no such file");
  const std::shared_ptr<Node>& node = it->second;
  if (mode != OpenMode::ReadOnly && node->readOnly)
    throw IoError(IoError::Kind::ReadOnly, "cannot open \"" + path + "\" for writing: the file is read-only");
  // Only ReadWrite is refused while another file holds the write lock; ReadWriteUnlocked waits for
  // lock() to be refused instead.
  if (mode == OpenMode::ReadWrite && node->writers > 0)
    throw IoError(IoError::Kind::Locked, "\"" + path + "\" is open for writing by another program");
  return std::make_unique<MemoryFile>(*this, node, path, mode, removal);
}

std::optional<std::chrono::system_clock::time_point> FaultVfs::modifiedTime(const std::string& path) {
  checkAlive();
  auto it = files_.find(path);
  if (it == files_.end()) return std::nullopt;
  return it->second->modified;
}

void FaultVfs::setModifiedTime(const std::string& path, std::chrono::system_clock::time_point time) {
  auto it = files_.find(path);
  if (it == files_.end()) throw IoError(IoError::Kind::NotFound, "\"" + path + "\": no such file");
  it->second->modified = time;
}

bool FaultVfs::exists(const std::string& path) {
  checkAlive();
  return files_.count(path) != 0;
}

void FaultVfs::remove(const std::string& path) {
  checkAlive();
  auto it = files_.find(path);
  // Removing a missing path does nothing.
  if (it == files_.end()) return;
  if (it->second->readOnly)
    throw IoError(IoError::Kind::AccessDenied, "cannot delete \"" + path + "\": the file is read-only");
  if (it->second->removalRefused > 0)
    throw IoError(IoError::Kind::Locked, "cannot delete \"" + path + "\": " + kindName(IoError::Kind::Locked));
  mutate(std::nullopt, path, "cannot delete", [&] {
    files_.erase(path);
    pendingNames_.push_back(NameChange{path, nullptr});
  });
}

// The rename is made durable at once, after first making every earlier pending name change
// durable, though the node's unsynced bytes stay unsynced.
void FaultVfs::replace(const std::string& from, const std::string& to) {
  checkAlive();
  auto it = files_.find(from);
  if (it == files_.end()) throw IoError(IoError::Kind::NotFound, "cannot replace \"" + to + "\": \"" + from + "\" does not exist");
  std::shared_ptr<Node> node = it->second;
  auto replaced = files_.find(to);
  // Refused if either the source or the file being replaced is open with Removal::Refused.
  if (node->removalRefused > 0 || (replaced != files_.end() && replaced->second->removalRefused > 0))
    throw IoError(IoError::Kind::Locked, "cannot replace \"" + to + "\": " + kindName(IoError::Kind::Locked));
  mutate(std::nullopt, to, "cannot replace", [&] {
    files_.erase(from);
    files_[to] = node;
    makeNamesDurable();
    durable_.erase(from);
    durable_[to] = node;
  });
}

}  // namespace jet
