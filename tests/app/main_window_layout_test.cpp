// The real main window, walked control by control against its design.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <map>
#include <vector>

#include "app/main_window_layout.h"
#include "layout_table.h"
#include "settings/settings.h"
#include "support.h"
#include "winui/dialogs.h"
#include "winui/error.h"
#include "winui/grid.h"

namespace {

using test_support::ChooseTab;
using test_support::Pump;
using test_support::SaveWindowPicture;
using layout_table::Expected;
using layout_table::kControls;
using layout_table::TextExtent;
using layout_table::WindowText;

// Registered during static initialisation so the window environment is set up before the suite
// builds its form.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new test_support::WindowEnvironment);

// Builds Form1 once for the suite. No "_.udb" lies beside this test, so
// start-up takes the missing-database path; its close timer is stopped here.
class MainWindowLayout : public ::testing::Test {
 protected:
  // Runs once; all tests share one window, so a test that changes the page, the focus or a text
  // puts it back at its end.
  static void SetUpTestSuite() {
    winui::dialogs::Script script;
    app::CreateForm1();
    Form1->Timer_CloseMe->SetEnabled(false);
    Form1->ShowFirstTime(SW_SHOWNORMAL);
    Pump(300);
    // Taken straight after the first show, before any test moves the focus.
    first_focus_ = GetFocus();
  }
  static void TearDownTestSuite() { test_support::DestroyForm1(); }

