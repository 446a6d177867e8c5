// notabix-db.exe beside another notabix-db.exe, and beside the window, under
// Wine: writers and readers in loops for half a minute each, as a user with
// the window open and a script running the tool would have them. A program
// may refuse another's work only after waiting the busy timeout (then it says
// the file is in use); every write that said it succeeded is in the file at
// the end; and once the last writer has closed, no journal is left beside it.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/pager/vfs.h"
#include "settings/settings.h"
#include "tests/app/notes_support.h"
#include "test_files.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using namespace notes_test;

const auto* const environment = ::testing::AddGlobalTestEnvironment(new test_support::WindowEnvironment);

// How long each test keeps its programs busy.
constexpr auto kLoopTime = std::chrono::seconds(30);

// The build's notabix-db.exe, as Wine sees the host's file system.
std::wstring ToolExe() { return test_files::HostPath(NOTABIX_DB_EXE); }

std::wstring Folder() { return std::filesystem::path(app::DatabaseFilePath()).parent_path().wstring(); }

// One run of notabix-db.exe: what it was asked, how it ended and how long it
// took, and what it said on standard error.
struct Run {
  std::wstring command;
  DWORD exitCode = 0;
  milliseconds took{};
  std::string err;
  bool Refused() const { return exitCode != 0; }
};

// Processes are started one at a time: the handles a child inherits are made
// inheritable only meanwhile, so no child holds another's output file.
std::mutex starting;

