// Hiding and showing the window with its taskbar button, and the tray icon's
// mouse, menu and shell events, on the real main window.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include "support.h"
#include "tray/taskbar_button.h"
#include "winui/dialogs.h"

namespace {

using test_support::ExStyle;
using test_support::Pump;

// Each test gets a fresh Form1, shown once, and TearDown destroys it and drops any termination
// request, so no window or pending quit carries over into the next test.
class Tray : public ::testing::Test {
 protected:
  // The form is created first, then Timer_CloseMe is turned off before the first show. The 50 ms
  // pump lets messages queued by that show run before a test checks visibility.
  void SetUp() override {
    app::CreateForm1();
    Form1->Timer_CloseMe->SetEnabled(false);  // no database beside the test
    Form1->ShowFirstTime(SW_SHOWNORMAL);
    Pump(50);
  }
  void TearDown() override { test_support::DestroyForm1(); }

  // The application window's visibility and its WS_EX_TOOLWINDOW flag are what decide the taskbar
  // button.
  static HWND App() { return winui::Application::Handle(); }
  // Shown needs both the form and the application window visible.
  static bool Shown() { return IsWindowVisible(Form1->Handle()) && IsWindowVisible(App()); }
  // All three conditions must hold, so a window that is hidden without the tool-window flag still
  // fails Hidden.
  static bool Hidden() {
    return !IsWindowVisible(Form1->Handle()) && !IsWindowVisible(App()) && (ExStyle(App()) & WS_EX_TOOLWINDOW);
  }
  // Delivers a mouse event the way the shell's icon callback does: kCallbackMessage to the icon's
  // window, with the icon id in wParam and the mouse message in lParam.
  static void SendTrayMouse(UINT mouse_message) {
    SendMessageW(Form1->CoolTrayIcon1->Handle(), tray::TrayIcon::kCallbackMessage, tray::TrayIcon::kIconId,
                 mouse_message);
  }
  // NIM_MODIFY fails when the shell holds no icon for this window and id, so the result tells
  // whether the icon is registered. The tip is set to the same text BalloonData reports, so the
  // check itself changes nothing visible.
  static bool ShellKnowsIcon() {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = Form1->CoolTrayIcon1->Handle();
    data.uID = tray::TrayIcon::kIconId;
    data.uFlags = NIF_TIP;
    wcscpy(data.szTip, L"Notabix");
    return Shell_NotifyIconW(NIM_MODIFY, &data);
  }