  static HWND H(const char* name) { return Form1->Find(name).Handle(); }
  static HWND first_focus_;
};

HWND MainWindowLayout::first_focus_ = nullptr;

TEST_F(MainWindowLayout, EveryControlHasItsKindParentGeometryTextAndVisibility) {
  // With every name found below, an equal count means the form has no control that the table
  // lacks.
  EXPECT_EQ(Form1->Controls().size(), std::size(kControls)) << "a control too many or too few";
  for (const Expected& e : kControls) {
    SCOPED_TRACE(e.name);
    winui::Control* control = Form1->TryFind(e.name);
    ASSERT_NE(control, nullptr);
    HWND hwnd = control->Handle();
    wchar_t window_class[64];
    GetClassNameW(hwnd, window_class, 64);
    // Class names are compared without regard to case, as Windows treats them.
    EXPECT_EQ(_wcsicmp(window_class, e.window_class), 0) << winui::ToUtf8(window_class);
    HWND parent = *e.parent ? H(e.parent) : Form1->Handle();
    EXPECT_EQ(GetParent(hwnd), parent);
    RECT r;
    GetWindowRect(hwnd, &r);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    // At 96 DPI the table's numbers are compared unscaled.
    EXPECT_EQ(r.left, e.left);
    EXPECT_EQ(r.top, e.top);
    // A label sizes itself to its caption (EveryCaptionFitsItsControl).
    if (control->GetKind() != winui::Kind::Label) {
      EXPECT_EQ(r.right - r.left, e.width);
      EXPECT_EQ(r.bottom - r.top, e.height);
    }
    if (e.text) {
      EXPECT_EQ(WindowText(hwnd), e.text);
    }
    EXPECT_EQ((GetWindowLongW(hwnd, GWL_STYLE) & WS_VISIBLE) != 0, e.visible);
  }
}

TEST_F(MainWindowLayout, FrameIsFixedWithoutCaptionButtonsAndCentred) {
  HWND form = Form1->Handle();
  RECT client;
  GetClientRect(form, &client);
  EXPECT_EQ(client.right, 387);
  EXPECT_EQ(client.bottom, 544);
  LONG style = GetWindowLongW(form, GWL_STYLE);
  EXPECT_TRUE(style & WS_CAPTION);
  EXPECT_FALSE(style & WS_SYSMENU) << "no system menu, so no close, minimise or maximise button";
  EXPECT_FALSE(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
  EXPECT_FALSE(style & WS_THICKFRAME) << "the user cannot resize the window";
  EXPECT_EQ(WindowText(form), L"Notabix");
  // The form is owned by the application window, which has an empty rectangle.
  EXPECT_EQ(GetWindow(form, GW_OWNER), winui::Application::Handle()) << "the application window owns it";
  RECT application;
  GetWindowRect(winui::Application::Handle(), &application);
  EXPECT_TRUE(IsRectEmpty(&application)) << "the application window is never drawn";

  RECT frame;
  GetWindowRect(form, &frame);
  // The frame's midpoint must lie within a pixel of the screen's; integer halving can lose half a
  // pixel each side.
  EXPECT_NEAR((frame.left + frame.right) / 2, GetSystemMetrics(SM_CXSCREEN) / 2, 1);
  EXPECT_NEAR((frame.top + frame.bottom) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 1);

  MINMAXINFO limits{};
  SendMessageW(form, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  // The smallest width the window may be dragged to is 270.
  EXPECT_EQ(limits.ptMinTrackSize.x, 270);

  EXPECT_TRUE(IsChild(form, GetFocus())) << "a control of the window has the keyboard focus";

  // Button_HIde lies wholly outside the client area, so it is never seen.
  RECT hide;
  GetWindowRect(H("Button_HIde"), &hide);
  MapWindowPoints(nullptr, form, reinterpret_cast<POINT*>(&hide), 2);
  RECT overlap;
  // Button_HIde starts at x = 640, beyond the 387-pixel client width, so it meets no part of the
  // client area.
  EXPECT_FALSE(IntersectRect(&overlap, &hide, &client));
}

TEST_F(MainWindowLayout, EveryControlUsesSimSun13AndLabelsHaveTheirColours) {
  for (const Expected& e : kControls) {
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(H(e.name), WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr) << e.name;
    LOGFONTW logfont{};
    GetObjectW(font, sizeof(logfont), &logfont);
    EXPECT_STREQ(logfont.lfFaceName, L"宋体") << e.name;
    EXPECT_EQ(logfont.lfHeight, -13) << e.name;
    EXPECT_EQ(logfont.lfWeight, FW_NORMAL) << e.name;
  }
  struct Colour {
    const char* label;
    COLORREF colour;
  } colours[] = {{"Label6", RGB(0, 0, 255)},  {"Label1", RGB(0, 0, 255)},   {"Label5", RGB(0, 0, 255)},
                 {"Label18", RGB(255, 0, 0)}, {"Label2", RGB(0, 128, 0)},   {"Label16", GetSysColor(COLOR_WINDOWTEXT)},
                 {"Label21", GetSysColor(COLOR_WINDOWTEXT)}};
  HDC dc = CreateCompatibleDC(nullptr);
  for (const Colour& c : colours) {
    // A colour set first that no label uses, so a label whose parent does not handle the message
    // cannot match by chance.
    SetTextColor(dc, RGB(1, 2, 3));
    // Sent to the label's parent with the label in lParam, as the system sends it before drawing.
    SendMessageW(GetParent(H(c.label)), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                 reinterpret_cast<LPARAM>(H(c.label)));
    EXPECT_EQ(GetTextColor(dc), c.colour) << c.label;
  }
  DeleteDC(dc);

  // The site link shows the help cursor.
  SendMessageW(H("Label2"), WM_SETCURSOR, reinterpret_cast<WPARAM>(H("Label2")), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_HELP));
}

TEST_F(MainWindowLayout, SiblingsFollowTheTabOrder) {
  // Window order is what Tab walks; listed here per parent, focusable controls first.
  const std::map<std::string, std::vector<std::string>> order = {
      {"", {"PageControl1", "Button_HIde", "Panel1"}},
      {"GroupBox4", {"Panel2", "Panel3", "Panel4", "Panel5"}},
      {"Panel3", {"ComboBoxSeachClass", "searchkeyword", "Button_Search", "Button_Refresh"}},
      {"Panel5",
       {"Edit_FenLei", "Button_Edit_FenLei_add", "Button_Edit_FenLei_Del", "Edit_XingMing", "Memo_BeiZhu",
        "Button1", "Button2", "Button3", "Button_ClearAllEdit", "Edit_BianHao", "EditVer"}},
      {"TabSheet2", {"GroupBox5", "GroupBox6"}},
      {"Panel1", {"ButtonWEB", "Button4"}},
  };
  // The map visits parents by key order; the order within each list is what is checked.
  for (const auto& [parent, names] : order) {
    // GW_CHILD gives the first child in window order, where Tab starts, and GW_HWNDNEXT walks on.
    HWND child = GetWindow(parent.empty() ? Form1->Handle() : H(parent.c_str()), GW_CHILD);
    for (const std::string& name : names) {
      ASSERT_NE(child, nullptr) << parent << ": ran out before " << name;
      // A window the form does not know shows as "?".
      EXPECT_EQ(Form1->FromHandle(child) ? Form1->FromHandle(child)->Name() : "?", name) << "in " << parent;
      child = GetWindow(child, GW_HWNDNEXT);
    }
  }
  // The Tab key walks that order, as the message loop hands keys to the window.
  auto tab_from = [](HWND from) {
    SetFocus(from);
    // A Tab key-down addressed to the focused control, handed to IsDialogMessageW as the message
    // loop would hand it.
    MSG key{from, WM_KEYDOWN, VK_TAB, 0};
    IsDialogMessageW(Form1->Handle(), &key);
    return GetFocus();
  };
  EXPECT_EQ(tab_from(H("Button1")), H("Button2"));
  EXPECT_EQ(tab_from(H("Edit_XingMing")), H("Memo_BeiZhu"));
  // The hidden controls are skipped; the unseen Button_HIde is a tab stop of
  // the window itself, between the page control and the bottom panel.
  EXPECT_EQ(tab_from(H("Button3")), H("Button_HIde"));
  // From Button_HIde Tab enters the bottom panel at its first tab stop.
  EXPECT_EQ(tab_from(H("Button_HIde")), H("ButtonWEB"));
  EXPECT_TRUE(GetWindowLongW(H("Button1"), GWL_STYLE) & WS_TABSTOP);
  EXPECT_FALSE(GetWindowLongW(H("Label2"), GWL_STYLE) & WS_TABSTOP);
}


// The control that holds the keyboard focus (a combo box holds the focus of
// its edit field), or "" when no control of the window has it. A control
// always comes after its parent in the list, so the last one that holds the
// focus is the deepest.
std::string FocusedName() {
  // With no focus the name stays empty; any control on the focused window's parent chain would
  // match, and the last match is kept.
  HWND focus = GetFocus();
  std::string name;
  for (const auto& control : Form1->Controls()) {
    if (focus && (control->Handle() == focus || IsChild(control->Handle(), focus))) name = control->Name();
  }
  return name;
}

// Index of the selected tab: 0 for the notes sheet, 1 for the settings sheet.
int ShownPage() { return static_cast<int>(SendMessageW(Form1->Find("PageControl1").Handle(), TCM_GETCURSEL, 0, 0)); }

// Each sheet's tab stops as Tab visits them from the page control: through
// every panel and group box, then the unseen Button_HIde and the bottom panel.
const std::vector<std::string> kNotesTabOrder = {
    "PageControl1",   "ComboBoxClass", "ComboBoxSeachClass",     "searchkeyword",          "Button_Search",
    "Button_Refresh", "DBGrid1",       "Edit_FenLei",            "Button_Edit_FenLei_add", "Button_Edit_FenLei_Del",
    "Edit_XingMing",  "Memo_BeiZhu",   "Button1",                "Button2",                "Button3",
    "Button_HIde",    "ButtonWEB",     "Button4"};
// Button9 comes before Button11 because GroupBox5 precedes GroupBox6 among the sheet's children.
const std::vector<std::string> kSettingsTabOrder = {"PageControl1", "Button9",   "Button11",
                                                    "Button_HIde",  "ButtonWEB", "Button4"};

TEST_F(MainWindowLayout, FirstFocusIsThePageControl) {
  winui::Control* focused = Form1->FromHandle(first_focus_);
  EXPECT_EQ(first_focus_, H("PageControl1")) << "the first focus went to " << (focused ? focused->Name() : "?");
}

TEST_F(MainWindowLayout, TabAndShiftTabWalkEachSheetsWholeTabOrderAndComeBack) {
  using window_test::PressKeys;
  // PressKeys sends real keystrokes, which reach only the foreground window.
  SetForegroundWindow(Form1->Handle());
  // Text in the memo shows whether a Tab was typed into it instead of moving the focus.
  Form1->Find("Memo_BeiZhu").SetText(L"第一行");
  struct Sheet {
    int page;
    const std::vector<std::string>& order;
  } sheets[] = {{0, kNotesTabOrder}, {1, kSettingsTabOrder}};
  for (const Sheet& sheet : sheets) {
    SCOPED_TRACE(sheet.page);
    ChooseTab(sheet.page);
    SetFocus(H("PageControl1"));
    std::vector<std::string> forward;
    // The focus is recorded before each press, so after as many presses as stops it must be back
    // on the page control.
    for (std::size_t i = 0; i < sheet.order.size(); ++i) {
      forward.push_back(FocusedName());
      PressKeys({VK_TAB});
    }
    EXPECT_EQ(forward, sheet.order);
    EXPECT_EQ(FocusedName(), "PageControl1") << "Tab comes round to the start";

    std::vector<std::string> backward;
    for (std::size_t i = 0; i < sheet.order.size(); ++i) {
      PressKeys({VK_SHIFT, VK_TAB});
      backward.push_back(FocusedName());
    }
    // From the page control, Shift+Tab reaches the last stop first; on the settings sheet the walk
    // is Button4, ButtonWEB, Button_HIde, Button11, Button9, then PageControl1.
    std::vector<std::string> expected(sheet.order.rbegin(), sheet.order.rend() - 1);
    expected.push_back("PageControl1");
    EXPECT_EQ(backward, expected);
  }
  EXPECT_EQ(Form1->Find("Memo_BeiZhu").Text(), L"第一行") << "Tab typed nothing into the memo";
  Form1->Find("Memo_BeiZhu").SetText(L"");
  ChooseTab(0);
}

TEST_F(MainWindowLayout, AMemoAskingItsPanelToMoveOnIsHeardByTheWindow) {
  // The system's multi-line edit sends its Tab to its parent; the parent here
  // is a panel inside a group box inside a tab sheet.
  SetFocus(H("Memo_BeiZhu"));
  // wParam 0 asks for the next control and 1 for the previous; the panel must pass the request up
  // to the window's navigation.
  SendMessageW(H("Panel5"), WM_NEXTDLGCTL, 0, 0);
  EXPECT_EQ(FocusedName(), "Button1");
  SendMessageW(H("Panel5"), WM_NEXTDLGCTL, 1, 0);
  EXPECT_EQ(FocusedName(), "Memo_BeiZhu");
}

TEST_F(MainWindowLayout, CtrlTabAndCtrlPageKeysSwitchPagesAndTheFocusLeavesAHiddenPage) {
  using window_test::PressKeys;
  SetForegroundWindow(Form1->Handle());
  struct Case {
    const char* focus_before;
    std::initializer_list<WORD> chord;
    int page_after;
    const char* focus_after;
  } cases[] = {
      {"Edit_XingMing", {VK_CONTROL, VK_TAB}, 1, "Button9"},  // into the first stop of the page shown
      {"Button11", {VK_CONTROL, VK_SHIFT, VK_TAB}, 0, "ComboBoxClass"},
      {"PageControl1", {VK_CONTROL, VK_NEXT}, 1, "PageControl1"},  // the tab strip keeps the focus
      {"PageControl1", {VK_CONTROL, VK_PRIOR}, 0, "PageControl1"},
      {"Button4", {VK_CONTROL, VK_TAB}, 1, "Button4"},  // so does a control outside the pages
      {"Button4", {VK_CONTROL, VK_TAB}, 0, "Button4"},
  };
  // The cases run in order, each from the page the previous one left.
  ChooseTab(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.focus_before);
    SetFocus(H(c.focus_before));
    PressKeys(c.chord);
    EXPECT_EQ(ShownPage(), c.page_after);
    // Only the sheet of the selected page is visible.
    EXPECT_EQ(IsWindowVisible(H("TabSheet1")), c.page_after == 0);
    EXPECT_EQ(IsWindowVisible(H("TabSheet2")), c.page_after == 1);
    EXPECT_EQ(FocusedName(), c.focus_after);
  }
  ChooseTab(0);
}

TEST_F(MainWindowLayout, EveryCaptionFitsItsControl) { layout_table::ExpectEveryCaptionFits(); }

TEST_F(MainWindowLayout, BoxesStatusBarGridTabsAndTimersStartAsDesigned) {
  auto items = [](HWND combo) {
    std::vector<std::wstring> list;
    int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      wchar_t text[64] = {};
      SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
      list.push_back(text);
    }
    return list;
  };
  EXPECT_EQ(items(H("ComboBoxSeachClass")), (std::vector<std::wstring>{L"标题", L"备注"}));
  EXPECT_EQ(SendMessageW(H("ComboBoxSeachClass"), CB_GETCURSEL, 0, 0), 0);
  // The two low bits of the style hold the combo box type, hence the mask of 3.
  EXPECT_TRUE((GetWindowLongW(H("ComboBoxSeachClass"), GWL_STYLE) & 3) == CBS_DROPDOWNLIST);
  EXPECT_TRUE((GetWindowLongW(H("ComboBoxClass"), GWL_STYLE) & 3) == CBS_DROPDOWN);
  EXPECT_TRUE(items(H("ComboBoxClass")).empty());
  EXPECT_EQ(items(H("Edit_FenLei")),
            (std::vector<std::wstring>{L"网站帐号", L"论坛帐号", L"邮箱帐号", L"QQ帐号", L"银行帐号", L"游戏帐号"}));
  EXPECT_TRUE(GetWindowLongW(H("Memo_BeiZhu"), GWL_STYLE) & ES_MULTILINE);
  EXPECT_TRUE(GetWindowLongW(H("Memo_BeiZhu"), GWL_STYLE) & WS_VSCROLL);
  EXPECT_TRUE(GetWindowLongW(H("Edit_BianHao"), GWL_STYLE) & ES_READONLY);
  EXPECT_TRUE(GetWindowLongW(H("EditVer"), GWL_STYLE) & ES_READONLY);

