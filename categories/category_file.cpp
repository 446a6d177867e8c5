/*
 * Reads and writes the category list file in a given directory through Win32 file calls. Read
 * opens the file for shared reading, loads every byte with ReadAll, closes the handle and parses
 * the bytes with the system ANSI codec. Write formats the bytes, checks the target with an
 * exclusive open, writes and flushes a ".new" sibling, then renames it over the target. Each
 * failure after the sibling exists deletes it. Errors name the absolute path and the system's text
 * for the code.
 */
#include "categories/category_file.h"

#include <windows.h>

#include "settings/settings.h"
#include "win32/text.h"

namespace categories {

namespace {

// The first call, with no buffer, returns the size needed including the terminating NUL; the
// second returns the length without it. For C:\d\a.dat that is 11 then 10, so the resize drops the
// NUL. If the first call fails, the path comes back unchanged.
std::wstring FullPath(const std::wstring& path) {
  DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (length == 0) return path;
  std::wstring full(length, L'\0');
  length = GetFullPathNameW(path.c_str(), length, full.data(), nullptr);
  full.resize(length);
  return full;
}

CategoryFileError FileError(const wchar_t* what, const std::wstring& path, DWORD code) {
  return CategoryFileError(std::wstring(what) + L" \"" + FullPath(path) + L"\". " + win32::SystemErrorText(code));
}

// Owns an open file handle.
class File {
 public:
  explicit File(HANDLE handle) : handle_(handle) {}
  ~File() { Close(); }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE Handle() const { return handle_; }
  void Close() {
    if (IsOpen()) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
};

std::string ReadAll(const File& file) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.Handle(), &size)) throw CategoryFileError(L"Stream read error");
  std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
  std::size_t done = 0;
  // This loops because ReadFile may return fewer bytes than asked. A read of zero bytes before the
  // size is reached, as when the file shrank, throws instead of looping forever.
  while (done < bytes.size()) {
    DWORD read = 0;
    if (!ReadFile(file.Handle(), bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &read, nullptr) ||
        read == 0)
      throw CategoryFileError(L"Stream read error");
    done += read;
  }
  return bytes;
}

bool WriteAll(const File& file, const std::string& bytes) {
  DWORD written = 0;
  return bytes.empty() ||
         (WriteFile(file.Handle(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
          written == bytes.size());
}

// Refuses to replace a file that another program holds open or that is
// read-only, as writing it in place would: the exclusive open for writing
// fails for both. A missing file is fine.
void CheckReplaceable(const std::wstring& path) {
  // Share mode 0 asks for exclusive access, so the open fails while another handle is open, and
  // GENERIC_WRITE fails on a read-only file. The handle closes again when target leaves scope.
  File target(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!target.IsOpen() && GetLastError() != ERROR_FILE_NOT_FOUND)
    throw FileError(L"Cannot create file", path, GetLastError());
}

}  // namespace

AnsiCodec SystemAnsiCodec() { return {win32::FromAnsi, win32::ToAnsi}; }

CategoryFile::CategoryFile(const std::wstring& directory)
    : path_(directory + win32::Widen(settings::kCategoryFileName)) {}

bool CategoryFile::Exists() const {
  DWORD attributes = GetFileAttributesW(path_.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<std::wstring> CategoryFile::Read() const {
  File file(CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                        nullptr));
  if (!file.IsOpen()) throw FileError(L"Cannot open file", path_, GetLastError());
  const std::string bytes = ReadAll(file);
  file.Close();
  return ParseCategoryFile(bytes, SystemAnsiCodec());
}

void CategoryFile::Write(const std::vector<std::wstring>& entries) const {
  const std::string bytes = FormatCategoryFile(entries, SystemAnsiCodec());
  // The bytes are formatted before this check, so nothing on disk is touched until they are ready.
  CheckReplaceable(path_);

  const std::wstring new_path = path_ + L".new";
  File file(CreateFileW(new_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsOpen()) throw FileError(L"Cannot create file", path_, GetLastError());
  // The flush runs only after every byte was written. If either fails, the target stays as it was
  // and the partial sibling is removed.
  const bool complete = WriteAll(file, bytes) && FlushFileBuffers(file.Handle());
  file.Close();
  if (!complete) {
    DeleteFileW(new_path.c_str());
    throw CategoryFileError(L"Stream write error");
  }
  if (!MoveFileExW(new_path.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD code = GetLastError();
    DeleteFileW(new_path.c_str());
    throw FileError(L"Cannot create file", path_, code);
  }
}

}  // namespace categories
