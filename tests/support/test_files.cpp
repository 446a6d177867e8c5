/*
 * Looks at files from outside through Win32 calls: whole-file reads and writes, existence checks,
 * Wine path translation and a scratch folder per process. HeldFile keeps one CreateFileW handle
 * open for its lifetime with the caller's access and sharing, and closes it on destruction;
 * copying is deleted, so the handle is closed once. Failures show as gtest failures or as sentinel
 * results.
 */
#include "test_files.h"

#include <gtest/gtest.h>

namespace test_files {

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::wstring HostPath(const std::string& utf8) {
  // The first call, with no buffer, returns the number of wide characters needed; the second fills
  // the string sized by it.
  std::wstring path(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0)),
                    L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), path.data(), int(path.size()));
  for (wchar_t& c : path) c = c == L'/' ? L'\\' : c;
  // Only a rooted path gets the drive: "/tmp/a" becomes "Z:\tmp\a", while "rel/a" stays "rel\a".
  return !path.empty() && path[0] == L'\\' ? L"Z:" + path : path;
}

std::wstring TempDirectory() {
  wchar_t buffer[MAX_PATH + 1];
  DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
  EXPECT_GT(length, 0u) << "no temporary directory";
  // The returned length excludes the terminating null, so the string ends at the trailing
  // backslash.
  return std::wstring(buffer, length);
}

std::wstring MakeTempFolder(const std::wstring& tag) {
  const std::wstring folder =
      TempDirectory() + L"notabix-" + tag + L"-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

std::string ReadBytes(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<no file>";
  std::string bytes;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0) bytes.append(buffer, read);
  CloseHandle(file);
  return bytes;
}

void WriteBytes(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  // ASSERT_NE returns from this function on failure, so nothing is written.
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << "cannot create the test's file";
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

HeldFile::HeldFile(const std::wstring& path, DWORD access, DWORD share, DWORD creation)
    : handle_(CreateFileW(path.c_str(), access, share, nullptr, creation, 0, nullptr)) {}

HeldFile::~HeldFile() {
  // A failed open leaves INVALID_HANDLE_VALUE, which is never closed.
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
}

}  // namespace test_files