  HWND status = H("StatusBar1");
  int edges[4] = {};
  // Room is given for up to four edges, but exactly two parts must come back.
  ASSERT_EQ(SendMessageW(status, SB_GETPARTS, 4, reinterpret_cast<LPARAM>(edges)), 2);
  EXPECT_EQ(edges[0], 230);
  wchar_t text[128] = {};
  SendMessageW(status, SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(text));
  EXPECT_STREQ(text, L"");
  SendMessageW(status, SB_GETTEXTW, 1, reinterpret_cast<LPARAM>(text));
  // The second panel's text is built from the support group's number in the settings.
  EXPECT_EQ(std::wstring(text), L"VantorelQQ群:" + winui::Widen(settings::kSupportGroupNumber));

  // The grid has no data columns before its first listing and no rows, as no database was found.
  EXPECT_EQ(winui::grid::ColumnCount(Form1->Find("DBGrid1")), 0) << "no data column before the first listing";
  EXPECT_EQ(winui::grid::RowCount(Form1->Find("DBGrid1")), 0);

  HWND tabs = H("PageControl1");
  ASSERT_EQ(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0), 2);
  EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), 0);
  for (int i = 0; i < 2; ++i) {
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    // The status text buffer is reused for each tab's caption.
    item.pszText = text;
    item.cchTextMax = 128;
    SendMessageW(tabs, TCM_GETITEMW, i, reinterpret_cast<LPARAM>(&item));
    EXPECT_STREQ(text, i == 0 ? L"便签管理" : L"软件设置");
  }

  EXPECT_FALSE(Form1->FindTimer("Timer_HideHit").Enabled());
  // Timer_HideHit is disabled at start, with an interval of 5000 ms.
  EXPECT_EQ(Form1->FindTimer("Timer_HideHit").Interval(), 5000u);
  EXPECT_EQ(Form1->FindTimer("Timer_CloseMe").Interval(), 1000u);
}

