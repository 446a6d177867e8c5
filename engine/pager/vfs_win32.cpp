// Windows files for the program and the Windows build of the tools. The only
// file of the engine that includes <windows.h>.
#include <windows.h>

#include <algorithm>
#include <stdexcept>

#include "engine/pager/vfs.h"

namespace jet {
namespace {

std::wstring widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

std::string narrow(const std::wstring& wide) {
  if (wide.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n, nullptr, nullptr);
  return utf8;
}

IoError errorFor(const std::string& what, const std::string& path) {
  DWORD err = GetLastError();
  IoError::Kind kind = IoError::Kind::Other;
  std::string reason = "system error " + std::to_string(err);
  switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      kind = IoError::Kind::NotFound;
      reason = "no such file";
      break;
    case ERROR_ACCESS_DENIED:
      kind = IoError::Kind::AccessDenied;
      reason = "access denied";
      break;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      kind = IoError::Kind::Locked;
      reason = "the file is in use by another program";
      break;
    case ERROR_WRITE_PROTECT:
      kind = IoError::Kind::ReadOnly;
      reason = "the medium is write-protected";
      break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      kind = IoError::Kind::NoSpace;
      reason = "the disk is full";
      break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      reason = "the file already exists";
      break;
    default:
      break;
  }
  return IoError(kind, what + " \"" + path + "\": " + reason);
}

// The locks of a file (vfs.h): byte-range locks on bytes far beyond the end
// of any Jet file. Windows byte locks are mandatory, so a lock on the data
// itself would stop other programs from reading it; these bytes are never
// read or written. The write lock is the first; the pending and readers'
// locks follow.
OVERLAPPED lockPlace(uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

OVERLAPPED writeLockPlace() { return lockPlace(kLockBytes); }

uint64_t lockByteOf(LockRange range) { return kLockBytes + (range == LockRange::Pending ? 1 : 2); }

class Win32File final : public File {
 public:
  Win32File(HANDLE handle, std::string path, bool lockable)
      : handle_(handle), path_(std::move(path)), lockable_(lockable) {}

  // Positioned by moving the file pointer rather than by an OVERLAPPED
  // offset: under Wine a read with an offset costs several times a plain one
  // (a 4 KiB page: about 40 against 6 microseconds). A File is used by one
  // thread at a time, so the shared file pointer is no hazard.
  size_t read(uint64_t offset, void* buffer, size_t size) override {
    seek(offset, "cannot read");
    size_t done = 0;
    while (done < size) {
      DWORD chunk = static_cast<DWORD>(std::min<size_t>(size - done, 1u << 30));
      DWORD got = 0;
      if (!ReadFile(handle_, static_cast<char*>(buffer) + done, chunk, &got, nullptr)) {
        if (GetLastError() == ERROR_HANDLE_EOF) break;
        throw errorFor("cannot read", path_);
      }
      if (got == 0) break;
      done += got;
    }
    return done;
  }

  void write(uint64_t offset, const void* data, size_t size) override {
    seek(offset, "cannot write");
    size_t done = 0;
    while (done < size) {
      DWORD chunk = static_cast<DWORD>(std::min<size_t>(size - done, 1u << 30));
      DWORD put = 0;
      if (!WriteFile(handle_, static_cast<const char*>(data) + done, chunk, &put, nullptr))
        throw errorFor("cannot write", path_);
      done += put;
    }
  }

  uint64_t size() override {
    LARGE_INTEGER value;
    if (!GetFileSizeEx(handle_, &value)) throw errorFor("cannot get the size of", path_);
    return static_cast<uint64_t>(value.QuadPart);
  }

  void truncate(uint64_t size) override {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(size);
    if (!SetFilePointerEx(handle_, to, nullptr, FILE_BEGIN) || !SetEndOfFile(handle_))
      throw errorFor("cannot truncate", path_);
  }

  void sync() override {
    if (!FlushFileBuffers(handle_)) throw errorFor("cannot flush", path_);
  }

  void lock() override {
    requireLockable("lock()");
    OVERLAPPED at = writeLockPlace();
    if (!LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
      IoError error = errorFor("cannot write", path_);
      // Only a writer ever holds the write lock's byte.
      if (error.kind() == IoError::Kind::Locked) throw IoError(error.kind(), error.what(), IoError::Holder::Writer);
      throw error;
    }
    locked_ = true;
  }

  void unlock() override {
    requireLockable("unlock()");
    OVERLAPPED at = writeLockPlace();
    if (!UnlockFileEx(handle_, 0, 1, 0, &at)) throw errorFor("cannot unlock", path_);
    locked_ = false;
  }

  // Windows cannot change a held lock in place: it is given back, and the new
  // one taken; should that fail, the old one is taken again.
  bool tryLock(LockRange range, LockMode mode) override {
    LockMode& held = held_[range == LockRange::Pending ? 0 : 1];
    if (held == mode) return true;
    const uint64_t offset = lockByteOf(range);
    auto take = [&](LockMode m) {
      OVERLAPPED at = lockPlace(offset);
      DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (m == LockMode::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
      return LockFileEx(handle_, flags, 0, 1, 0, &at) != 0;
    };
    const LockMode before = held;
    if (before != LockMode::None) {
      OVERLAPPED at = lockPlace(offset);
      if (!UnlockFileEx(handle_, 0, 1, 0, &at)) throw errorFor("cannot unlock", path_);
      held = LockMode::None;
    }
    if (mode == LockMode::None) return true;
    if (take(mode)) {
      held = mode;
      return true;
    }
    const DWORD err = GetLastError();
    if (err != ERROR_LOCK_VIOLATION && err != ERROR_SHARING_VIOLATION && err != ERROR_IO_PENDING) {
      SetLastError(err);
      throw errorFor("cannot lock", path_);
    }
    if (before != LockMode::None && take(before)) held = before;
    return false;
  }

  ~Win32File() override {
    // Closing the handle releases its locks too, but not necessarily at once.
    if (locked_) {
      OVERLAPPED at = writeLockPlace();
      UnlockFileEx(handle_, 0, 1, 0, &at);
    }
    for (LockRange range : {LockRange::Pending, LockRange::Readers}) {
      if (held_[range == LockRange::Pending ? 0 : 1] == LockMode::None) continue;
      OVERLAPPED at = lockPlace(lockByteOf(range));
      UnlockFileEx(handle_, 0, 1, 0, &at);
    }
    CloseHandle(handle_);
  }

 private:
  void seek(uint64_t offset, const char* what) {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(handle_, to, nullptr, FILE_BEGIN)) throw errorFor(what, path_);
  }

  void requireLockable(const char* what) const {
    if (!lockable_)
      throw std::logic_error(std::string(what) + " on \"" + path_ + "\", which was not opened ReadWriteUnlocked");
  }

  HANDLE handle_;
  std::string path_;
  bool lockable_;  // opened ReadWriteUnlocked
  bool locked_ = false;
  LockMode held_[2] = {LockMode::None, LockMode::None};  // pending, readers
};

class Win32Vfs final : public Vfs {
 public:
  std::unique_ptr<File> open(const std::string& path, OpenMode mode, Removal removal) override {
    DWORD access = GENERIC_READ;
    // A reader lets others read and write; a writer lets others only read,
    // so no second program can write between our reads and writes.
    DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    DWORD disposition = OPEN_EXISTING;
    if (mode != OpenMode::ReadOnly) access |= GENERIC_WRITE;
    // ReadWriteUnlocked lets others write too: the write lock (lock()) is
    // what keeps a second writer out while one writes.
    if (mode == OpenMode::ReadWrite || mode == OpenMode::Create) share = FILE_SHARE_READ;
    // Without it a reader looking at a journal for a moment would make the
    // writer's removal or renaming of it fail, and the writer's removal (an
    // open for deletion, for a moment too) the reader's open.
    if (removal == Removal::Allowed) share |= FILE_SHARE_DELETE;
    if (mode == OpenMode::Create) disposition = CREATE_NEW;
    if (mode == OpenMode::ReadWrite || mode == OpenMode::ReadWriteUnlocked) {
      // Heed the read-only attribute up front: not every system that runs
      // this build enforces it for every user, and it is the user's word.
      DWORD attributes = GetFileAttributesW(widen(path).c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        throw IoError(IoError::Kind::ReadOnly, "cannot open \"" + path + "\" for writing: the file is read-only");
    }
    HANDLE handle = CreateFileW(widen(path).c_str(), access, share, nullptr, disposition,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
      throw errorFor(mode == OpenMode::ReadOnly ? "cannot open" : "cannot open for writing", path);
    // Only a file on a disk is a database or a journal: a pipe would block
    // every read until another program writes, a device (NUL, CON, COM1) is
    // no file of ours.
    if (GetFileType(handle) != FILE_TYPE_DISK) {
      CloseHandle(handle);
      throw IoError(IoError::Kind::Other, "cannot open \"" + path + "\": it is a pipe or device, not a regular file");
    }
    return std::make_unique<Win32File>(handle, path, mode == OpenMode::ReadWriteUnlocked);
  }

  std::string resolve(const std::string& path) override {
    const std::wstring wide = widen(path);
    // No access asked for: the handle only names the file. Backup semantics
    // let it name a folder too, so that nothing but a missing file fails.
    HANDLE handle = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return path;
    std::wstring final(MAX_PATH, L'\0');
    DWORD n = GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n >= final.size()) {
      final.resize(n);
      n = GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()),
                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    }
    CloseHandle(handle);
    if (n == 0 || n >= final.size()) return path;
    final.resize(n);
    // "\\?\C:\x" is "C:\x", "\\?\UNC\server\share" is "\\server\share".
    if (final.rfind(L"\\\\?\\UNC\\", 0) == 0) final = L"\\\\" + final.substr(8);
    else if (final.rfind(L"\\\\?\\", 0) == 0) final = final.substr(4);
    std::wstring full(MAX_PATH, L'\0');
    DWORD m = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (m >= full.size()) {
      full.resize(m);
      m = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    }
    if (m > 0 && m < full.size()) {
      full.resize(m);
      if (CompareStringOrdinal(full.c_str(), static_cast<int>(full.size()), final.c_str(),
                               static_cast<int>(final.size()), TRUE) == CSTR_EQUAL)
        return path;
    }
    return narrow(final);
  }

  bool exists(const std::string& path) override {
    return GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  std::optional<std::chrono::system_clock::time_point> modifiedTime(const std::string& path) override {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(widen(path).c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
    // FILETIME counts 100 ns from 1601-01-01; the clock counts from 1970.
    constexpr uint64_t kFrom1601To1970 = 116444736000000000ull;
    const uint64_t ticks = (uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) | data.ftLastWriteTime.dwLowDateTime;
    if (ticks < kFrom1601To1970) return std::nullopt;
    const std::chrono::duration<int64_t, std::ratio<1, 10000000>> since(ticks - kFrom1601To1970);
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(since));
  }

  void remove(const std::string& path) override {
    if (!DeleteFileW(widen(path).c_str())) {
      DWORD err = GetLastError();
      if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return;
      SetLastError(err);
      throw errorFor("cannot delete", path);
    }
  }

  void replace(const std::string& from, const std::string& to) override {
    if (!MoveFileExW(widen(from).c_str(), widen(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      throw errorFor("cannot replace", to);
  }
};

}  // namespace

Vfs& Vfs::platform() {
  static Win32Vfs vfs;
  return vfs;
}

}  // namespace jet
