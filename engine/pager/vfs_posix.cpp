// POSIX files for the native build (tools and tests on Linux).
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "engine/pager/vfs.h"

namespace jet {
namespace {

IoError errorFor(const std::string& what, const std::string& path) {
  int err = errno;
  IoError::Kind kind = IoError::Kind::Other;
  if (err == ENOENT) kind = IoError::Kind::NotFound;
  else if (err == EACCES || err == EPERM) kind = IoError::Kind::AccessDenied;
  else if (err == EROFS) kind = IoError::Kind::ReadOnly;
  else if (err == ENOSPC || err == EDQUOT) kind = IoError::Kind::NoSpace;
  else if (err == EAGAIN || err == EWOULDBLOCK) kind = IoError::Kind::Locked;
  return IoError(kind, what + " \"" + path + "\": " + strerror(err));
}

IoError notRegular(const std::string& path, mode_t mode) {
  const char* what = S_ISDIR(mode)                    ? "a folder"
                     : S_ISFIFO(mode)                 ? "a pipe"
                     : S_ISSOCK(mode)                 ? "a socket"
                     : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                                                      : "something else";
  return IoError(IoError::Kind::Other, "cannot open \"" + path + "\": it is " + what + ", not a regular file");
}

// Makes a change of the folder's entries (a file created or renamed there)
// durable; without it a new file can vanish in a power loss even after its
// own content was synced.
void syncFolderOf(const std::string& path) {
  std::string dir = ".";
  if (auto slash = path.find_last_of('/'); slash != std::string::npos) dir = path.substr(0, slash + 1);
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw errorFor("cannot open the folder of", path);
  int rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  errno = err;
  if (rc != 0 && errno != EINVAL) throw errorFor("cannot flush the folder of", path);
}

// Sets a lock on one byte of the lock bytes (vfs.h): an open-file-description
// lock where the system has them, because a classic POSIX lock neither stops
// a second opener in the same process nor survives the closing of any other
// descriptor of the file.
int setByteLock(int fd, uint64_t offset, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = 1;
#ifdef F_OFD_SETLK
  int rc = ::fcntl(fd, F_OFD_SETLK, &lock);
  if (rc != 0 && errno == EINVAL) rc = ::fcntl(fd, F_SETLK, &lock);
#else
  int rc = ::fcntl(fd, F_SETLK, &lock);
#endif
  return rc;
}

constexpr uint64_t kWriteLockByte = kLockBytes;

uint64_t lockByteOf(LockRange range) {
  return kLockBytes + (range == LockRange::Pending ? 1 : 2);
}

// `doing` says what the lock is for: "cannot open \"x\" for writing".
void lockForWriting(int fd, const std::string& path, const std::string& doing) {
  if (setByteLock(fd, kWriteLockByte, F_WRLCK) == 0) return;
  if (errno == EACCES || errno == EAGAIN)
    throw IoError(IoError::Kind::Locked,
                  doing + ": it is in use by another program (or another open database) that writes it",
                  IoError::Holder::Writer);
  throw errorFor("cannot lock", path);
}

void unlockForWriting(int fd, const std::string& path) {
  if (setByteLock(fd, kWriteLockByte, F_UNLCK) != 0) throw errorFor("cannot unlock", path);
}

class PosixFile final : public File {
 public:
  PosixFile(int fd, std::string path, bool created, bool lockable)
      : fd_(fd), path_(std::move(path)), nameDurable_(!created), lockable_(lockable) {}
  ~PosixFile() override { ::close(fd_); }

  size_t read(uint64_t offset, void* buffer, size_t size) override {
    size_t done = 0;
    while (done < size) {
      ssize_t n = ::pread(fd_, static_cast<char*>(buffer) + done, size - done, offset + done);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw errorFor("cannot read", path_);
      }
      if (n == 0) break;
      done += static_cast<size_t>(n);
    }
    return done;
  }

  void write(uint64_t offset, const void* data, size_t size) override {
    size_t done = 0;
    while (done < size) {
      ssize_t n = ::pwrite(fd_, static_cast<const char*>(data) + done, size - done, offset + done);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw errorFor("cannot write", path_);
      }
      done += static_cast<size_t>(n);
    }
  }

