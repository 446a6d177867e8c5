// Notabix.exe as a process: the single-instance guard, and the way the
// program ends by itself when no database lies beside it.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace {

std::wstring Widen(const char* text) {
  std::wstring out;
  for (; *text; ++text) out += static_cast<wchar_t>(*text);
  return out;
}

// The build's Notabix.exe, as Wine sees the host's file system (drive Z:).
std::wstring BuiltExe() {
  std::wstring path = Widen(NOTABIX_EXE);
  if (!path.empty() && path[0] == L'/') {
    for (wchar_t& c : path) c = c == L'/' ? L'\\' : c;
    path = L"Z:" + path;
  }
  return path;
}

// A fresh folder holding only a copy of Notabix.exe (so no "_.udb").
std::wstring CopyToFreshFolder(const wchar_t* tag) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  std::wstring dir = std::wstring(temp) + L"notabix-process-" + std::to_wstring(GetCurrentProcessId()) + L"-" + tag;
  CreateDirectoryW(dir.c_str(), nullptr);
  std::wstring exe = dir + L"\\Notabix.exe";
  DeleteFileW((dir + L"\\_.udb").c_str());
  EXPECT_TRUE(CopyFileW(BuiltExe().c_str(), exe.c_str(), FALSE)) << "copy failed: " << GetLastError();
  return exe;
}

class Process {
 public:
  explicit Process(const std::wstring& exe, std::optional<WORD> show_command = std::nullopt) {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    if (show_command) {
      startup.dwFlags = STARTF_USESHOWWINDOW;
      startup.wShowWindow = *show_command;
    }
    std::wstring command = L"\"" + exe + L"\"";
    started_ = CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                              &info_);
  }
  ~Process() {
    if (!started_) return;
    if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(info_.hProcess, 99);
    CloseHandle(info_.hThread);
    CloseHandle(info_.hProcess);
  }
  bool Started() const { return started_; }
  DWORD Id() const { return info_.dwProcessId; }
  bool Running() const { return WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT; }
  // Exit code once ended within `ms`, or nothing.
  std::optional<DWORD> WaitExit(DWORD ms) const {
    if (WaitForSingleObject(info_.hProcess, ms) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(info_.hProcess, &code);
    return code;
  }

 private:
  PROCESS_INFORMATION info_{};
  bool started_ = false;
};

struct Search {
  DWORD pid;
  const wchar_t* window_class;  // nullptr: any
  std::vector<HWND> found;
};