// Runs notabix-db.exe COMMAND "_.udb" ARGS --password PW; `slot` names the
// caller's own file for standard error.
Run RunTool(const std::wstring& command, const std::wstring& args, const std::wstring& slot) {
  Run run;
  run.command = command + L" " + args;
  const std::wstring errPath = Folder() + L"\\tool-err-" + slot + L".txt";
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE err = CreateFileW(errPath.c_str(), GENERIC_WRITE, share, nullptr, CREATE_ALWAYS, 0, nullptr);
  HANDLE out = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(err, INVALID_HANDLE_VALUE);
  EXPECT_NE(out, INVALID_HANDLE_VALUE);
  std::wstring line = L"\"" + ToolExe() + L"\" " + command + L" \"" + app::DatabaseFilePath() + L"\" " + args +
                      L" --password " + settings::DatabasePasswordW();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = out;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  const Clock::time_point began = Clock::now();
  BOOL started = FALSE;
  {
    std::lock_guard<std::mutex> one(starting);
    SetHandleInformation(err, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    SetHandleInformation(out, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                             &startup, &process);
    SetHandleInformation(err, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(out, HANDLE_FLAG_INHERIT, 0);
  }
  CloseHandle(err);
  CloseHandle(out);
  if (!started) {
    ADD_FAILURE() << "cannot start notabix-db.exe: error " << GetLastError();
    run.exitCode = 255;
    return run;
  }
  if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "notabix-db " << winui::ToUtf8(run.command) << " did not end within a minute";
    TerminateProcess(process.hProcess, 254);
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  run.took = std::chrono::duration_cast<milliseconds>(Clock::now() - began);
  GetExitCodeProcess(process.hProcess, &run.exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  std::ifstream in(std::filesystem::path(errPath), std::ios::binary);
  run.err.assign(std::istreambuf_iterator<char>(in), {});
  return run;
}

// A CSV file of one note, for `import`.
std::wstring OneNoteCsv(const std::wstring& slot) {
  const std::wstring path = Folder() + L"\\one-note-" + slot + L".csv";
  std::ofstream(std::filesystem::path(path), std::ios::binary)
      << "\xE5\x88\x86\xE7\xB1\xBB,\xE6\xA0\x87\xE9\xA2\x98,\xE5\xA4\x87\xE6\xB3\xA8\r\n"  // 分类,标题,备注
      << "\xE7\xBD\x91\xE7\xAB\x99\xE5\xB8\x90\xE5\x8F\xB7,tool " << winui::ToUtf8(slot) << ",user: x\r\n";
  return path;
}

// A program's way through the loop: its commands in turn, `import` adding
// one note each time it succeeds.
struct Loop {
  std::wstring slot;
  std::vector<std::wstring> commands;
  std::vector<Run> runs;
  int imported = 0;

  void RunFor(Clock::duration time) {
    const std::wstring csv = OneNoteCsv(slot);
    const Clock::time_point end = Clock::now() + time;
    for (size_t i = 0; Clock::now() < end; ++i) {
      const std::wstring& command = commands[i % commands.size()];
      std::wstring args;
      if (command == L"import") args = L"--from \"" + csv + L"\"";
      if (command == L"update") args = L"--id 1 --title \"changed by " + slot + L"\"";
      runs.push_back(RunTool(command, args, slot));
      if (command == L"import" && !runs.back().Refused()) ++imported;
    }
  }
};

// Every refusal waited the busy timeout and says the file is in use; how many
// there were.
int CheckRefusals(const Loop& loop) {
  int refused = 0;
  for (const Run& run : loop.runs) {
    if (!run.Refused()) continue;
    ++refused;
    EXPECT_GE(run.took, jet::kBusyTimeout) << winui::ToUtf8(run.command) << " refused without waiting: " << run.err;
    EXPECT_NE(run.err.find("in use"), std::string::npos) << winui::ToUtf8(run.command) << ": " << run.err;
  }
  return refused;
}

bool JournalBeside() {
  return GetFileAttributesW((app::DatabaseFilePath() + L"-journal").c_str()) != INVALID_FILE_ATTRIBUTES;
}

class ProgramsBeside : public NotesWindow {
 protected:
  void TearDown() override {
    NotesWindow::TearDown();
    DeleteFileW((app::DatabaseFilePath() + L"-journal").c_str());
  }
};

TEST_F(ProgramsBeside, TwoToolsWritingAndReadingInLoopsWaitForEachOtherAndLoseNoWrite) {
  MakeDatabase(SampleNotes());
  Loop first{L"first", {L"import", L"export", L"import", L"check"}};
  Loop second{L"second", {L"import", L"update", L"export", L"import", L"dump"}};
  std::thread other([&] { second.RunFor(kLoopTime); });
  first.RunFor(kLoopTime);
  other.join();

  const int refused = CheckRefusals(first) + CheckRefusals(second);
  const size_t runs = first.runs.size() + second.runs.size();
  std::printf("%zu runs, %d refused after waiting; %d notes imported\n", runs, refused,
              first.imported + second.imported);
  EXPECT_GT(first.imported, 10) << "the loops ran";
  EXPECT_GT(second.imported, 10) << "the loops ran";
  const std::vector<NoteRow> notes = StoredNotes();
  EXPECT_EQ(notes.size(), SampleNotes().size() + size_t(first.imported + second.imported));
  EXPECT_TRUE(Faults().empty());
  EXPECT_FALSE(JournalBeside()) << "the last writer to close removes the journal";
}

TEST_F(ProgramsBeside, TheWindowAddingAndListingBesideAToolInALoopWaitsAndLosesNoWrite) {
  MakeDatabase(SampleNotes());
  Start();
  ASSERT_TRUE(startup_boxes_.empty());
  // Imports and reads only: the window's listing keeps the places of the
  // rows it listed, which appending notes leaves alone.
  Loop tool{L"tool", {L"import", L"export", L"import", L"check"}};
  std::atomic<bool> toolRunning{true};
  std::thread other([&] {
    tool.RunFor(kLoopTime);
    toolRunning = false;
  });

  int added = 0;
  int refused = 0;
  for (int i = 0; toolRunning; ++i) {
    SetText("Edit_FenLei", L"网站帐号");
    SetText("Edit_XingMing", L"窗口 " + std::to_wstring(i));
    SetText("Memo_BeiZhu", L"用户: w");
    winui::dialogs::Script script;
    Clock::time_point began = Clock::now();
    Click("Button1");
    const auto took = Clock::now() - began;
    ASSERT_EQ(script.Boxes().size(), 1u);
    if (script.Boxes()[0].text == L"添加成功.") {
      ++added;
    } else {
      ++refused;
      EXPECT_GE(took, jet::kBusyTimeout) << "the add was refused without waiting: " << winui::ToUtf8(script.Boxes()[0].text);
    }
    script.Clear();
    began = Clock::now();
    Click("Button_Refresh");
    Pump(20);
    for (const auto& box : script.Boxes()) {
      ++refused;
      EXPECT_GE(Clock::now() - began, jet::kBusyTimeout) << "the listing was refused without waiting: "
                                                         << winui::ToUtf8(box.text);
    }
  }
  other.join();
  refused += CheckRefusals(tool);
  std::printf("%d window adds, %zu tool runs (%d imports), %d refused after waiting\n", added, tool.runs.size(),
              tool.imported, refused);
  EXPECT_GT(added, 10) << "the window wrote";
  EXPECT_GT(tool.imported, 10) << "the tool wrote";
  test_support::DestroyForm1();
  EXPECT_EQ(StoredNotes().size(), SampleNotes().size() + size_t(added + tool.imported));
  EXPECT_TRUE(Faults().empty());
  EXPECT_FALSE(JournalBeside()) << "the last writer to close removes the journal";
}

}  // namespace