  uint64_t size() override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) throw errorFor("cannot stat", path_);
    return static_cast<uint64_t>(st.st_size);
  }

  void truncate(uint64_t size) override {
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) throw errorFor("cannot truncate", path_);
  }

  void sync() override {
    if (::fsync(fd_) != 0) throw errorFor("cannot flush", path_);
    if (!nameDurable_) {
      syncFolderOf(path_);
      nameDurable_ = true;
    }
  }

  void lock() override {
    requireLockable("lock()");
    lockForWriting(fd_, path_, "cannot write \"" + path_ + "\"");
  }

  void unlock() override {
    requireLockable("unlock()");
    unlockForWriting(fd_, path_);
  }

  bool tryLock(LockRange range, LockMode mode) override {
    const short type = mode == LockMode::None ? F_UNLCK : mode == LockMode::Shared ? F_RDLCK : F_WRLCK;
    if (setByteLock(fd_, lockByteOf(range), type) == 0) return true;
    if (errno == EACCES || errno == EAGAIN) return false;
    throw errorFor("cannot lock", path_);
  }

 private:
  void requireLockable(const char* what) const {
    if (!lockable_) throw std::logic_error(std::string(what) + " on \"" + path_ + "\", which was not opened ReadWriteUnlocked");
  }

  int fd_;
  std::string path_;
  bool nameDurable_;  // false for a created file until its folder is synced
  bool lockable_;     // opened ReadWriteUnlocked
};

class PosixVfs final : public Vfs {
 public:
  // Removal needs nothing here: a file open anywhere may be removed or
  // renamed.
  std::unique_ptr<File> open(const std::string& path, OpenMode mode, Removal) override {
    int flags = O_CLOEXEC;
    switch (mode) {
      case OpenMode::ReadOnly: flags |= O_RDONLY; break;
      case OpenMode::ReadWrite: flags |= O_RDWR; break;
      case OpenMode::Create: flags |= O_RDWR | O_CREAT | O_EXCL; break;
      case OpenMode::ReadWriteUnlocked: flags |= O_RDWR; break;
    }
    // Only a regular file is a database or a journal: a FIFO would block the
    // open (and every read) until some other program writes to it, a device
    // or folder is no file of ours. A path that is no regular file is refused
    // before it is opened; O_NONBLOCK keeps the open from waiting should the
    // path be swapped for a FIFO meanwhile, and the descriptor's own fstat()
    // below decides.
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) throw notRegular(path, st.st_mode);
    int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY, 0644);
    if (fd < 0) throw errorFor("cannot open", path);
    try {
      if (::fstat(fd, &st) != 0) throw errorFor("cannot stat", path);
      if (!S_ISREG(st.st_mode)) throw notRegular(path, st.st_mode);
      if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) throw errorFor("cannot open", path);
      if (mode != OpenMode::ReadOnly) {
        // The file's permission bits are its read-only attribute; heed them
        // even where the process could override them (as root can).
        if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
          throw IoError(IoError::Kind::ReadOnly, "cannot open \"" + path + "\" for writing: the file is read-only");
        if (mode != OpenMode::ReadWriteUnlocked) lockForWriting(fd, path, "cannot open \"" + path + "\" for writing");
      }
    } catch (...) {
      ::close(fd);
      throw;
    }
    return std::make_unique<PosixFile>(fd, path, mode == OpenMode::Create, mode == OpenMode::ReadWriteUnlocked);
  }

  std::unique_ptr<File> createLike(const std::string& path, const std::string& like, Removal) override {
    struct stat model;
    if (::stat(like.c_str(), &model) != 0) throw errorFor("cannot stat", like);
    // Private from the start; then the model's owner and mode, before the
    // caller writes anything.
    int fd = ::open(path.c_str(), O_CLOEXEC | O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0) throw errorFor("cannot open", path);
    try {
      // Only a privileged process may give a file away; otherwise the file
      // stays ours, and keeps the model's group only if we belong to it.
      mode_t mode = model.st_mode & 07777;
      if (::fchown(fd, model.st_uid, model.st_gid) != 0) {
        if (errno != EPERM) throw errorFor("cannot set the owner of", path);
        if (::fchown(fd, static_cast<uid_t>(-1), model.st_gid) != 0) mode &= ~mode_t{070};
      }
      if (::fchmod(fd, mode) != 0) throw errorFor("cannot set the access of", path);
      lockForWriting(fd, path, "cannot open \"" + path + "\" for writing");
    } catch (...) {
      ::close(fd);
      ::unlink(path.c_str());
      throw;
    }
    return std::make_unique<PosixFile>(fd, path, true, false);
  }

  std::string resolve(const std::string& path) override {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return path;
    std::string resolved(real);
    ::free(real);
    std::error_code failed;
    const std::filesystem::path plain = std::filesystem::absolute(path, failed).lexically_normal();
    return !failed && plain == resolved ? path : resolved;
  }

  bool exists(const std::string& path) override {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
  }

  std::optional<std::chrono::system_clock::time_point> modifiedTime(const std::string& path) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    const auto since = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(since));
  }

  void remove(const std::string& path) override {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) throw errorFor("cannot delete", path);
  }

  void replace(const std::string& from, const std::string& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) throw errorFor("cannot replace", to);
    std::string dir = ".";
    if (auto slash = to.find_last_of('/'); slash != std::string::npos) dir = to.substr(0, slash + 1);
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      ::fsync(fd);
      ::close(fd);
    }
  }
};

}  // namespace

Vfs& Vfs::platform() {
  static PosixVfs vfs;
  return vfs;
}

}  // namespace jet
