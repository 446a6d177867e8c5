// notes_window_bench: the notes tab's cost on a notes file (the 100,000-note
// sample unless told another) against an empty database, side by side, under
// Wine (Windows build only).
//
//  - Start-up of Notabix.exe as a process, until its window is shown with
//    the grid filled (status panel 0 holds the count), and the peak working
//    set of that process once it has listed.
//  - In this process, over the real window: start-up (Form1 built and shown,
//    grid painted), a search (title, and remark: every long value read), a
//    category filter, an add and a modify, each with its closing refresh;
//    and one full listing of the engine (every field of every row decoded).
//
// Runs alternate between the two databases, each window run on a fresh copy
// flushed to disk, so both sides of a ratio see the same machine.
//
// usage: notes_window_bench [--file PATH [--count N]] [--runs N]
// N is the number of notes in the file, which status panel 0 shows once the
// grid is filled; without --count the file is listed once to learn it.
// Prints medians and the ratios the targets are stated in.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/program_files.h"
#include "app/texts.h"
#include "settings/settings.h"
#include "store/note_store.h"
#include "winui/application.h"
#include "winui/dialogs.h"
#include "winui/error.h"
#include "winui/grid.h"
#include "winui/status_bar.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// A path of the host (/work/...) as Wine names it (Z:\work\...); a Windows
// path keeps its drive, its slashes made backslashes.
std::wstring HostPath(std::wstring wide) {
  if (!wide.empty() && wide[0] == L'/') wide = L"Z:" + wide;
  for (wchar_t& c : wide) c = c == L'/' ? L'\\' : c;
  return wide;
}

// ------------------------------------------------------------ Notabix.exe as a process

struct ProcessRun {
  double startup_ms = 0;
  double peak_mib = 0;
};

std::wstring ControlText(HWND hwnd) {
  wchar_t text[256] = {};
  DWORD_PTR copied = 0;
  SendMessageTimeoutW(hwnd, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 1000, &copied);
  return text;
}

HWND VisibleFormOf(DWORD pid) {
  struct Find {
    DWORD pid;
    HWND found;
  } find{pid, nullptr};
  EnumWindows(
      [](HWND hwnd, LPARAM param) -> BOOL {
        auto* f = reinterpret_cast<Find*>(param);
        DWORD owner = 0;
        GetWindowThreadProcessId(hwnd, &owner);
        wchar_t name[32] = {};
        GetClassNameW(hwnd, name, 32);
        if (owner == f->pid && IsWindowVisible(hwnd) && wcscmp(name, L"NotabixForm") == 0) f->found = hwnd;
        return f->found == nullptr;
      },
      reinterpret_cast<LPARAM>(&find));
  return find.found;
}

// Starts `exe`, waits until its window shows `report` in status panel 0,
// then reads the process's peak working set and closes it. A report that
// does not come within a minute is an error (a wrong count, most likely).
ProcessRun RunProcess(const std::wstring& exe, const std::wstring& report) {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  std::wstring command = L"\"" + exe + L"\"";
  const Clock::time_point start = Clock::now();
  if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
    throw winui::Error(L"Cannot start " + exe);
  ProcessRun run;
  HWND form = nullptr, status = nullptr;
  while (MillisecondsSince(start) < 60000) {
    if (!form) form = VisibleFormOf(info.dwProcessId);
    if (form && !status) status = FindWindowExW(form, nullptr, L"msctls_statusbar32", nullptr);
    if (status && ControlText(status) == report) break;
    Sleep(2);
  }
  run.startup_ms = MillisecondsSince(start);
  if (!status || ControlText(status) != report) {
    TerminateProcess(info.hProcess, 1);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    throw winui::Error(L"Notabix.exe did not show \"" + report + L"\" in status panel 0 within a minute (it shows \"" +
                       (status ? ControlText(status) : std::wstring(L"no status bar")) + L"\")");
  }
  Sleep(500);  // let it settle: painting, the tray icon
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof(counters);
  GetProcessMemoryInfo(info.hProcess, &counters, sizeof(counters));
  run.peak_mib = static_cast<double>(counters.PeakWorkingSetSize) / (1024.0 * 1024.0);
  if (form) PostMessageW(form, WM_CLOSE, 0, 0);
  if (WaitForSingleObject(info.hProcess, 15000) != WAIT_OBJECT_0) TerminateProcess(info.hProcess, 1);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return run;
}

// ------------------------------------------------------------ the window in this process

struct WindowRun {
  std::vector<double> startup, search_title, search_remark, filter, add, modify, engine_listing;
};

