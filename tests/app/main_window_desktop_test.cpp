// The desktop integration on the real main window: start-up step [7] writing
// the shortcut "Notabix" to the program (and not on the missing-database
// path), and the three controls opening the publisher's pages with the text
// of EditVer. Addresses are captured, never opened.
#include <windows.h>

#include <gtest/gtest.h>

#include "app/program_files.h"
#include "../desktop/shell_link_reader.h"
#include "desktop/shortcut.h"
#include "desktop/web_links.h"
#include "support.h"
#include "test_files.h"
#include "winui/dialogs.h"
#include "winui/error.h"

namespace {

using test_support::DesktopDirectory;
using test_support::ReadShellLink;
using test_files::Exists;
using test_files::WriteBytes;

// Registered during static initialisation so gtest sets up the window environment before any test;
// the pointer is kept only so that the registration is a definition.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new test_support::WindowEnvironment);

// Every opened address is one of these bases with the text of EditVer appended directly; an empty
// EditVer leaves the bare base.
const std::wstring kDownload = L"http://www.zembrook.example/XiaZai/?cls=12&qq=Quillory";
const std::wstring kHome = L"http://www.zembrook.example/?qq=Quillory";

std::wstring ShortcutPath() { return DesktopDirectory() + L"\\Notabix.lnk"; }
class DesktopShortcut : public ::testing::Test {
 protected:
  // Any leftover shortcut is removed first, so each case proves its own write.
  void SetUp() override { DeleteFileW(ShortcutPath().c_str()); }
  void TearDown() override {
    // The form is destroyed before the database and class.dat are deleted, as it may still hold
    // them.
    test_support::DestroyForm1();
    DeleteFileW(app::DatabaseFilePath().c_str());
    DeleteFileW((app::ExecutableDirectory() + L"class.dat").c_str());
    DeleteFileW(ShortcutPath().c_str());
  }
  // The default plan's later steps; the guarded block as each case says.
  static StartupPlan LaterStepsAfter(std::vector<StartupStep> guarded) {
    // Starts from the default plan so only the guarded block changes; an empty list runs no
    // guarded step.
    StartupPlan plan = TForm1::DefaultStartupPlan();
    plan.guarded = std::move(guarded);
    return plan;
  }
  // A valid shortcut points at the executable, starts in its directory and has neither arguments
  // nor a description.
  static void ExpectShortcutToTheProgram() {
    auto link = ReadShellLink(ShortcutPath());
    ASSERT_TRUE(link) << "no shortcut on the desktop";
    EXPECT_EQ(link->path, app::ExecutablePath());
    EXPECT_EQ(link->working_directory, app::ExecutableDirectory());
    EXPECT_EQ(link->arguments, L"");
    EXPECT_EQ(link->description, L"");
  }
};

TEST_F(DesktopShortcut, AStartThatFindsTheDatabaseReplacesTheShortcutWithOneToTheProgram) {
  // A shortcut of the same name to another file, deleted at once, proves that start-up overwrites
  // an existing shortcut rather than keeping it.
  const std::wstring elsewhere = app::ExecutableDirectory() + L"elsewhere.exe";
  WriteBytes(elsewhere, "");
  ASSERT_TRUE(Unit_Shortcuts::CreateShortcut(elsewhere, L"Notabix", L"", -1));
  DeleteFileW(elsewhere.c_str());
  // An empty file is enough for start-up to take the found-database path.
  WriteBytes(app::DatabaseFilePath(), "");

  // The script answers and records every box shown while it lives; no recorded box means nothing
  // was shown.
  winui::dialogs::Script script;
  app::CreateForm1(LaterStepsAfter({}));
  EXPECT_TRUE(script.Boxes().empty()) << "nothing is shown";
  EXPECT_EQ(Form1->CompletedStartupSteps(), (std::vector<int>{1, 6, 7}));
  ExpectShortcutToTheProgram();
}

TEST_F(DesktopShortcut, TheFailurePathStillWritesTheShortcut) {
  WriteBytes(app::DatabaseFilePath(), "");
  winui::dialogs::Script script;
  // A guarded step 3 that throws shows one box, yet steps 1, 6 and 7 still complete, so the
  // shortcut is written after a failure too.
  app::CreateForm1(LaterStepsAfter({{3, [](TForm1&) { throw winui::Error(L"damaged"); }}}));
  EXPECT_EQ(script.Boxes().size(), 1u);
  EXPECT_EQ(Form1->CompletedStartupSteps(), (std::vector<int>{1, 6, 7}));
  ExpectShortcutToTheProgram();
}

TEST_F(DesktopShortcut, NoneIsWrittenOnTheMissingDatabasePath) {
  // A precondition: the missing-database path needs no database beside the test.
  ASSERT_FALSE(Exists(app::DatabaseFilePath()));
  winui::dialogs::Script script;
  app::CreateForm1();
  EXPECT_FALSE(Exists(ShortcutPath()));
}

// ---------------------------------------------------------------- web links

class WebLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    winui::dialogs::Script script;  // answers the missing-database box
    app::CreateForm1();              // and the close timer is stopped below
    // The missing-database path enables the close timer; it is stopped so the form lives through
    // the test.
    Form1->Timer_CloseMe->SetEnabled(false);
    Form1->ShowFirstTime(SW_SHOWNORMAL);
    // Pumps messages so the window is shown and painted before clicks reach it.
    test_support::Pump(50);
  }
  void TearDown() override { test_support::DestroyForm1(); }

  static void PickTrayItem(const char* name) {
    // Runs the item's command as the form would on a tray-menu choice, without opening the menu.
    for (const auto& item : Form1->FindMenu("PopupMenu1").Items())
      if (item->Name() == name) Form1->HandleMenuCommand(item->Command());
  }
  static void ClickButton(const char* name) { SendMessageW(Form1->Find(name).Handle(), BM_CLICK, 0, 0); }
  static void ClickLabel(const char* name) {
    HWND label = Form1->Find(name).Handle();
    // A press and release at a point inside the label, sent directly so they need neither the
    // focus nor the mouse.
    SendMessageW(label, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    SendMessageW(label, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
  }
  static std::vector<std::wstring> Addresses(const desktop::OpenedAddressCapture& capture) {
    std::vector<std::wstring> addresses;
    for (const auto& request : capture.Requests()) addresses.push_back(request.address);
    return addresses;
  }
};

TEST_F(WebLinks, TheTrayItemAndTheUpdateButtonOpenTheDownloadPageAndTheLabelTheHomePage) {
  desktop::OpenedAddressCapture capture;
  // The capture is made first, so the three requests are recorded in this order.
  PickTrayItem("Aboutme");
  ClickButton("ButtonWEB");
  ClickLabel("Label2");
  EXPECT_EQ(Addresses(capture), (std::vector<std::wstring>{kDownload + L"1.0.2010.0526", kDownload + L"1.0.2010.0526",
                                                           kHome + L"1.0.2010.0526"}));
  // Each request must name the form as its owner window.
  for (const auto& request : capture.Requests()) EXPECT_EQ(request.owner, Form1->Handle());
}

TEST_F(WebLinks, TheVersionTextIsReadAtEachClick) {
  desktop::OpenedAddressCapture capture;
  // The text is changed between clicks, so the address must be built from EditVer at each click.
  Form1->Find("EditVer").SetText(L"2.0.2024.0101");
  ClickButton("ButtonWEB");
  ClickLabel("Label2");
  Form1->Find("EditVer").SetText(L"");
  ClickButton("ButtonWEB");
  ClickLabel("Label2");
  EXPECT_EQ(Addresses(capture),
            (std::vector<std::wstring>{kDownload + L"2.0.2024.0101", kHome + L"2.0.2024.0101", kDownload, kHome}));
}

TEST_F(WebLinks, TheTrayItemWorksWhileTheWindowIsHidden) {
  PickTrayItem("HideME");
  ASSERT_FALSE(IsWindowVisible(Form1->Handle()));
  // Created after hiding, so only the request of the second item is recorded.
  desktop::OpenedAddressCapture capture;
  PickTrayItem("Aboutme");
  EXPECT_EQ(Addresses(capture), (std::vector<std::wstring>{kDownload + L"1.0.2010.0526"}));
}

}  // namespace
