// Notabix.exe as a process: the single-instance guard, the way the program
// ends by itself when no database lies beside it, and one run of a user's
// work on a database with records.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "engine/database.h"
#include "store/note_store.h"
#include "test_clipboard.h"
#include "test_files.h"

namespace {

using test_clipboard::ClipboardHasText;
using test_clipboard::ClipboardText;
using test_clipboard::PutClipboardText;

// The build's Notabix.exe, as Wine sees the host's file system.
std::wstring BuiltExe() { return test_files::HostPath(NOTABIX_EXE); }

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

enum class Shown { Only, OrNot };

// The top-level windows of process `pid` of the given class (nullptr: any),
// only those shown unless `shown` says otherwise.
std::vector<HWND> WindowsOf(DWORD pid, const wchar_t* window_class, Shown shown) {
  struct Search {
    DWORD pid;
    const wchar_t* window_class;
    Shown shown;
    std::vector<HWND> found;
  } search{pid, window_class, shown, {}};
  EnumWindows(
      [](HWND hwnd, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        DWORD owner = 0;
        GetWindowThreadProcessId(hwnd, &owner);
        if (owner != s->pid || (s->shown == Shown::Only && !IsWindowVisible(hwnd))) return TRUE;
        wchar_t name[64] = {};
        GetClassNameW(hwnd, name, 64);
        if (!s->window_class || wcscmp(name, s->window_class) == 0) s->found.push_back(hwnd);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::vector<HWND> VisibleWindowsOf(DWORD pid, const wchar_t* window_class = nullptr) {
  return WindowsOf(pid, window_class, Shown::Only);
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

// How a process that should end by itself without a word ended: its exit
// code, if it ended within 15 seconds, and whether it showed any window
// meanwhile.
struct QuietEnd {
  std::optional<DWORD> code;
  bool showed_something = false;
};

QuietEnd WaitForQuietEnd(const Process& process) {
  QuietEnd end;
  for (int i = 0; i < 300 && !end.code; ++i) {
    if (!VisibleWindowsOf(process.Id()).empty()) end.showed_something = true;
    end.code = process.WaitExit(50);
  }
  return end;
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
  const QuietEnd end = WaitForQuietEnd(second);
  ASSERT_TRUE(end.code.has_value()) << "the second instance kept running";
  EXPECT_EQ(*end.code, 0u);
  EXPECT_FALSE(end.showed_something);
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
  const QuietEnd end = WaitForQuietEnd(notabix);
  CloseHandle(squatter);
  ASSERT_TRUE(end.code.has_value());
  EXPECT_EQ(*end.code, 0u);
  EXPECT_FALSE(end.showed_something);
}

// ------------------------------------------------------------ a user's work

std::string Utf8(const std::wstring& text) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), length, nullptr,
                      nullptr);
  return out;
}

// The text of another process's control: asked of the control itself
// (GetWindowText would give only the caption it was made with).
std::wstring ControlText(HWND hwnd) {
  wchar_t text[512] = {};
  DWORD_PTR copied = 0;
  SendMessageTimeoutW(hwnd, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000, &copied);
  return text;
}

std::wstring Folder(const std::wstring& exe) { return exe.substr(0, exe.find_last_of(L'\\') + 1); }

// The child windows of `parent` (at any depth) of a class that pass `match`.
template <class Match>
HWND FindChild(HWND parent, const wchar_t* window_class, Match match) {
  struct Find {
    const wchar_t* window_class;
    Match* match;
    HWND found;
  } find{window_class, &match, nullptr};
  EnumChildWindows(
      parent,
      [](HWND hwnd, LPARAM param) -> BOOL {
        auto* f = reinterpret_cast<Find*>(param);
        wchar_t name[64] = {};
        GetClassNameW(hwnd, name, 64);
        if (_wcsicmp(name, f->window_class) == 0 && (*f->match)(hwnd)) {
          f->found = hwnd;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&find));
  return find.found;
}

HWND ButtonCaptioned(HWND form, const wchar_t* caption) {
  return FindChild(form, L"Button", [caption](HWND h) { return ControlText(h) == caption; });
}

template <class Condition>
bool WaitUntil(int ms, Condition condition) {
  for (int waited = 0; waited < ms; waited += 50) {
    if (condition()) return true;
    Sleep(50);
  }
  return condition();
}

// Picks "退出程序", the last item of the tray menu, as a user does, and waits
// for the program to end.
std::optional<DWORD> ExitThroughTheTrayMenu(const Process& notabix) {
  std::vector<HWND> tray = WindowsOf(notabix.Id(), L"NotabixTrayIcon", Shown::OrNot);
  EXPECT_EQ(tray.size(), 1u);
  if (tray.empty()) return std::nullopt;
  PostMessageW(tray[0], WM_APP + 1, 1, WM_RBUTTONDOWN);
  HWND menu = WaitForWindow(notabix, L"#32768", 5000);
  EXPECT_NE(menu, nullptr) << "the tray menu did not open";
  if (!menu) return std::nullopt;
  for (int down = 0; down < 4; ++down) PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
  PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
  return notabix.WaitExit(15000);
}

// The window of a started program and its status bar.
struct ListingWindow {
  HWND form = nullptr;
  HWND status = nullptr;  // nullptr: a failure was recorded
};

// Waits for the started program's window to show, with no message box, and
// its status bar to read `listed`.
ListingWindow WaitForListing(const Process& notabix, const std::wstring& listed) {
  EXPECT_TRUE(notabix.Started());
  ListingWindow window;
  window.form = WaitForWindow(notabix, L"NotabixForm", 20000);
  EXPECT_NE(window.form, nullptr) << "the window did not show";
  if (!window.form) return window;
  window.status = FindChild(window.form, STATUSCLASSNAMEW, [](HWND) { return true; });
  EXPECT_NE(window.status, nullptr);
  if (!window.status) return window;
  // A status bar's window text is that of its first panel.
  EXPECT_TRUE(WaitUntil(5000, [&] { return ControlText(window.status) == listed; }))
      << Utf8(ControlText(window.status));
  EXPECT_TRUE(VisibleWindowsOf(notabix.Id(), L"#32770").empty()) << "no box at start-up";
  return window;
}

TEST(NotabixProcess, AUserSearchesLoadsARecordAddsOneAndExitsThroughTheTrayMenu) {
  const std::wstring exe = CopyToFreshFolder(L"notes");
  const std::string database = Utf8(Folder(exe) + L"_.udb");
  const std::string password = "kvr.5190.qtz";  // the setting's default; no NOTABIX_DB_PASSWORD in the test
  ASSERT_EQ(_wgetenv(L"NOTABIX_DB_PASSWORD"), nullptr);
  DeleteFileW((Folder(exe) + L"_.udb").c_str());
  store::NoteStore::create(database, password);
  const std::vector<store::NoteFields> notes = {{u"网站帐号", u"当当网", u"用户: reader"},
                                                {u"网站帐号", u"豆瓣 douban.com", u"第一行\r\n密码: x'y\"z"},
                                                {u"银行帐号", u"工商银行", u""}};
  {
    store::NoteStore store = store::NoteStore::open(database, password);
    for (const auto& note : notes) store.add(note);
  }
  const std::vector<store::NoteRow> before = store::NoteStore::open(database, password).listAll();
  ASSERT_TRUE(PutClipboardText(L"别的程序复制的文字"));

  Process notabix(exe);
  const ListingWindow window = WaitForListing(notabix, L"共3条信息");
  ASSERT_NE(window.status, nullptr);
  const HWND form = window.form, status = window.status;

  // Search the titles for "豆瓣".
  HWND keyword = FindChild(form, L"Edit", [](HWND h) { return ControlText(h) == L"请输入搜索关键词"; });
  ASSERT_NE(keyword, nullptr);
  SendMessageW(keyword, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"豆瓣"));
  PostMessageW(ButtonCaptioned(form, L"搜索"), BM_CLICK, 0, 0);
  EXPECT_TRUE(WaitUntil(5000, [&] { return ControlText(status) == L"关于豆瓣的信息,共搜索到1条"; })) << ControlText(status);

  // Click the title of the one row found: its remark goes to the clipboard.
  HWND list = FindChild(form, L"SysListView32", [](HWND) { return true; });
  HWND header = FindWindowExW(list, nullptr, L"SysHeader32", nullptr);
  ASSERT_NE(header, nullptr);
  RECT titles{};
  GetWindowRect(header, &titles);
  MapWindowPoints(nullptr, list, reinterpret_cast<POINT*>(&titles), 2);
  const LPARAM cell = MAKELPARAM(11 + 40 + 70 + 40, titles.bottom + 8);
  PostMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, cell);
  PostMessageW(list, WM_LBUTTONUP, 0, cell);
  EXPECT_TRUE(WaitUntil(5000, [] { return ClipboardText() == L"第一行\r\n密码: x'y\"z"; })) << Utf8(ClipboardText().value_or(L"<no text>"));
  HWND title = FindChild(form, L"Edit", [](HWND h) { return ControlText(h) == L"豆瓣 douban.com"; });
  ASSERT_NE(title, nullptr) << "the record's title is in the form";

  // Fill in a new record and add it.
  // Both category boxes list the six defaults; the form's one holds the
  // loaded record's category.
  HWND category = FindChild(form, L"ComboBox", [](HWND h) {
    return SendMessageW(h, CB_GETCOUNT, 0, 0) == 6 && ControlText(h) == L"网站帐号";
  });
  ASSERT_NE(category, nullptr);
  HWND remark = FindChild(form, L"Edit", [](HWND h) { return (GetWindowLongW(h, GWL_STYLE) & ES_MULTILINE) != 0; });
  ASSERT_NE(remark, nullptr);
  SendMessageW(category, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"QQ帐号"));
  SendMessageW(title, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"新的 'QQ' 100%"));
  SendMessageW(remark, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"号码: 12345\r\n密码: [x]_%"));
  PostMessageW(ButtonCaptioned(form, L"添加"), BM_CLICK, 0, 0);
  HWND box = WaitForWindow(notabix, L"#32770", 10000);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(BoxText(box), L"添加成功.");
  PressOk(box);
  EXPECT_TRUE(WaitUntil(5000, [&] { return ControlText(status) == L"共4条信息"; })) << ControlText(status);

  EXPECT_EQ(ExitThroughTheTrayMenu(notabix), std::optional<DWORD>(0));
  EXPECT_FALSE(ClipboardHasText()) << "the exit empties the clipboard";

  // The file holds the new record, and nothing else changed.
  std::vector<store::NoteRow> after = store::NoteStore::open(database, password).listAll();
  ASSERT_EQ(after.size(), 4u);
  EXPECT_EQ(std::vector<store::NoteRow>(after.begin(), after.begin() + 3), before);
  EXPECT_EQ(after[3], (store::NoteRow{4, u"QQ帐号", u"新的 'QQ' 100%", u"号码: 12345\r\n密码: [x]_%"}));
  EXPECT_TRUE(jet::Database::checkFile(database, password).empty());
}

// The portable zip's folder, as portable_zip.sh unpacked it (its Unix path
// in NOTABIX_PORTABLE_FOLDER): the program in it starts and lists the empty
// database beside it, and ends through its tray menu.
TEST(NotabixProcess, ThePortableZipsFolderStartsAndListsItsEmptyDatabase) {
  const wchar_t* folder = _wgetenv(L"NOTABIX_PORTABLE_FOLDER");
  if (!folder) GTEST_SKIP() << "runs through portable_zip.sh";
  std::wstring exe = std::wstring(L"Z:") + folder + L"/Notabix.exe";
  for (wchar_t& c : exe) c = c == L'/' ? L'\\' : c;
  const std::string database = Utf8(Folder(exe) + L"_.udb");
  ASSERT_TRUE(store::NoteStore::open(database, "kvr.5190.qtz").listAll().empty()) << "the zip's database is empty";

  Process notabix(exe);
  ASSERT_NE(WaitForListing(notabix, L"共0条信息").status, nullptr);
  EXPECT_EQ(ExitThroughTheTrayMenu(notabix), std::optional<DWORD>(0));
  EXPECT_TRUE(jet::Database::checkFile(database, "kvr.5190.qtz").empty());
}

}  // namespace