void Click(const char* button) { SendMessageW(Form1->Find(button).Handle(), BM_CLICK, 0, 0); }

void DestroyForm1() {
  delete Form1;
  Form1 = nullptr;
  winui::Application::SetMainForm(nullptr);
  winui::Application::CancelTermination();
}

template <class Action>
double Timed(Action&& action) {
  const Clock::time_point start = Clock::now();
  action();
  UpdateWindow(Form1->DBGrid1->Handle());  // the grid is painted before the clock stops
  return MillisecondsSince(start);
}

void MeasureWindow(int runs, WindowRun& out) {
  winui::dialogs::Script boxes;  // every box answered at once
  for (int run = 0; run < runs; ++run) {
    out.startup.push_back(Timed([] {
      app::CreateForm1();
      Form1->ShowFirstTime(SW_SHOWNORMAL);
    }));
    Pump();
    out.search_title.push_back(Timed([] {
      SendMessageW(Form1->Find("ComboBoxSeachClass").Handle(), CB_SETCURSEL, 0, 0);
      Form1->Find("searchkeyword").SetText(L"银行");
      Click("Button_Search");
    }));
    out.search_remark.push_back(Timed([] {
      SendMessageW(Form1->Find("ComboBoxSeachClass").Handle(), CB_SETCURSEL, 1, 0);
      Form1->Find("searchkeyword").SetText(L"Z9Q-4471");
      Click("Button_Search");
    }));
    out.filter.push_back(Timed([] {
      Form1->Find("ComboBoxClass").SetText(L"学习资料");
      Form1->Perform(winui::Event::Change, "ComboBoxClass");
    }));
    out.add.push_back(Timed([] {
      Form1->Find("Edit_FenLei").SetText(L"网站帐号");
      Form1->Find("Edit_XingMing").SetText(L"基准测试");
      Form1->Find("Memo_BeiZhu").SetText(L"用户: bench\r\n密码: 1234");
      Click("Button1");
    }));
    // Load the fifth row, then write it back changed.
    Click("Button_Refresh");
    Form1->ADOQuery1->MoveTo(std::min(4, Form1->ADOQuery1->RecordCount() - 1));
    Form1->DBGrid1CellClick(Form1->DBGrid1, 2);
    Form1->Find("Edit_XingMing").SetText(L"基准测试 " + std::to_wstring(run));
    out.modify.push_back(Timed([] { Click("Button2"); }));
    Pump();
    DestroyForm1();
  }
}

void MeasureEngineListing(int runs, WindowRun& out) {
  const std::string path = winui::ToUtf8(app::DatabaseFilePath());
  for (int run = 0; run < runs; ++run) {
    const Clock::time_point start = Clock::now();
    std::size_t rows = store::NoteStore::open(path, settings::DatabasePassword()).listAll().size();
    out.engine_listing.push_back(MillisecondsSince(start));
    if (rows == static_cast<std::size_t>(-1)) std::printf("unreachable\n");
  }
}

