// Checks that the environment Windows tests run in is the one the program is
// built for: a Simplified Chinese system (ANSI code page 936), windows that
// the X display shows where they are put, Chinese file names that survive both
// the wide and the ANSI file APIs, and web pages that are recorded instead of
// opened. When one of these fails, every GUI or store test after it would
// fail for a reason that has nothing to do with its own code.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "test_files.h"

namespace {

// A fresh folder under the temporary directory, removed with its files.
class ScratchDirectory {
 public:
  ScratchDirectory() : path_(test_files::MakeTempFolder(L"harness")) {}
  ~ScratchDirectory() {
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW((path_ + L"*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
      do {
        DeleteFileW((path_ + found.cFileName).c_str());
      } while (FindNextFileW(h, &found));
      FindClose(h);
    }
    RemoveDirectoryW(path_.c_str());
  }
  const std::wstring& path() const { return path_; }

 private:
  std::wstring path_;
};

std::string Narrow(const std::wstring& wide, UINT codePage) {
  int n = WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr,
                      nullptr);
  return out;
}

TEST(Locale, AnsiAndOemCodePagesAreSimplifiedChinese) {
  EXPECT_EQ(GetACP(), 936u);
  EXPECT_EQ(GetOEMCP(), 936u);
  // "记事本" in GBK: the bytes the program's ANSI texts are stored as.
  const std::wstring text = L"\x8BB0\x4E8B\x672C";
  EXPECT_EQ(Narrow(text, CP_ACP), "\xBC\xC7\xCA\xC2\xB1\xBE");
}

TEST(Registry, WindowManagerDoesNotManageWineWindows) {
  wchar_t value[16] = {};
  DWORD size = sizeof(value);
  LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, L"Software\\Wine\\X11 Driver", L"Managed",
                                RRF_RT_REG_SZ, nullptr, value, &size);
  ASSERT_EQ(status, ERROR_SUCCESS) << "HKCU\\Software\\Wine\\X11 Driver\\Managed is not set";
  EXPECT_STREQ(value, L"N");
}

TEST(Registry, CrashesDoNotWaitInADialog) {
  DWORD value = 1;
  DWORD size = sizeof(value);
  LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, L"Software\\Wine\\WineDbg", L"ShowCrashDialog",
                                RRF_RT_REG_DWORD, nullptr, &value, &size);
  ASSERT_EQ(status, ERROR_SUCCESS);
  EXPECT_EQ(value, 0u);
}

LRESULT CALLBACK PlainWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(hwnd, msg, wp, lp);
}

void PumpMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

TEST(Display, TopLevelWindowAppearsWhereItWasPutAndGoesAway) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW wc = {};
  wc.lpfnWndProc = PlainWindowProc;
  wc.hInstance = instance;
  wc.lpszClassName = L"NotabixHarnessWindow";
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  ASSERT_NE(RegisterClassW(&wc), 0);

  HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"\x6D4B\x8BD5", WS_OVERLAPPEDWINDOW, 40, 30, 320,
                              200, nullptr, nullptr, instance, nullptr);
  ASSERT_NE(hwnd, nullptr) << "CreateWindowExW failed: " << GetLastError();
  ShowWindow(hwnd, SW_SHOWNORMAL);
  UpdateWindow(hwnd);
  PumpMessages();

  EXPECT_TRUE(IsWindowVisible(hwnd));
  RECT rect;
  ASSERT_TRUE(GetWindowRect(hwnd, &rect));
  EXPECT_EQ(rect.left, 40);
  EXPECT_EQ(rect.top, 30);
  EXPECT_EQ(rect.right - rect.left, 320);
  EXPECT_EQ(rect.bottom - rect.top, 200);
  wchar_t title[16] = {};
  GetWindowTextW(hwnd, title, 16);
  EXPECT_STREQ(title, L"\x6D4B\x8BD5");

  ASSERT_TRUE(DestroyWindow(hwnd));
  PumpMessages();
  EXPECT_FALSE(IsWindow(hwnd));
  UnregisterClassW(wc.lpszClassName, instance);
}