  // A member is constructed with the fixture, before SetUp, so the script is in place when
  // CreateForm1 runs.
  winui::dialogs::Script script_;  // the missing-database box at creation
};

// Each round starts from the shown state, so the loop relies on ShowME fully undoing the previous
// way. Otherwise the ASSERT at the top of the next round stops the test.
TEST_F(Tray, EachWayOfHidingHidesWindowAndTaskbarButtonAndShowBringsBothBack) {
  struct Way {
    const char* what;
    void (*hide)();
  } ways[] = {
      {"menu item HideME", [] { Form1->Perform(winui::Event::Click, "HideME"); }},
      {"button Button4 clicked", [] { SendMessageW(Form1->Find("Button4").Handle(), BM_CLICK, 0, 0); }},
      {"button Button_HIde", [] { Form1->Perform(winui::Event::Click, "Button_HIde"); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    ASSERT_TRUE(Shown());
    way.hide();
    EXPECT_TRUE(Hidden());
    Form1->Perform(winui::Event::Click, "ShowME");
    EXPECT_TRUE(Shown());
    EXPECT_FALSE(ExStyle(App()) & WS_EX_TOOLWINDOW);
  }
}

TEST_F(Tray, HideThenShowKeepsEveryOtherExtendedStyleFlag) {
  // Three flags unrelated to hiding are added first, so the exact comparisons below catch any bit
  // that hide or show touches besides WS_EX_TOOLWINDOW.
  const DWORD extra = WS_EX_ACCEPTFILES | WS_EX_CONTEXTHELP | WS_EX_NOPARENTNOTIFY;
  SetWindowLongW(App(), GWL_EXSTYLE, static_cast<LONG>(ExStyle(App()) | extra));
  const DWORD before = ExStyle(App());
  ASSERT_EQ(before & extra, extra);
  Form1->Perform(winui::Event::Click, "HideME");
  EXPECT_EQ(ExStyle(App()), before | WS_EX_TOOLWINDOW);
  Form1->Perform(winui::Event::Click, "HideME");  // hiding again changes nothing
  EXPECT_EQ(ExStyle(App()), before | WS_EX_TOOLWINDOW);
  EXPECT_TRUE(Hidden());
  Form1->Perform(winui::Event::Click, "ShowME");
  // Showing clears only WS_EX_TOOLWINDOW; the three extra flags must still be set.
  EXPECT_EQ(ExStyle(App()), before & ~static_cast<DWORD>(WS_EX_TOOLWINDOW));
  Form1->Perform(winui::Event::Click, "ShowME");  // showing a shown window keeps it shown
  EXPECT_TRUE(Shown());
  EXPECT_EQ(ExStyle(App()), before & ~static_cast<DWORD>(WS_EX_TOOLWINDOW));
}

TEST_F(Tray, LeftPressAndReleaseOnTheIconShowsTheWindowAReleaseAloneDoesNot) {
  Form1->Perform(winui::Event::Click, "HideME");
  ASSERT_TRUE(Hidden());
  SendTrayMouse(WM_LBUTTONUP);  // pressed elsewhere: no click
  EXPECT_TRUE(Hidden());
  SendTrayMouse(WM_LBUTTONDOWN);
  EXPECT_TRUE(Hidden()) << "the click comes with the release";
  SendTrayMouse(WM_LBUTTONUP);
  EXPECT_TRUE(Shown());
  // The second half of a double click is one more click: the window stays shown.
  SendTrayMouse(WM_LBUTTONDBLCLK);
  SendTrayMouse(WM_LBUTTONUP);
  EXPECT_TRUE(Shown());
}

// Set while a tray menu is open: whether the menu window was seen.
bool menu_seen = false;

// Runs from the menu's modal loop while SendTrayMouse is still inside it. Until the menu window of
// class "#32768" is visible it does nothing and waits for the next tick; then it records the
// sighting, stops its own timer and closes the menu.
void CALLBACK CloseOpenMenu(HWND, UINT, UINT_PTR id, DWORD) {
  HWND menu = FindWindowW(L"#32768", nullptr);
  if (menu && IsWindowVisible(menu)) {
    menu_seen = true;
    KillTimer(nullptr, id);
    EndMenu();
  }
}

TEST_F(Tray, RightPressOpensTheMenuEvenWhenHiddenAndPostsNullAfterwards) {
  // The same check runs once with the window shown and once after hiding it.
  for (bool hidden : {false, true}) {
    SCOPED_TRACE(hidden ? "hidden" : "shown");
    if (hidden) Form1->Perform(winui::Event::Click, "HideME");
    MSG stale;
    // Empties any WM_NULL already queued for the form, so the PeekMessage below can only find one
    // posted after this menu closed.
    while (PeekMessageW(&stale, Form1->Handle(), WM_NULL, WM_NULL, PM_REMOVE)) {
    }
    menu_seen = false;
    // A thread timer with no window: the callback receives its id and kills it. The KillTimer
    // after SendTrayMouse covers a menu that never appeared.
    UINT_PTR timer = SetTimer(nullptr, 0, 100, CloseOpenMenu);
    SendTrayMouse(WM_RBUTTONDOWN);  // returns once the menu has closed
    KillTimer(nullptr, timer);
    EXPECT_TRUE(menu_seen);
    MSG msg;
    EXPECT_TRUE(PeekMessageW(&msg, Form1->Handle(), WM_NULL, WM_NULL, PM_REMOVE));
    EXPECT_EQ(Hidden(), hidden) << "closing the menu without a choice changes nothing";
  }
}

// Picks the fourth item ("隐藏窗口") of the open menu with the keyboard.
void CALLBACK PickHideFromOpenMenu(HWND, UINT, UINT_PTR id, DWORD) {
  // Waits for the menu as CloseOpenMenu does. The keys are posted, not sent, so the menu's loop
  // handles them in order after this callback returns.
  HWND menu = FindWindowW(L"#32768", nullptr);
  if (!menu || !IsWindowVisible(menu)) return;
  KillTimer(nullptr, id);
  menu_seen = true;
  for (int down = 0; down < 3; ++down) PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
  PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
}

TEST_F(Tray, PickingAMenuItemRunsItsClick) {
  menu_seen = false;
  UINT_PTR timer = SetTimer(nullptr, 0, 100, PickHideFromOpenMenu);
  SendTrayMouse(WM_RBUTTONDOWN);
  KillTimer(nullptr, timer);
  ASSERT_TRUE(menu_seen);
  EXPECT_TRUE(Hidden()) << "the pick of 隐藏窗口 hid the window";
}

// Deleting the icon directly stands in for a shell restart, and TaskbarCreated must add it back.
// Once the icon is made invisible, the same message must not restore it.
TEST_F(Tray, TheIconComesBackWhenTheTaskbarIsCreatedAgainOnlyWhileVisible) {
  ASSERT_TRUE(ShellKnowsIcon());
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = Form1->CoolTrayIcon1->Handle();
  data.uID = tray::TrayIcon::kIconId;
  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));  // as a restarted shell forgets it
  ASSERT_FALSE(ShellKnowsIcon());
  SendMessageW(Form1->CoolTrayIcon1->Handle(), tray::TrayIcon::TaskbarCreatedMessage(), 0, 0);
  EXPECT_TRUE(ShellKnowsIcon());
  EXPECT_TRUE(Form1->CoolTrayIcon1->Present());

  Form1->CoolTrayIcon1->SetIconVisible(false);
  EXPECT_FALSE(ShellKnowsIcon());
  SendMessageW(Form1->CoolTrayIcon1->Handle(), tray::TrayIcon::TaskbarCreatedMessage(), 0, 0);
  EXPECT_FALSE(ShellKnowsIcon());
  Form1->MakeTrayIconVisible();  // start-up step [6]
  EXPECT_TRUE(ShellKnowsIcon());
  Form1->MakeTrayIconVisible();  // adding a present icon changes nothing
  EXPECT_TRUE(ShellKnowsIcon());
}

// Perform runs the timer's handler at once instead of waiting out the 10-second balloon, and the
// handler must disable its own timer.
TEST_F(Tray, BalloonTimerTakesTheBalloonDownAndStopsItself) {
  Form1->CoolTrayIcon1->ShowBalloonHint(L"提示", L"已复制", tray::BalloonKind::Info, 10);
  Form1->Timer_HideHit->SetEnabled(true);
  Form1->Perform(winui::Event::Timer, "Timer_HideHit");
  EXPECT_FALSE(Form1->Timer_HideHit->Enabled());
  EXPECT_TRUE(ShellKnowsIcon()) << "taking the balloon down keeps the icon";
}

// BalloonData builds the notify data without showing it. Both texts are over their field limits in
// ANSI bytes, and the title is cut to 31 whole characters, which is 62 bytes.
TEST_F(Tray, BalloonCarriesCutTextsTimeoutInMillisecondsAndTheInfoIcon) {
  const std::wstring long_text(300, L'长');  // 600 ANSI bytes
  const std::wstring long_title(40, L'题');  // 80 ANSI bytes
  NOTIFYICONDATAW data =
      Form1->CoolTrayIcon1->BalloonData(long_title, long_text, tray::BalloonKind::Info, 10);
  EXPECT_TRUE(data.uFlags & NIF_INFO);
  EXPECT_EQ(std::wstring(data.szInfo), std::wstring(127, L'长')) << "255 bytes hold 127 whole characters";
  EXPECT_EQ(std::wstring(data.szInfoTitle), std::wstring(31, L'题'));
  // The timeout is given in seconds: 10 becomes 10000 ms.
  EXPECT_EQ(data.uTimeout, 10000u);
  EXPECT_EQ(data.dwInfoFlags, static_cast<DWORD>(NIIF_INFO));
  EXPECT_STREQ(data.szTip, L"Notabix");
  // Texts within the limits come through unchanged.
  data = Form1->CoolTrayIcon1->BalloonData(L"提示", L"已复制到剪贴板", tray::BalloonKind::Info, 10);
  EXPECT_STREQ(data.szInfo, L"已复制到剪贴板");
  EXPECT_STREQ(data.szInfoTitle, L"提示");
}

}  // namespace
