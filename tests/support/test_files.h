// Files as the tests look at them from outside the code under test: read or
// written whole, through the Win32 calls another program would use, and held
// open the way another program holds them.
#pragma once

#include <windows.h>

#include <string>

namespace test_files {

bool Exists(const std::wstring& path);

// A path of the host's file system (UTF-8, as the build gives it) as this
// Windows program under Wine sees it: drive Z:, backslashes.
std::wstring HostPath(const std::string& utf8);

// The temporary directory, ending in a backslash.
std::wstring TempDirectory();
// The folder "notabix-TAG-<process id>\" in the temporary directory, made if
// it is not there yet.
std::wstring MakeTempFolder(const std::wstring& tag);

// Every byte of the file at `path`, read while others may read and write it;
// "<no file>" when it cannot be opened (so a comparison says so).
std::string ReadBytes(const std::wstring& path);

// Makes or replaces the file at `path` holding `bytes`; a failure to create
// it is a fatal test failure.
void WriteBytes(const std::wstring& path, const std::string& bytes);

// Holds a file open as another program would, while alive.
class HeldFile {
 public:
  // `creation` as CreateFileW takes it: OPEN_ALWAYS holds a file that does
  // not exist yet.
  HeldFile(const std::wstring& path, DWORD access, DWORD share, DWORD creation = OPEN_EXISTING);
  ~HeldFile();
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  bool Holding() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

}  // namespace test_files