TEST_F(MainWindowLayout, TrayMenuHasSixItemsInOrderAndNoDefault) {
  HMENU menu = Form1->FindMenu("PopupMenu1").Handle();
  // nullptr marks the two separators, which carry no caption.
  const wchar_t* captions[] = {L"更多的免费软件", nullptr, L"显示窗口", L"隐藏窗口", nullptr, L"退出程序"};
  const char* names[] = {"Aboutme", "N2", "ShowME", "HideME", "N1", "CloseMe"};
  ASSERT_EQ(GetMenuItemCount(menu), 6);
  const auto& items = Form1->FindMenu("PopupMenu1").Items();
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(items[static_cast<std::size_t>(i)]->Name(), names[i]);
    UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
    if (!captions[i]) {
      EXPECT_TRUE(state & MF_SEPARATOR) << i;
      continue;
    }
    wchar_t text[64] = {};
    GetMenuStringW(menu, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
    EXPECT_STREQ(text, captions[i]);
  }
  // -1 means the menu has no default item.
  EXPECT_EQ(GetMenuDefaultItem(menu, FALSE, 0), static_cast<UINT>(-1));
}

TEST_F(MainWindowLayout, IconIs48By48With32BitsAndTheTrayIconIsPresent) {
  HICON icon = reinterpret_cast<HICON>(SendMessageW(Form1->Handle(), WM_GETICON, ICON_BIG, 0));
  ASSERT_NE(icon, nullptr);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(icon, &info));
  BITMAP bitmap{};
  // The colour bitmap gives the size and bit depth; both bitmaps from GetIconInfo are then
  // deleted.
  GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap);
  EXPECT_EQ(bitmap.bmWidth, 48);
  EXPECT_EQ(bitmap.bmHeight, 48);
  EXPECT_EQ(bitmap.bmBitsPixel, 32);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  EXPECT_TRUE(Form1->CoolTrayIcon1->IconVisible());
  EXPECT_TRUE(Form1->CoolTrayIcon1->Present());
}

