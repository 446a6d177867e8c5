#include "store/backups.h"

#include <memory>
#include <utility>

#include "engine/database.h"

namespace store {
namespace {

constexpr size_t kCopyChunk = size_t{1} << 20;

// FNV-1a over the bytes as they went out and as they read back: the copy on
// the disk is the one written.
class Digest {
 public:
  void add(const uint8_t* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i) value_ = (value_ ^ bytes[i]) * 0x100000001b3ull;
  }
  uint64_t value() const { return value_; }

 private:
  uint64_t value_ = 0xcbf29ce484222325ull;
};

uint64_t digestOf(jet::File& file) {
  Digest digest;
  std::vector<uint8_t> buffer(kCopyChunk);
  for (uint64_t at = 0;;) {
    const size_t got = file.read(at, buffer.data(), buffer.size());
    if (got == 0) break;
    digest.add(buffer.data(), got);
    at += got;
  }
  return digest.value();
}

}  // namespace

std::tm localTime(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &seconds);
#else
  localtime_r(&seconds, &local);
#endif
  return local;
}

int64_t localDay(std::chrono::system_clock::time_point time) {
  const std::tm local = localTime(time);
  using namespace std::chrono;
  const year_month_day day{year{local.tm_year + 1900}, month{static_cast<unsigned>(local.tm_mon + 1)},
                           std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
  return sys_days(day).time_since_epoch().count();
}

Backups::Backups(const std::string& database, std::string password, jet::Vfs& vfs, Clock now)
    : database_(vfs.resolve(database)),
      password_(std::move(password)),
      vfs_(vfs),
      now_(now ? std::move(now) : Clock([] { return std::chrono::system_clock::now(); })) {}

std::string Backups::pathOf(int slot) const { return database_ + ".bak" + std::to_string(slot); }

std::string Backups::partialPath() const { return database_ + ".bak.partial"; }

std::vector<Backup> Backups::list() const {
  std::vector<Backup> present;
  for (int slot = 1; slot <= kBackupCount; ++slot) {
    const std::string path = pathOf(slot);
    if (!vfs_.exists(path)) continue;
    Backup backup{slot, path, vfs_.modifiedTime(path), 0};
    backup.bytes = vfs_.open(path, jet::OpenMode::ReadOnly)->size();
    present.push_back(std::move(backup));
  }
  return present;
}

bool Backups::copiedToday() const {
  const int64_t today = localDay(now_());
  for (int slot = 1; slot <= kBackupCount; ++slot) {
    const std::optional<std::chrono::system_clock::time_point> time = vfs_.modifiedTime(pathOf(slot));
    if (time && localDay(*time) == today) return true;
  }
  return false;
}

std::optional<std::string> Backups::beforeWrite() {
  if (copiedToday()) return std::nullopt;
  return take(IfDamaged::Refuse);
}

std::optional<std::string> Backups::beforeDestroying() { return take(IfDamaged::Refuse); }

std::optional<std::string> Backups::beforeCompaction() { return take(IfDamaged::Skip); }

int Backups::slotToFree(const std::vector<Backup>& present) const {
  for (int slot = 1; slot <= kBackupCount; ++slot) {
    bool taken = false;
    for (const Backup& backup : present) taken = taken || backup.slot == slot;
    if (!taken) return slot;
  }
  // All taken, newest first: the oldest goes, unless it is the first copy of
  // today (then every copy is today's, and the one after it goes).
  const int64_t today = localDay(now_());
  const Backup& oldest = present.back();
  if (oldest.time && localDay(*oldest.time) == today) return kBackupCount - 1;
  return kBackupCount;
}

void Backups::writeCopy(jet::File& from, const std::string& to, bool& made) {
  Digest written;
  {
    std::unique_ptr<jet::File> copy = vfs_.createLike(to, database_);
    made = true;
    std::vector<uint8_t> buffer(kCopyChunk);
    for (uint64_t at = 0;;) {
      const size_t got = from.read(at, buffer.data(), buffer.size());
      if (got == 0) break;
      copy->write(at, buffer.data(), got);
      written.add(buffer.data(), got);
      at += got;
    }
    copy->sync();
  }
  if (digestOf(*vfs_.open(to, jet::OpenMode::ReadOnly)) != written.value())
    throw BackupError(BackupError::Cause::Io, "the copy " + to + " does not read back as it was written");
  const std::vector<std::string> faults = jet::Database::checkFile(to, password_, vfs_);
  if (!faults.empty())
    throw BackupError(BackupError::Cause::Io, "the copy " + to + " fails the check: " + faults.front());
}

std::optional<std::string> Backups::take(IfDamaged ifDamaged) {
  // The database's own refusals (not there, a wrong password, in use) pass
  // as they are: the step meets them as well, copy or not.
  jet::Database::Options options;
  options.access = jet::Access::ReadWrite;
  jet::Database db = jet::Database::open(database_, password_, vfs_, options);
  // A file that cannot be written cannot lose a note: the step fails on its
  // own, and a copy would only push an older one out.
  if (!db.writable()) return std::nullopt;

  const std::string partial = partialPath();
  bool made = false;
  // What goes wrong from here on is the copy's: BackupError, and the step
  // does not run.
  const auto asCopy = [&](const std::function<void()>& step) {
    try {
      step();
    } catch (const jet::IoError& e) {
      if (made) vfs_.remove(partial);
      throw BackupError(BackupError::Cause::Io, "no copy of " + database_ + " could be kept beside it: " + e.what(),
                        e.kind());
    } catch (const BackupError&) {
      if (made) vfs_.remove(partial);
      throw;
    }
  };
  {
    jet::ReadTransaction reading = db.read();
    const std::vector<std::string> faults = reading.check();
    if (!faults.empty()) {
      if (ifDamaged == IfDamaged::Skip) return std::nullopt;
      throw BackupError(BackupError::Cause::Damaged,
                        database_ + " fails the check, so no copy of it is kept (compact it first): " + faults.front());
    }
    // Under the transaction's share of the readers' lock no commit writes in
    // place: the bytes are one state of the file.
    asCopy([&] {
      vfs_.remove(partial);  // what an interrupted copy left is no copy
      writeCopy(*vfs_.open(database_, jet::OpenMode::ReadOnly), partial, made);
    });
  }
  asCopy([&] {
    const int freed = slotToFree(list());
    for (int slot = freed - 1; slot >= 1; --slot) vfs_.replace(pathOf(slot), pathOf(slot + 1));
    vfs_.replace(partial, pathOf(1));
  });
  return pathOf(1);
}

void Backups::restore(const std::string& copy) {
  const std::string resolved = vfs_.resolve(copy);
  if (resolved == database_)
    throw BackupError(BackupError::Cause::Unusable, copy + " is the database itself, not a copy of it");
  std::vector<std::string> faults;
  try {
    faults = jet::Database::checkFile(resolved, password_, vfs_);
  } catch (const jet::WrongPasswordError&) {
    throw;
  } catch (const jet::Error& e) {
    faults.push_back(e.what());  // not a database this engine opens at all
  }
  if (!faults.empty())
    throw BackupError(BackupError::Cause::Unusable, copy + " fails the check, so it is not put back: " + faults.front());
  const std::string restoring = database_ + ".restoring";
  bool made = false;
  try {
    try {
      vfs_.remove(restoring);
      writeCopy(*vfs_.open(resolved, jet::OpenMode::ReadOnly), restoring, made);
    } catch (const jet::IoError& e) {
      throw BackupError(BackupError::Cause::Io, "the copy could not be written beside " + database_ + ": " + e.what(),
                        e.kind());
    }
    if (!beforeDestroying())
      throw BackupError(BackupError::Cause::Io, database_ + " cannot be written, so nothing was put back",
                        jet::IoError::Kind::ReadOnly);
    vfs_.replace(restoring, database_);
  } catch (const std::exception&) {
    if (made) vfs_.remove(restoring);
    throw;
  }
}

}  // namespace store
