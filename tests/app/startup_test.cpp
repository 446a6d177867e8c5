// Start-up and shut-down of the real main window: the database check, the
// guarded block and its failure text, later steps, the close timer, and the
// clipboard at close. The test makes and removes "_.udb" beside itself.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <thread>

#include "app/program_files.h"
#include "../desktop/shell_link_reader.h"
#include "app/clipboard.h"
#include "store/note_store.h"
#include "settings/settings.h"
#include "support.h"
#include "winui/dialogs.h"
#include "winui/error.h"

namespace {

using test_support::ClipboardText;
using test_support::PumpUntil;
using test_support::PutClipboardText;

// Registered during static initialisation, so gtest sets the window environment up before any test
// here runs. The pointer is kept only so the call is made.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new test_support::WindowEnvironment);

const std::wstring kMissingDatabaseText = L"没有发现数据库\"_.udb\"文件.";

// Each test creates Form1 itself. TearDown destroys it and removes the database and the files
// steps [4] and [7] write, so no test sees another's files.
class Startup : public ::testing::Test {
 protected:
  void TearDown() override {
    test_support::DestroyForm1();
    // DeleteFileW on a file that does not exist just fails, so the same teardown serves tests with
    // and without a database.
    DeleteFileW(app::DatabaseFilePath().c_str());
    // What steps [4] and [7] wrote.
    DeleteFileW((app::ExecutableDirectory() + L"class.dat").c_str());
    DeleteFileW((test_support::DesktopDirectory() + L"\\Notabix.lnk").c_str());
  }
  // An empty notes database with the password of the setting.
  static void MakeDatabaseFile() {
    // The store takes a UTF-8 path, so the wide executable-relative path is converted first.
    store::NoteStore::create(winui::ToUtf8(app::DatabaseFilePath()), settings::DatabasePassword());
  }
  static void CloseViaMenu() {
    // As a pick of "退出程序" reaches the window: guarded, errors reported.
    Form1->HandleMenuCommand(Form1->FindMenu("PopupMenu1").Items()[5]->Command());
  }
};

TEST_F(Startup, ExecutableDirectoryEndsWithABackslashAndHoldsTheDatabasePath) {
  std::wstring dir = app::ExecutableDirectory();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), L'\\');
  EXPECT_EQ(app::DatabaseFilePath(), dir + L"_.udb");
}

TEST_F(Startup, MissingDatabaseShowsOneBoxThenTheCloseTimerEndsTheProgram) {
  // The test needs no "_.udb" beside the executable; a file left over from an earlier run fails it
  // here, before anything starts.
  ASSERT_EQ(GetFileAttributesW(app::DatabaseFilePath().c_str()), INVALID_FILE_ATTRIBUTES);
  // The clipboard gets text first, so the later close can be seen to empty it.
  ASSERT_TRUE(PutClipboardText(L"另一个程序的文字"));
  // While script lives, message boxes are recorded in Boxes() with their text, caption and flags,
  // and the tests read them back there.
  winui::dialogs::Script script;
  app::CreateForm1();
  ASSERT_EQ(script.Boxes().size(), 1u);
  EXPECT_EQ(script.Boxes()[0].text, kMissingDatabaseText);
  EXPECT_EQ(script.Boxes()[0].caption, L"Notabix");
  EXPECT_EQ(script.Boxes()[0].flags, static_cast<unsigned>(MB_OK));
  EXPECT_TRUE(Form1->Timer_CloseMe->Enabled());
  EXPECT_TRUE(Form1->CompletedStartupSteps().empty()) << "no step after the check ran";
  EXPECT_TRUE(Form1->CoolTrayIcon1->Present()) << "the stored setting added the icon";
  EXPECT_EQ(winui::Application::MainForm(), Form1);
  EXPECT_FALSE(winui::Application::Terminated());

  // About a second later the tick closes the main window.
  EXPECT_TRUE(PumpUntil(5000, [] { return winui::Application::Terminated(); }));
  EXPECT_EQ(ClipboardText(), std::nullopt) << "the close emptied the clipboard";
  EXPECT_TRUE(Form1->Timer_CloseMe->Enabled()) << "the tick leaves the timer enabled";
  EXPECT_EQ(script.Boxes().size(), 1u);
}