TEST_F(MainWindowLayout, ChoosingATabShowsItsSheetOnly) {
  auto choose = ChooseTab;
  choose(1);
  EXPECT_TRUE(IsWindowVisible(H("Button9")));
  EXPECT_FALSE(IsWindowVisible(H("DBGrid1")));
  choose(0);
  EXPECT_FALSE(IsWindowVisible(H("Button9")));
  EXPECT_TRUE(IsWindowVisible(H("DBGrid1")));
}

TEST(Form1Handlers, EveryBoundNameIsProvidedAndEveryProvidedOneIsBoundOnce) {
  auto provided = TForm1::ProvidedHandlerNames();
  // Every handler name of the description is provided, and every provided
  // handler is bound to something.
  const winui::FormDescription& d = app::GetMainWindowLayout().form;
  // These three names are taken even when empty, so each must name a provided handler.
  std::vector<std::string> bound{d.on_create, d.on_close, app::GetMainWindowLayout().tray_icon.on_click};
  for (const auto& c : d.controls)
    for (const std::string* n : {&c.on_click, &c.on_dbl_click, &c.on_change, &c.on_cell_click})
      if (!n->empty()) bound.push_back(*n);
  for (const auto& m : d.menus)
    for (const auto& item : m.items)
      if (!item.on_click.empty()) bound.push_back(item.on_click);
  for (const auto& t : d.timers) bound.push_back(t.on_timer);
  for (const std::string& name : bound) {
    // A handler provided twice, or not at all, fails here.
    EXPECT_EQ(std::count(provided.begin(), provided.end(), name), 1) << name;
  }
  for (std::string_view name : provided) {
    // A handler bound to two controls, or to none, fails here.
    EXPECT_EQ(std::count(bound.begin(), bound.end(), name), 1) << name << " is bound exactly once";
  }
}

// Saves what the window looks like, both tabs, for a person to look at.
TEST_F(MainWindowLayout, SavesScreenshots) {
  SetForegroundWindow(Form1->Handle());
  EXPECT_TRUE(SaveWindowPicture(Form1->Handle(), NOTABIX_BUILD_DIR "/screenshot-main.bmp"));
  // The settings sheet is shown for the second picture, then the notes sheet is restored for the
  // tests that follow.
  ChooseTab(1);
  EXPECT_TRUE(SaveWindowPicture(Form1->Handle(), NOTABIX_BUILD_DIR "/screenshot-settings.bmp"));
  ChooseTab(0);
}

}  // namespace