TEST(FileNames, ChineseNameRoundTripsThroughWideAndAnsiApis) {
  ScratchDirectory dir;
  // "账号笔记.txt"
  const std::wstring name = L"\x8D26\x53F7\x7B14\x8BB0.txt";
  const std::wstring path = dir.path() + name;
  const std::string content = "\xD5\xCB\xBA\xC5\r\n";  // GBK "账号" and CR LF

  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << "CreateFileW failed: " << GetLastError();
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &written, nullptr));
  CloseHandle(h);

  // The directory lists the name exactly as written.
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((dir.path() + L"*.txt").c_str(), &found);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_EQ(std::wstring(found.cFileName), name);
  EXPECT_FALSE(FindNextFileW(find, &found)) << "more than the one file listed";
  FindClose(find);

  // The program builds its paths as ANSI (GBK) strings: the same file opens
  // by the GBK spelling of its name.
  const std::string ansiPath = Narrow(path, CP_ACP);
  h = CreateFileA(ansiPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << "CreateFileA with the GBK name failed: " << GetLastError();
  char buffer[64];
  DWORD read = 0;
  ASSERT_TRUE(ReadFile(h, buffer, sizeof(buffer), &read, nullptr));
  CloseHandle(h);
  EXPECT_EQ(std::string(buffer, read), content);

  // An ANSI spelling that is not the file's name does not open it.
  std::string otherName = ansiPath;
  otherName[otherName.size() - 5] ^= 0x01;
  h = CreateFileA(otherName.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

TEST(FileNames, TheWindowsDesktopIsTheThrowAwayHomesDesktop) {
  // Desktop shortcuts are checked on the Unix side, in $HOME/Desktop of the
  // throw-away home: the Windows desktop folder must lead there.
  char desktop[MAX_PATH] = {};
  ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, desktop), S_OK);
  wchar_t home[MAX_PATH] = {};
  ASSERT_GT(GetEnvironmentVariableW(L"NOTABIX_WINE_HOME", home, MAX_PATH), 0u)
      << "NOTABIX_WINE_HOME is not set: not run through scripts/wine-run?";

  const std::string name = std::string("notabix-harness-") + std::to_string(GetCurrentProcessId()) + ".txt";
  const std::string written = std::string(desktop) + "\\" + name;
  HANDLE h = CreateFileA(written.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << "cannot create " << written;
  CloseHandle(h);

  // Z: is the Unix root.
  std::wstring unixSide = L"Z:" + std::wstring(home) + L"/Desktop/" + std::wstring(name.begin(), name.end());
  DWORD attributes = GetFileAttributesW(unixSide.c_str());
  DeleteFileA(written.c_str());
  EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES) << "the file did not appear in $HOME/Desktop";
}

TEST(Shell, WebPageRequestsAreRecordedInTheUrlLog) {
  ScratchDirectory dir;
  const std::wstring log = dir.path() + L"urls.txt";
  // The shell's command for http and https appends to the file this variable
  // names; the opened command inherits our environment.
  ASSERT_TRUE(SetEnvironmentVariableW(L"NOTABIX_URL_LOG", log.c_str()));

  // Each URL becomes one line, in double quotes, whole: characters that the
  // command interpreter would otherwise act on included.
  const char* urls[] = {
      "https://www.example.invalid/download/?ver=1.2",
      "http://www.example.invalid/?a=1&b=2|3",
  };
  std::string expected;
  for (const char* url : urls) {
    HINSTANCE result = ShellExecuteA(nullptr, "open", url, nullptr, nullptr, SW_SHOWNORMAL);
    ASSERT_GT(reinterpret_cast<INT_PTR>(result), 32) << "ShellExecuteA failed for " << url;
    expected += std::string("\"") + url + "\"\r\n";

    // The command runs in its own process: wait for its line, at most 20 s.
    std::string logged;
    for (int i = 0; i < 200 && logged.size() < expected.size(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      logged = test_files::ReadBytes(log);
    }
    ASSERT_EQ(logged, expected);
  }
}

}  // namespace