std::vector<HWND> VisibleWindowsOf(DWORD pid, const wchar_t* window_class = nullptr) {
  Search search{pid, window_class, {}};
  EnumWindows(
      [](HWND hwnd, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        DWORD owner = 0;
        GetWindowThreadProcessId(hwnd, &owner);
        if (owner != s->pid || !IsWindowVisible(hwnd)) return TRUE;
        wchar_t name[64] = {};
        GetClassNameW(hwnd, name, 64);
        if (!s->window_class || wcscmp(name, s->window_class) == 0) s->found.push_back(hwnd);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND WaitForWindow(const Process& process, const wchar_t* window_class, int ms) {
  for (int waited = 0; waited < ms; waited += 50) {
    auto windows = VisibleWindowsOf(process.Id(), window_class);
    if (!windows.empty()) return windows.front();
    if (!process.Running()) return nullptr;
    Sleep(50);
  }
  return nullptr;
}

std::wstring TextOf(HWND hwnd) {
  wchar_t text[512] = {};
  GetWindowTextW(hwnd, text, 512);
  return text;
}

// The message text of a standard message box sits in its static 0xFFFF.
std::wstring BoxText(HWND box) { return TextOf(GetDlgItem(box, 0xFFFF)); }

void PressOk(HWND box) {
  // Posted: a sent click would wait for the box's own modal loop.
  PostMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
}

// Wine's clipboard manager opens the clipboard for a moment after every
// change, to offer it to X; opening waits for such a moment to pass.
bool OpenClipboardPatiently() {
  for (int attempt = 0; attempt < 300; ++attempt) {
    if (OpenClipboard(nullptr)) return true;
    Sleep(10);
  }
  return false;
}

bool PutClipboardText(const std::wstring& text) {
  if (!OpenClipboardPatiently()) return false;
  EmptyClipboard();
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
  memcpy(GlobalLock(memory), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  GlobalUnlock(memory);
  bool put = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
  CloseClipboard();
  Sleep(150);
  if (OpenClipboardPatiently()) CloseClipboard();
  return put;
}

bool ClipboardHasText() {
  if (!OpenClipboardPatiently()) return true;
  bool has = IsClipboardFormatAvailable(CF_UNICODETEXT);
  CloseClipboard();
  return has;
}

const wchar_t kMissingDatabaseText[] = L"没有发现数据库\"_.udb\"文件.";

TEST(NotabixProcess, MissingDatabaseShowsTheBoxThenEndsByItselfWithExitCodeZeroAndEmptyClipboard) {
  std::wstring exe = CopyToFreshFolder(L"missing");
  ASSERT_TRUE(PutClipboardText(L"别的程序复制的文字"));
  Process notabix(exe);
  ASSERT_TRUE(notabix.Started());
  HWND box = WaitForWindow(notabix, L"#32770", 20000);
  ASSERT_NE(box, nullptr) << "no box appeared";
  EXPECT_EQ(BoxText(box), kMissingDatabaseText);
  EXPECT_EQ(TextOf(box), L"Notabix");
  EXPECT_EQ(VisibleWindowsOf(notabix.Id(), L"#32770").size(), 1u) << "exactly one box";
  EXPECT_TRUE(VisibleWindowsOf(notabix.Id(), L"NotabixForm").empty()) << "the window shows after start-up";
  PressOk(box);
  // The window is shown once start-up is over, and the close timer ends the
  // program about a second later.
  EXPECT_NE(WaitForWindow(notabix, L"NotabixForm", 5000), nullptr);
  std::optional<DWORD> code = notabix.WaitExit(15000);
  ASSERT_TRUE(code.has_value()) << "the program did not end by itself";
  EXPECT_EQ(*code, 0u);
  EXPECT_FALSE(ClipboardHasText()) << "the close empties the clipboard";
}

TEST(NotabixProcess, SecondInstanceFromAnotherFolderEndsAtOnceAndLeavesTheFirstAsItWas) {
  std::wstring first_exe = CopyToFreshFolder(L"first");
  std::wstring second_exe = CopyToFreshFolder(L"second");
  Process first(first_exe);
  HWND box = WaitForWindow(first, L"#32770", 20000);
  ASSERT_NE(box, nullptr);

  Process second(second_exe);
  ASSERT_TRUE(second.Started());
  bool second_showed_something = false;
  std::optional<DWORD> code;
  for (int i = 0; i < 300 && !code; ++i) {
    if (!VisibleWindowsOf(second.Id()).empty()) second_showed_something = true;
    code = second.WaitExit(50);
  }
  ASSERT_TRUE(code.has_value()) << "the second instance kept running";
  EXPECT_EQ(*code, 0u);
  EXPECT_FALSE(second_showed_something);
  EXPECT_TRUE(first.Running());
  EXPECT_TRUE(IsWindowVisible(box)) << "the first instance's box is untouched";
  EXPECT_EQ(BoxText(box), kMissingDatabaseText);

  PressOk(box);
  ASSERT_EQ(first.WaitExit(15000), std::optional<DWORD>(0));

  // Once the first has ended, the next start runs normally.
  Process next(second_exe);
  HWND next_box = WaitForWindow(next, L"#32770", 20000);
  ASSERT_NE(next_box, nullptr);
  PressOk(next_box);
  EXPECT_EQ(next.WaitExit(15000), std::optional<DWORD>(0));
}

TEST(NotabixProcess, TheWindowOpensInTheShowStateTheProcessWasStartedWith) {
  struct Case {
    WORD show_command;
    const char* state;
  } cases[] = {{SW_SHOWNORMAL, "normal"}, {SW_SHOWMAXIMIZED, "maximised"}, {SW_SHOWMINNOACTIVE, "minimised"}};
  std::wstring exe = CopyToFreshFolder(L"show-state");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    Process notabix(exe, c.show_command);
    HWND box = WaitForWindow(notabix, L"#32770", 20000);
    ASSERT_NE(box, nullptr);
    PressOk(box);
    HWND form = WaitForWindow(notabix, L"NotabixForm", 5000);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(IsZoomed(form) != FALSE, c.show_command == SW_SHOWMAXIMIZED);
    EXPECT_EQ(IsIconic(form) != FALSE, c.show_command == SW_SHOWMINNOACTIVE);
    EXPECT_EQ(notabix.WaitExit(15000), std::optional<DWORD>(0));
  }
}

TEST(NotabixProcess, AnotherKindOfObjectNamedNotabixStopsTheProgramSilently) {
  HANDLE squatter = CreateEventA(nullptr, TRUE, FALSE, "Notabix");
  ASSERT_NE(squatter, nullptr);
  Process notabix(CopyToFreshFolder(L"squatted"));
  ASSERT_TRUE(notabix.Started());
  bool showed_something = false;
  std::optional<DWORD> code;
  for (int i = 0; i < 300 && !code; ++i) {
    if (!VisibleWindowsOf(notabix.Id()).empty()) showed_something = true;
    code = notabix.WaitExit(50);
  }
  CloseHandle(squatter);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0u);
  EXPECT_FALSE(showed_something);
}

}  // namespace