void Replace(const std::wstring& from, const std::wstring& to) {
  SetFileAttributesW(to.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileW(to.c_str());
  if (!CopyFileW(from.c_str(), to.c_str(), FALSE)) throw winui::Error(L"Cannot copy " + from);
  SetFileAttributesW(to.c_str(), FILE_ATTRIBUTE_NORMAL);
  // The copy goes to disk now: left in the cache, its megabytes would be
  // written by the first write's flush and counted as that write's time.
  HANDLE copy = CreateFileW(to.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (copy == INVALID_HANDLE_VALUE) throw winui::Error(L"Cannot open " + to);
  FlushFileBuffers(copy);
  CloseHandle(copy);
}

void Row(const char* what, double empty, double full, const char* unit = "ms") {
  std::printf("%-34s %10.1f %s %14.1f %s   %6.2fx\n", what, empty, unit, full, unit, empty > 0 ? full / empty : 0);
}

std::wstring FullListReport(std::size_t count) {
  return texts::kFullListReportBefore + std::to_wstring(count) + texts::kFullListReportAfter;
}

// The number of notes the window lists for `file`.
std::size_t NotesIn(const std::wstring& file) {
  return store::NoteStore::open(winui::ToUtf8(file), settings::DatabasePassword()).listingAll().places.size();
}

std::size_t CountArgument(const std::wstring& text) {
  std::size_t used = 0;
  unsigned long long count = 0;
  try {
    count = std::stoull(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != text.size() || text[0] == L'-')
    throw winui::Error(L"--count takes the number of notes in the file, not \"" + text + L"\"");
  return static_cast<std::size_t>(count);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring file = HostPath(winui::Widen(std::string(NOTABIX_SAMPLES_DIR) + "/bench/notes-100k.mdb"));
  int runs = 5;
  std::optional<std::size_t> count;
  try {
    for (int i = 1; i < argc; i += 2) {
      const std::wstring option = argv[i];
      if (i + 1 >= argc || (option != L"--file" && option != L"--count" && option != L"--runs"))
        throw winui::Error(L"usage: notes_window_bench [--file PATH [--count N]] [--runs N] (at \"" + option + L"\")");
      if (option == L"--file") file = HostPath(argv[i + 1]);
      if (option == L"--count") count = CountArgument(argv[i + 1]);
      if (option == L"--runs") runs = std::max(1, _wtoi(argv[i + 1]));
    }
    winui::Application::Initialize(texts::kApplicationTitle);
    const std::wstring here = app::ExecutableDirectory();
    const std::wstring empty_db = here + L"bench-empty.udb";
    DeleteFileW(empty_db.c_str());
    store::NoteStore::create(winui::ToUtf8(empty_db), settings::DatabasePassword());
    if (!count) count = NotesIn(file);

    // Notabix.exe as a process, from a folder of its own per database.
    // Runs alternate between the two databases, so that the machine's drift
    // over the minutes of a run weighs on both sides of each ratio alike.
    ProcessRun process[2];
    const std::wstring sources[2] = {empty_db, file};
    const std::wstring reports[2] = {FullListReport(0), FullListReport(*count)};
    std::wstring folders[2];
    for (int which = 0; which < 2; ++which) {
      folders[which] = here + (which == 0 ? L"bench-empty\\" : L"bench-full\\");
      CreateDirectoryW(folders[which].c_str(), nullptr);
      Replace(HostPath(winui::Widen(NOTABIX_EXE)), folders[which] + L"Notabix.exe");
      Replace(sources[which], folders[which] + L"_.udb");
    }
    std::vector<double> startup[2], peak[2];
    for (int run = 0; run < runs; ++run) {
      for (int which = 0; which < 2; ++which) {
        ProcessRun r = RunProcess(folders[which] + L"Notabix.exe", reports[which]);
        startup[which].push_back(r.startup_ms);
        peak[which].push_back(r.peak_mib);
      }
    }
    for (int which = 0; which < 2; ++which) process[which] = {Median(startup[which]), Median(peak[which])};

    // The window in this process, each run on a fresh copy of each database
    // in turn, after one run that is not counted (the first window of a
    // process loads what every later one finds ready).
    WindowRun window[2], warm_up;
    Replace(empty_db, app::DatabaseFilePath());
    MeasureWindow(1, warm_up);
    for (int run = 0; run < runs; ++run) {
      for (int which = 0; which < 2; ++which) {
        Replace(sources[which], app::DatabaseFilePath());
        MeasureWindow(1, window[which]);
        MeasureEngineListing(1, window[which]);
      }
    }
    Replace(empty_db, app::DatabaseFilePath());

    const std::string notes = std::to_string(*count) + " notes";
    std::printf("medians of %2d runs                     empty db %20s   ratio\n", runs, notes.c_str());
    Row("Notabix.exe start-up to filled grid", process[0].startup_ms, process[1].startup_ms);
    Row("Notabix.exe peak working set", process[0].peak_mib, process[1].peak_mib, "MiB");
    Row("window start-up (in process)", Median(window[0].startup), Median(window[1].startup));
    Row("search by title + layout", Median(window[0].search_title), Median(window[1].search_title));
    Row("search by remark + layout", Median(window[0].search_remark), Median(window[1].search_remark));
    Row("category filter + layout", Median(window[0].filter), Median(window[1].filter));
    Row("add + refresh", Median(window[0].add), Median(window[1].add));
    Row("modify + refresh + return", Median(window[0].modify), Median(window[1].modify));
    Row("engine full listing (all fields)", Median(window[0].engine_listing), Median(window[1].engine_listing));
    const double listing = Median(window[1].engine_listing);
    std::printf("\non %s, against one full listing of the engine (%.1f ms):\n", notes.c_str(), listing);
    std::printf("  search by title %.2fx, search by remark %.2fx, category filter %.2fx\n",
                Median(window[1].search_title) / listing, Median(window[1].search_remark) / listing,
                Median(window[1].filter) / listing);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "notes_window_bench: %s\n", error.what());
    return 1;
  }
  winui::Application::Finalize();
  return 0;
}