TEST_F(Startup, DatabasePresentRunsTheStepsWithoutAnyBox) {
  MakeDatabaseFile();
  winui::dialogs::Script script;
  app::CreateForm1();
  EXPECT_TRUE(script.Boxes().empty());
  // With the database present, the default plan runs steps 1 to 7 in order and no box appears.
  EXPECT_EQ(Form1->CompletedStartupSteps(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_FALSE(Form1->Timer_CloseMe->Enabled());
  EXPECT_FALSE(winui::Application::Terminated());
}

// A damaged journal beside "_.udb" (a hot one whose header no longer checks
// out): the window starts, the journal is not applied nor deleted but kept
// aside, and one box says so and where it is, once.
TEST_F(Startup, ADamagedJournalBesideTheDatabaseIsKeptAsideAndToldInOneBox) {
  MakeDatabaseFile();
  const std::wstring journal = app::DatabaseFilePath() + L"-journal";
  const std::wstring kept = journal + L".damaged-1";
  // An 8-byte journal header followed by 4096 filler bytes. The header length is given explicitly,
  // so the whole literal, trailing byte included, goes in.
  std::string bytes = std::string("NBXJRNL\x02", 8) + std::string(4096, '\xAB');
  {
    std::ofstream out(std::filesystem::path(journal), std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // The set-aside copy is deleted on scope exit, even when an ASSERT below ends the test early.
  struct RemoveKept {
    std::wstring path;
    ~RemoveKept() { DeleteFileW(path.c_str()); }
  } removeKept{kept};
  // Snapshot of the database before start-up, compared afterwards to show that nothing from the
  // journal was applied.
  const std::vector<char> before = [] {
    std::ifstream in(std::filesystem::path(app::DatabaseFilePath()), std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
  }();

  winui::dialogs::Script script;
  app::CreateForm1();
  ASSERT_EQ(script.Boxes().size(), 1u);
  const std::wstring& text = script.Boxes()[0].text;
  // rfind(…, 0) == 0 tests that the text begins with this prefix; the engine's own message follows
  // after the newline.
  EXPECT_EQ(text.rfind(L"数据库的日志文件无法使用，已另存为：" + kept + L"。请检查数据库（压缩修复）。\n", 0), 0u)
      << winui::ToUtf8(text);
  EXPECT_NE(text.find(L"damaged"), std::wstring::npos) << "the engine's own message follows";
  EXPECT_EQ(script.Boxes()[0].caption, L"Notabix");
  EXPECT_EQ(Form1->CompletedStartupSteps(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));

  // The journal no longer exists under its own name; it has been moved to the kept path.
  EXPECT_EQ(GetFileAttributesW(journal.c_str()), INVALID_FILE_ATTRIBUTES);
  std::ifstream keptFile(std::filesystem::path(kept), std::ios::binary);
  ASSERT_TRUE(keptFile.good()) << "the journal is kept, never deleted";
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(keptFile), {}), bytes);
  std::ifstream database(std::filesystem::path(app::DatabaseFilePath()), std::ios::binary);
  EXPECT_TRUE(std::vector<char>(std::istreambuf_iterator<char>(database), {}) == before) << "nothing applied";

  // Told once: the next listing shows no box.
  Form1->Perform(winui::Event::Click, "Button_Refresh");
  EXPECT_EQ(script.Boxes().size(), 1u);
}

TEST_F(Startup, SystemCloseRequestsForTheWindowOrItsTaskbarButtonEndTheProgramThroughFormClose) {
  MakeDatabaseFile();
  winui::dialogs::Script script;
  app::CreateForm1();
  // Each case sends a close a different way. After each one, termination is cancelled, so the next
  // case starts with the same window and a running program.
  struct Case {
    const char* what;
    void (*send)();
  } cases[] = {
      {"WM_CLOSE to the main window", [] { SendMessageW(Form1->Handle(), WM_CLOSE, 0, 0); }},
      {"WM_CLOSE to the application window",
       [] { SendMessageW(winui::Application::Handle(), WM_CLOSE, 0, 0); }},
      {"SC_CLOSE from the taskbar button's menu",
       [] { SendMessageW(winui::Application::Handle(), WM_SYSCOMMAND, SC_CLOSE, 0); }},
      {"Alt+F4 in the window, which has no close button", [] {
         // The window is shown and brought to the foreground so Alt+F4 reaches it. The dispatch
         // before and after lets those messages be handled first.
         Form1->ShowFirstTime(SW_SHOWNORMAL);
         SetForegroundWindow(Form1->Handle());
         window_test::DispatchAsTheLoopDoes(200);
         window_test::PressKeys({VK_MENU, VK_F4});
         window_test::DispatchAsTheLoopDoes(200);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(PutClipboardText(L"内容"));
    c.send();
    EXPECT_TRUE(winui::Application::Terminated());
    EXPECT_EQ(ClipboardText(), std::nullopt) << "FormClose ran";
    winui::Application::CancelTermination();
  }
  EXPECT_TRUE(script.Boxes().empty());
}

TEST_F(Startup, FailureInTheGuardedBlockShowsTheFailureTextClosesWithoutEndingAndRunsTheLaterSteps) {
  MakeDatabaseFile();
  ASSERT_TRUE(PutClipboardText(L"旧内容"));
  // The plan starts from the default, and only the guarded steps are replaced: 2 does nothing, 3
  // throws, 4 would record that it ran.
  StartupPlan plan = TForm1::DefaultStartupPlan();
  bool step4_ran = false;
  plan.guarded = {
      {2, [](TForm1&) {}},
      {3, [](TForm1&) { throw winui::Error(L"Could not find installable ISAM"); }},
      {4, [&step4_ran](TForm1&) { step4_ran = true; }},
  };
  winui::dialogs::Script script;
  app::CreateForm1(std::move(plan));
  ASSERT_EQ(script.Boxes().size(), 1u) << "the error's own message is not shown";
  EXPECT_EQ(script.Boxes()[0].text,
            L"程序发生未知错误,请联系客服 QQ" + winui::Widen(settings::kCustomerServiceNumber) + L" ");
  EXPECT_EQ(script.Boxes()[0].caption, L"Notabix");
  EXPECT_EQ(script.Boxes()[0].flags, static_cast<unsigned>(MB_OK));
  EXPECT_FALSE(step4_ran);
  // Step 3 threw, so neither it nor step 4 appears, yet the later steps 6 and 7 still run.
  EXPECT_EQ(Form1->CompletedStartupSteps(), (std::vector<int>{1, 2, 6, 7}));
  EXPECT_EQ(ClipboardText(), std::nullopt) << "the close during start-up ran FormClose";
  EXPECT_FALSE(winui::Application::Terminated()) << "not yet the main window: closing does not end the program";
  EXPECT_EQ(winui::Application::MainForm(), Form1);
  EXPECT_FALSE(Form1->Timer_CloseMe->Enabled());
}

// Holds the system clipboard open from another thread while alive.
class ClipboardHolder {
 public:
  // The thread opens the clipboard with no owner window and sets holding_ to 1, or to -1 when that
  // fails. The constructor waits until it is no longer 0, so Holding() is settled on return.
  ClipboardHolder() : thread_([this] {
    if (!OpenClipboard(nullptr)) {
      holding_ = -1;
      return;
    }
    holding_ = 1;
    while (!release_) Sleep(5);
    CloseClipboard();
  }) {
    while (holding_ == 0) Sleep(5);
  }
  ~ClipboardHolder() { Release(); }
  bool Holding() const { return holding_ == 1; }
  // Calling this again finds the thread already joined and does nothing, so an explicit Release
  // followed by the destructor is fine.
  void Release() {
    release_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  // 0 means not yet known, 1 holding, -1 failed to open.
  std::atomic<int> holding_ = 0;
  std::atomic<bool> release_ = false;
  // Declared last because members start in declaration order: the thread must not start before
  // holding_ and release_ exist.
  std::thread thread_;
};

TEST_F(Startup, ClipboardFailureWhileHandlingAStartupFailureIsReportedAndSkipsTheLaterSteps) {
  MakeDatabaseFile();
  StartupPlan plan = TForm1::DefaultStartupPlan();
  plan.guarded = {{2, [](TForm1&) { throw winui::Error(L"damaged"); }}};
  winui::dialogs::Script script;
  {
    // The clipboard is held only while the window starts, and is released when this scope ends,
    // before the boxes are checked.
    ClipboardHolder holder;
    ASSERT_TRUE(holder.Holding());
    app::CreateForm1(std::move(plan));
  }
  // First the start-up failure text, then the box from the clipboard that could not be opened
  // while handling it.
  ASSERT_EQ(script.Boxes().size(), 2u);
  EXPECT_EQ(script.Boxes()[0].text, app::StartupFailureText());
  EXPECT_EQ(script.Boxes()[1].text, L"Cannot open clipboard.");
  EXPECT_EQ(script.Boxes()[1].flags, static_cast<unsigned>(MB_ICONERROR | MB_OK));
  EXPECT_EQ(Form1->CompletedStartupSteps(), (std::vector<int>{1})) << "steps [6] and [7] do not run";
  EXPECT_EQ(winui::Application::MainForm(), Form1) << "the window is still created";
  EXPECT_FALSE(winui::Application::Terminated());
}

TEST_F(Startup, ErrorInALaterStepIsReportedWithItsOwnTextAndStopsTheSteps) {
  MakeDatabaseFile();
  // This plan is not built from DefaultStartupPlan; only later steps 6 and 7 are set.
  StartupPlan plan;
  bool step7_ran = false;
  plan.later = {{6, [](TForm1&) { throw winui::Error(L"托盘图标失败"); }},
                {7, [&step7_ran](TForm1&) { step7_ran = true; }}};
  winui::dialogs::Script script;
  app::CreateForm1(std::move(plan));
  ASSERT_EQ(script.Boxes().size(), 1u);
  // The error's own text is shown with a period appended.
  EXPECT_EQ(script.Boxes()[0].text, L"托盘图标失败.");
  EXPECT_EQ(script.Boxes()[0].caption, L"Notabix");
  EXPECT_EQ(script.Boxes()[0].flags, static_cast<unsigned>(MB_ICONERROR | MB_OK));
  EXPECT_FALSE(step7_ran);
  EXPECT_EQ(winui::Application::MainForm(), Form1) << "the window is still created";
}

TEST_F(Startup, ClipboardHeldByAnotherProgramKeepsTheProgramRunningAndALaterCloseEndsIt) {
  MakeDatabaseFile();
  winui::dialogs::Script script;
  app::CreateForm1();
  ASSERT_TRUE(script.Boxes().empty());

  // The hold starts only after start-up, so start-up succeeds and only the close meets the held
  // clipboard.
  ClipboardHolder holder;
  ASSERT_TRUE(holder.Holding());

  CloseViaMenu();
  ASSERT_EQ(script.Boxes().size(), 1u);
  EXPECT_EQ(script.Boxes()[0].text, L"Cannot open clipboard.");
  EXPECT_EQ(script.Boxes()[0].caption, L"Notabix");
  EXPECT_EQ(script.Boxes()[0].flags, static_cast<unsigned>(MB_ICONERROR | MB_OK));
  EXPECT_FALSE(winui::Application::Terminated()) << "the failed close does not end the program";
  // After the failed open the object's open count is back at 0, so the next close starts from
  // nothing open.
  EXPECT_EQ(Unit_Clipbrd::Clipboard().OpenCount(), 0) << "nothing is left half open";

  holder.Release();
  ASSERT_TRUE(PutClipboardText(L"稍后的内容"));
  CloseViaMenu();
  EXPECT_TRUE(winui::Application::Terminated());
  EXPECT_EQ(ClipboardText(), std::nullopt);
  EXPECT_EQ(script.Boxes().size(), 1u);
}

// Opens are counted: only the first Open opens the system clipboard, owned by the application
// window, and only the Close that brings the count to 0 closes it. A Close at 0 leaves the count
// at 0.
TEST(ClipboardObject, NestedOpeningsOpenAndCloseTheSystemClipboardOnce) {
  Unit_Clipbrd::TClipboard clipboard;
  clipboard.Open();
  clipboard.Open();
  EXPECT_EQ(clipboard.OpenCount(), 2);
  EXPECT_EQ(clipboard.OwnerWindow(), winui::Application::Handle());
  EXPECT_EQ(GetOpenClipboardWindow(), winui::Application::Handle());
  clipboard.Close();
  EXPECT_EQ(GetOpenClipboardWindow(), winui::Application::Handle()) << "still open once";
  clipboard.Close();
  EXPECT_EQ(clipboard.OwnerWindow(), nullptr);
  EXPECT_EQ(GetOpenClipboardWindow(), nullptr);
  clipboard.Close();  // closing a closed clipboard does nothing
  EXPECT_EQ(clipboard.OpenCount(), 0);
}

}  // namespace
