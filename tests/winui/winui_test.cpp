// The window layer: error texts, forms built from descriptions, handler
// binding, events, timers, message boxes and the grid.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <optional>
#include <thread>

#include "winui/application.h"
#include "winui/dialogs.h"
#include "winui/error.h"
#include "winui/form.h"
#include "winui/grid.h"
#include "winui/status_bar.h"
#include "window_test_support.h"

namespace {

using namespace winui;

// The environment is registered at static initialisation, so the application is set up once under
// the title "WinuiTest" before any test runs; the message-box tests expect that title as their
// caption. The test framework owns the environment object, and the variable exists only so that
// the call runs.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new window_test::WindowEnvironment(L"WinuiTest"));

using window_test::PumpUntil;

// ------------------------------------------------------------ text rules

TEST(ErrorReport, FullStopIsAddedOnlyAfterCharactersAboveTheDot) {
  // Each case pairs a message with the text the report shows. The cases fix the rule: '?' (0x3F),
  // '/' (0x2F), digits and Chinese characters code above '.' (0x2E) and get a full stop, while
  // '!', '-' and ',' code below it and get none; an empty message stays empty.
  struct Case {
    std::wstring message, shown;
  } cases[] = {
      {L"Cannot open clipboard", L"Cannot open clipboard."},
      {L"ends with a dot.", L"ends with a dot."},
      {L"question?", L"question?."},  // '?' sorts above '.'
      {L"bang!", L"bang!"},           // '!' sorts below '.'
      {L"dash-", L"dash-"},
      {L"comma,", L"comma,"},
      {L"slash/", L"slash/."},
      {L"digit 7", L"digit 7."},
      {L"数据库错误", L"数据库错误."},
      {L"", L""},
  };
  // ToUtf8 turns the wide message into narrow text, so a failing case names itself in the output.
  for (const Case& c : cases) EXPECT_EQ(WithFullStop(c.message), c.shown) << ToUtf8(c.message);
}

// Guard runs the callable and turns any exception it throws into an error box, so the exception
// never reaches the caller. A winui Error and a std::runtime_error are both reported with the full
// stop added, under the application's title.
TEST(ErrorReport, ReportShowsTheMessageWithTitleAndErrorIcon) {
  dialogs::Script script;
  Application::Guard([] { throw Error(L"磁盘已满"); });
  Application::Guard([] { throw std::runtime_error("plain failure"); });
  ASSERT_EQ(script.Boxes().size(), 2u);
  EXPECT_EQ(script.Boxes()[0].text, L"磁盘已满.");
  EXPECT_EQ(script.Boxes()[0].caption, L"WinuiTest");
  EXPECT_EQ(script.Boxes()[0].flags, static_cast<unsigned>(MB_ICONERROR | MB_OK));
  EXPECT_EQ(script.Boxes()[1].text, L"plain failure.");
}

TEST(AnsiCut, CutsAtByteLimitWithoutSplittingDoubleByteCharacters) {
  // CutToAnsiBytes counts bytes in the ANSI code page, and the expected cuts rely on 936 encoding
  // each Chinese character in two bytes, so the test stops if another code page is active.
  ASSERT_EQ(GetACP(), 936u) << "the tests run with the Simplified Chinese ANSI code page";
  struct Case {
    std::wstring text;
    std::size_t max_bytes;
    std::wstring kept;
  } cases[] = {
      {L"Notabix", 127, L"Notabix"},
      {L"abcdef", 3, L"abc"},
      {L"帐号密码", 4, L"帐号"},   // two bytes each
      {L"帐号密码", 5, L"帐号"},   // half a character is never kept
      {L"a帐号", 2, L"a"},
      {L"", 10, L""},
      {L"abc", 0, L""},
  };
  // Traced for "帐号密码" with 5 bytes: 帐 and 号 take 4 bytes; 密 would need 6, so the cut ends after 号
  // and half a character is never kept.
  for (const Case& c : cases) EXPECT_EQ(CutToAnsiBytes(c.text, c.max_bytes), c.kept) << ToUtf8(c.text);
  std::wstring long_title(100, L'字');
  // 100 two-byte characters against a 63-byte limit: 31 characters fill 62 bytes and a 32nd would
  // need 64, so 31 are kept.
  EXPECT_EQ(CutToAnsiBytes(long_title, 63).size(), 31u);
}

// ------------------------------------------------------------ message boxes

TEST(Dialogs, WarningConfirmationCountsOnlyYes) {
  // Every answer a box can return is tried, and only IDYES counts as confirmation.
  struct Case {
    int answer;
    bool confirmed;
  } cases[] = {{IDYES, true}, {IDNO, false}, {IDOK, false}, {IDCANCEL, false}};
  for (const Case& c : cases) {
    // A fresh script for each case feeds this one answer to the next box and records the box
    // itself.
    dialogs::Script script({c.answer});
    EXPECT_EQ(dialogs::ConfirmWarning(L"删除?", L"警告"), c.confirmed) << c.answer;
    ASSERT_EQ(script.Boxes().size(), 1u);
    // The warning box's style is pinned as a single exact flags value, so any change to its icon,
    // buttons or modality fails here.
    EXPECT_EQ(script.Boxes()[0].flags, 0x40234u);
    EXPECT_EQ(script.Boxes()[0].caption, L"警告");
  }
}

// A script given no answers still records every box and counts each one it had no answer for.
TEST(Dialogs, InformationUsesTheApplicationTitleAndAnUnscriptedBoxIsCounted) {
  dialogs::Script script;
  dialogs::Information(L"完成");
  ASSERT_EQ(script.Boxes().size(), 1u);
  EXPECT_EQ(script.Boxes()[0].caption, L"WinuiTest");
  EXPECT_EQ(script.Boxes()[0].flags, static_cast<unsigned>(MB_OK));
  EXPECT_EQ(script.Unscripted(), 1);
  // A question with no scripted answer is treated as a No, so ConfirmWarning returns false.
  EXPECT_FALSE(dialogs::ConfirmWarning(L"x", L"警告")) << "an unscripted question is answered No";
}

// ------------------------------------------------------------ forms

// A small form class with a handler table, as a program's form has.
class TestForm : public Form {
 public:
  TestForm() : Form("TestForm") {}
  int clicks = 0;
  int ticks = 0;
  int closes = 0;
  bool fail_click = false;
  bool refuse_close = false;
  std::vector<std::string> senders;
  // The sender's name is recorded before the handler may throw, so senders grows on failed clicks
  // too, while clicks counts only the ones that succeed.
  void OkClick(Component* sender) {
    senders.push_back(sender->Name());
    if (fail_click) throw Error(L"按钮失败");
    ++clicks;
  }
  bool fail_tick = false;
  // ticks rises before the handler throws, so it counts failing ticks as well.
  void TickTimer(Component*) {
    ++ticks;
    if (fail_tick) throw Error(L"计时失败");
  }
  std::vector<int> clicked_columns;
  void GridCellClick(Component*, int column) { clicked_columns.push_back(column); }
  // closes counts every close attempt; throwing when refuse_close is set is how the close test
  // makes the handler stop the close.
  void FormClose(Component*, CloseAction& action) {
    ++closes;
    if (refuse_close) throw Error(L"Cannot open clipboard");
    (void)action;
  }

 protected:
  // Only these four names can be bound; a description naming any other handler makes Build fail,
  // as the faulty-description test shows.
  Handler ResolveHandler(std::string_view name) override {
    static const std::vector<Bind<TestForm>> table{
        {"OkClick", &TestForm::OkClick}, {"TickTimer", &TestForm::TickTimer}, {"FormClose", &TestForm::FormClose},
        {"GridCellClick", &TestForm::GridCellClick}};
    return ResolveFrom<TestForm>(*this, table, name);
  }
};

// The panels' bounds must equal what their alignment gives: Bottom is aligned to the bottom 40
// pixels of a 120-pixel client area, so its top must be 80. Second is listed before First but has
// the higher tab order.
FormDescription SmallDescription() {
  FormDescription d;
  d.name = "TestForm";
  d.caption = L"测试";
  d.client_width = 200;
  d.client_height = 120;
  d.font = {L"宋体", -13, GB2312_CHARSET};
  d.on_close = "FormClose";
  // The controls are indexed by the faulty-description test: 0 Panel, 1 Bottom, 2 Second, 3 First,
  // 4 Note.
  d.controls = {
      {.name = "Panel", .kind = Kind::Panel, .bounds = {0, 0, 200, 80}, .align = Align::Client},
      {.name = "Bottom", .kind = Kind::Panel, .bounds = {0, 80, 200, 40}, .align = Align::Bottom},
      {.name = "Second", .kind = Kind::Button, .parent = "Panel", .bounds = {100, 10, 60, 24},
       .text = L"第二", .tab_order = 1},
      {.name = "First", .kind = Kind::Button, .parent = "Panel", .bounds = {10, 10, 60, 24}, .text = L"确定",
       .tab_order = 0, .on_click = "OkClick"},
      {.name = "Note", .kind = Kind::Label, .parent = "Panel", .bounds = {10, 50, 60, 13}, .text = L"说明"},
  };
  // The caption "-" makes position 1 a separator; ItemB has no handler, which the Perform test
  // uses.
  d.menus = {{"Menu", {{"ItemA", L"甲", "OkClick"}, {"Sep", L"-", ""}, {"ItemB", L"乙", ""}}}};
  // The timer is described as disabled with a 1000 ms interval; the timer tests enable it
  // themselves and sometimes shorten the interval.
  d.timers = {{"Tick", false, 1000, "TickTimer"}};
  return d;
}

TEST(FormBuild, MakesEveryControlWhereTheDescriptionSaysInTabOrder) {
  FormDescription d = SmallDescription();
  TestForm form;
  form.Build(d);
  RECT client;
  GetClientRect(form.Handle(), &client);
  EXPECT_EQ(client.right, 200);
  EXPECT_EQ(client.bottom, 120);
  HWND first = form.Find("First").Handle();
  RECT r;
  GetWindowRect(first, &r);
  // The button's screen rectangle is mapped into Panel's client coordinates, so it can be compared
  // with the described bounds, which are relative to the parent.
  MapWindowPoints(nullptr, form.Find("Panel").Handle(), reinterpret_cast<POINT*>(&r), 2);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 10);
  EXPECT_EQ(r.right - r.left, 60);
  // Window order of the siblings follows the tab order, not the description order.
  HWND child = GetWindow(form.Find("Panel").Handle(), GW_CHILD);
  // Panel's first child is First, though Second is described before it, because tab order 0 puts
  // it first in the window order.
  EXPECT_EQ(child, first);
  EXPECT_EQ(GetWindow(child, GW_HWNDNEXT), form.Find("Second").Handle());
  // Note has no tab order and comes after both buttons.
  EXPECT_EQ(GetWindow(GetWindow(child, GW_HWNDNEXT), GW_HWNDNEXT), form.Find("Note").Handle());
  EXPECT_EQ(form.FindTimer("Tick").Interval(), 1000u);
  EXPECT_FALSE(form.FindTimer("Tick").Enabled());
  // Looking up a name the form does not have throws Error instead of returning an empty control.
  EXPECT_THROW(form.Find("Missing"), Error);
}

// Each case spoils one item of a fresh description: it names an unbound handler, gives Note the
// name First, lists Second before its parent Panel, or moves Bottom one pixel off its aligned top
// of 80.
TEST(FormBuild, RefusesFaultyDescriptionsWithClearErrors) {
  struct Case {
    const char* what;
    std::function<void(FormDescription&)> spoil;
    const wchar_t* message_part;
  } cases[] = {
      {"unknown handler", [](FormDescription& d) { d.controls[3].on_click = "NoSuchClick"; }, L"NoSuchClick"},
      {"duplicate name", [](FormDescription& d) { d.controls[4].name = "First"; }, L"First"},
      {"parent described later",
       [](FormDescription& d) { std::swap(d.controls[0], d.controls[2]); }, L"Panel"},
      {"bounds not what alignment gives", [](FormDescription& d) { d.controls[1].bounds.top = 79; }, L"Bottom"},
  };
  for (const Case& c : cases) {
    FormDescription d = SmallDescription();
    c.spoil(d);
    TestForm form;
    try {
      form.Build(d);
      // If Build returns without throwing, the case fails.
      ADD_FAILURE() << c.what << ": built";
    } catch (const Error& e) {
      // The error has to name the offending handler, control or parent, so the message is searched
      // for that part.
      EXPECT_NE(e.Message().find(c.message_part), std::wstring::npos) << c.what << ": " << e.what();
    }
  }
}

// BM_CLICK is sent, not posted, so the click handler has already run when SendMessageW returns.
TEST(FormEvents, ClicksReachTheBoundHandlerAndErrorsAreReportedThenTheLoopGoesOn) {
  FormDescription d = SmallDescription();
  TestForm form;
  form.Build(d);
  dialogs::Script script;
  SendMessageW(form.Find("First").Handle(), BM_CLICK, 0, 0);
  EXPECT_EQ(form.clicks, 1);
  ASSERT_EQ(form.senders.size(), 1u);
  EXPECT_EQ(form.senders[0], "First");

  form.fail_click = true;
  SendMessageW(form.Find("First").Handle(), BM_CLICK, 0, 0);
  // The failed click is reported in one box with a full stop added, and the next click works
  // again.
  ASSERT_EQ(script.Boxes().size(), 1u);
  EXPECT_EQ(script.Boxes()[0].text, L"按钮失败.");
  form.fail_click = false;
  SendMessageW(form.Find("First").Handle(), BM_CLICK, 0, 0);
  EXPECT_EQ(form.clicks, 2);

  // A control bound to no handler does nothing.
  SendMessageW(form.Find("Second").Handle(), BM_CLICK, 0, 0);
  // Second has no on_click, so clicking it runs no handler and opens no error box.
  EXPECT_EQ(form.clicks, 2);
  EXPECT_EQ(script.Boxes().size(), 1u);
}

// Extra controls cover the remaining event paths: mouse click and double-click on an edit field, a
// list selection change, and a click on a label.
TEST(FormEvents, MouseAndNotificationsOfEachKindReachTheirHandler) {
  FormDescription d = SmallDescription();
  // The edit field and the list are bound to OkClick, so each case is checked through senders.
  d.controls.push_back({.name = "Field", .kind = Kind::Edit, .parent = "Bottom", .bounds = {5, 5, 80, 21},
                        .tab_order = 0, .on_click = "OkClick", .on_dbl_click = "OkClick"});
  d.controls.push_back({.name = "Choice", .kind = Kind::ComboBoxList, .parent = "Bottom",
                        .bounds = {90, 5, 60, 21}, .tab_order = 1, .items = {L"甲", L"乙"}, .on_change = "OkClick"});
  // Index 4 is the label Note; giving it on_click checks that a label, which normally takes no
  // clicks, still reports them.
  d.controls[4].on_click = "OkClick";  // the label "Note"
  TestForm form;
  form.Build(d);
  struct Case {
    const char* control;
    std::function<void(HWND)> act;
  } cases[] = {
      {"Field", [](HWND h) { SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
                             SendMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(3, 3)); }},
      {"Field", [](HWND h) { SendMessageW(h, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(3, 3)); }},
      {"Choice", [](HWND h) { SendMessageW(GetParent(h), WM_COMMAND, MAKEWPARAM(0, CBN_SELCHANGE),
                                           reinterpret_cast<LPARAM>(h)); }},
      {"Note", [](HWND h) { SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
                            SendMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(2, 2)); }},
  };
  // Each case clears senders first; it then needs at least one recorded sender, and the latest one
  // must be the control that was acted on.
  for (const Case& c : cases) {
    form.senders.clear();
    c.act(form.Find(c.control).Handle());
    EXPECT_GE(form.senders.size(), 1u) << c.control;
    if (!form.senders.empty()) {
      EXPECT_EQ(form.senders.back(), c.control);
    }
  }
}

// Perform runs the bound handler directly, by component name, for menu items and controls alike.
TEST(FormEvents, PerformRunsTheHandlerDirectlySoErrorsReachTheCaller) {
  FormDescription d = SmallDescription();
  TestForm form;
  form.Build(d);
  form.Perform(Event::Click, "ItemA");
  form.Perform(Event::Click, "First");
  EXPECT_EQ(form.clicks, 2);
  EXPECT_EQ(form.senders, (std::vector<std::string>{"ItemA", "First"}));
  // ItemB is bound to nothing, so performing its click does nothing.
  form.Perform(Event::Click, "ItemB");  // nothing bound
  EXPECT_EQ(form.clicks, 2);
  form.fail_click = true;
  // Unlike a click through the window, a failing handler's Error reaches the caller here instead
  // of being shown in a box.
  EXPECT_THROW(form.Perform(Event::Click, "First"), Error);
  // A name the form does not have throws.
  EXPECT_THROW(form.Perform(Event::Click, "Nobody"), Error);
}

TEST(FormMenu, ItemsKeepTheirOrderAndSeparators) {
  FormDescription d = SmallDescription();
  TestForm form;
  form.Build(d);
  HMENU menu = form.FindMenu("Menu").Handle();
  ASSERT_EQ(GetMenuItemCount(menu), 3);
  wchar_t text[32];
  GetMenuStringW(menu, 0, text, 32, MF_BYPOSITION);
  EXPECT_STREQ(text, L"甲");
  EXPECT_TRUE(GetMenuState(menu, 1, MF_BYPOSITION) & MF_SEPARATOR);
  // A menu command that reaches the window runs the item's click.
  EXPECT_TRUE(form.HandleMenuCommand(form.FindMenu("Menu").Items()[0]->Command()));
  // HandleMenuCommand returns true for the item's command and runs ItemA's OkClick, so clicks
  // becomes 1.
  EXPECT_EQ(form.clicks, 1);
}

// A close handler that throws stops the close: the form stays visible and the Error reaches the
// caller.
TEST(FormClose, ANonMainFormHidesAndAFailingCloseHandlerStopsTheClose) {
  FormDescription d = SmallDescription();
  TestForm form;
  form.Build(d);
  ShowWindow(form.Handle(), SW_SHOW);
  form.refuse_close = true;
  EXPECT_THROW(form.Close(), Error);
  EXPECT_TRUE(IsWindowVisible(form.Handle()));
  form.refuse_close = false;
  // Both attempts ran FormClose, so closes is 2; the successful close only hides a form that is
  // not the main form and does not end the application.
  form.Close();
  EXPECT_EQ(form.closes, 2);
  EXPECT_FALSE(IsWindowVisible(form.Handle()));
  EXPECT_FALSE(Application::Terminated());

  // Closing the main form marks the application as terminated.
  Application::SetMainForm(&form);
  form.Close();
  EXPECT_TRUE(Application::Terminated());
  // Main form and termination are state of the application shared by all tests, so both are reset
  // here before later tests run.
  Application::SetMainForm(nullptr);
  Application::CancelTermination();
}

// ------------------------------------------------------------ timers

TEST(FormTimer, TicksReachTheHandler) {
  FormDescription d = SmallDescription();
  // With 50 ms ticks, two ticks are expected well within the 3000 ms limit.
  d.timers[0].interval_ms = 50;
  TestForm form;
  form.Build(d);
  form.FindTimer("Tick").SetEnabled(true);
  EXPECT_TRUE(PumpUntil(3000, [&] { return form.ticks >= 2; }));
  form.FindTimer("Tick").SetEnabled(false);
  int seen = form.ticks;
  // 200 ms after disabling covers four intervals, enough for a stray tick to show.
  PumpUntil(200, [] { return false; });
  EXPECT_EQ(form.ticks, seen) << "a disabled timer does not tick";
}

TEST(FormTimer, EnablingARunningTimerDoesNotRestartItsPeriod) {
  // The first tick of a 1000 ms timer comes 1000 ms after it was started. Had
  // enabling it again at 600 ms restarted it, the tick would come at 1600 ms.
  FormDescription d = SmallDescription();
  TestForm form;
  form.Build(d);
  Timer& timer = form.FindTimer("Tick");
  auto start = std::chrono::steady_clock::now();
  timer.SetEnabled(true);
  PumpUntil(600, [] { return false; });
  ASSERT_EQ(form.ticks, 0);
  // The second SetEnabled(true), 600 ms after the first, meets an already running timer.
  timer.SetEnabled(true);
  ASSERT_TRUE(PumpUntil(3000, [&] { return form.ticks > 0; }));
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  // 1500 ms lies between the 1000 ms of an unbroken period and the 1600 ms a restart would give.
  EXPECT_LT(elapsed.count(), 1500) << "the period was restarted";
}

TEST(FormTimer, ATickFailingWhileItsReportIsOpenIsReportedOnce) {
  // A real error box keeps dispatching messages, so the timer ticks on while
  // it is open; those ticks are dropped until the report is closed.
  FormDescription d = SmallDescription();
  d.timers[0].interval_ms = 30;
  TestForm form;
  form.Build(d);
  form.fail_tick = true;
  dialogs::Script script;
  // WhileOpen keeps the scripted box "open" for 400 ms of message dispatch, like a real box; at 30
  // ms per tick, more than a dozen ticks fall due in that time.
  script.WhileOpen([](const dialogs::ShownBox&) { PumpUntil(400, [] { return false; }); });
  Timer& timer = form.FindTimer("Tick");
  timer.SetEnabled(true);
  // The loop waits until the first report appears; disabling the timer right after it stops
  // further ticks.
  PumpUntil(3000, [&] { return !script.Boxes().empty(); });
  timer.SetEnabled(false);
  ASSERT_EQ(script.Boxes().size(), 1u);
  EXPECT_EQ(script.Boxes()[0].text, L"计时失败.");
  // ticks counts every call to the handler, so a count of 1 shows the ticks during the report
  // never reached it at all.
  EXPECT_EQ(form.ticks, 1) << "ticks during the report were dropped";
}

// ------------------------------------------------------------ keyboard and labels

// Three pages (the last one empty) above a button, and a label.
FormDescription PagedDescription() {
  // PagedDescription: Pages is the first tab stop and Last the second. PageC has no controls, so
  // it holds no tab stop, and Caption is described only 10 pixels wide so the label test can show
  // it resizing.
  FormDescription d;
  d.name = "TestForm";
  d.caption = L"分页";
  d.client_width = 300;
  d.client_height = 200;
  d.font = {L"宋体", -13, GB2312_CHARSET};
  d.controls = {
      {.name = "Pages", .kind = Kind::PageControl, .bounds = {0, 0, 300, 160}, .tab_order = 0,
       .active_page = "PageA"},
      {.name = "Last", .kind = Kind::Button, .bounds = {10, 165, 60, 24}, .text = L"最后", .tab_order = 1},
      {.name = "Caption", .kind = Kind::Label, .bounds = {80, 170, 10, 13}, .text = L"说明"},
      {.name = "PageA", .kind = Kind::TabSheet, .parent = "Pages", .bounds = {4, 24, 292, 132}, .text = L"甲",
       .align = Align::Client},
      {.name = "ButtonA", .kind = Kind::Button, .parent = "PageA", .bounds = {8, 8, 60, 24}, .text = L"甲",
       .tab_order = 0},
      {.name = "PageB", .kind = Kind::TabSheet, .parent = "Pages", .bounds = {4, 24, 292, 132}, .text = L"乙",
       .align = Align::Client},
      {.name = "ButtonB", .kind = Kind::Button, .parent = "PageB", .bounds = {8, 8, 60, 24}, .text = L"乙",
       .tab_order = 0},
      {.name = "PageC", .kind = Kind::TabSheet, .parent = "Pages", .bounds = {4, 24, 292, 132}, .text = L"丙",
       .align = Align::Client},
  };
  return d;
}

// FocusedIn maps the focused window back to a control name, or returns an empty string when the
// focus is on no control the form knows.
std::string FocusedIn(const Form& form) {
  Control* control = form.FromHandle(GetFocus());
  return control ? control->Name() : "";
}

TEST(FormKeyboard, PageKeysGoForwardAndBackWrapAroundAndTakeTheFocusAlong) {
  using window_test::PressKeys;
  FormDescription d = PagedDescription();
  TestForm form;
  form.Build(d);
  // The form is shown and messages are dispatched, so the first tab stop receives the focus before
  // any key is pressed.
  form.ShowFirstTime(SW_SHOWNORMAL);
  window_test::DispatchAsTheLoopDoes(100);
  EXPECT_EQ(FocusedIn(form), "Pages") << "the first tab stop has the first focus";
  HWND pages = form.Find("Pages").Handle();
  // Each case may first place the focus, then presses a chord and checks the selected page, which
  // sheet is visible and where the focus ended up.
  struct Case {
    const char* focus_before;  // nullptr: where the last case left it
    std::initializer_list<WORD> chord;
    int page_after;
    const char* focus_after;
  } cases[] = {
      {"Pages", {VK_CONTROL, VK_TAB}, 1, "Pages"},
      {nullptr, {VK_CONTROL, VK_TAB}, 2, "Pages"},
      {nullptr, {VK_CONTROL, VK_TAB}, 0, "Pages"},
      {nullptr, {VK_CONTROL, VK_SHIFT, VK_TAB}, 2, "Pages"},
      {nullptr, {VK_CONTROL, VK_PRIOR}, 1, "Pages"},
      {nullptr, {VK_CONTROL, VK_NEXT}, 2, "Pages"},
      {nullptr, {VK_CONTROL, VK_NEXT}, 0, "Pages"},
      {"ButtonA", {VK_CONTROL, VK_TAB}, 1, "ButtonB"},
      {nullptr, {VK_CONTROL, VK_TAB}, 2, "Pages"},  // a page without tab stops leaves it on the tab strip
      {"Last", {VK_CONTROL, VK_PRIOR}, 1, "Last"},
      {"Last", {VK_SHIFT, VK_NEXT}, 1, "Last"},  // not a page key
  };
  // Traced forward: Ctrl+Tab from page 2 wraps to 0, and Ctrl+Shift+Tab from 0 wraps back to 2;
  // Ctrl+PageUp goes back and Ctrl+PageDown goes forward in the same way.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.focus_before ? c.focus_before : "-") << " to page " << c.page_after);
    // Cases with focus_before set move the focus there first; the others continue from where the
    // previous case left it.
    if (c.focus_before) SetFocus(form.Find(c.focus_before).Handle());
    PressKeys(c.chord);
    // TCM_GETCURSEL gives the index of the selected tab, counted from 0.
    EXPECT_EQ(SendMessageW(pages, TCM_GETCURSEL, 0, 0), c.page_after);
    const char* sheets[] = {"PageA", "PageB", "PageC"};
    // Only the sheet of the selected page may be visible.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(IsWindowVisible(form.Find(sheets[i]).Handle()) != FALSE, i == c.page_after);
    EXPECT_EQ(FocusedIn(form), c.focus_after);
  }
}

// The label is no tab stop, so a plain Tab cycles through Pages, ButtonA on the visible page, and
// Last.
TEST(FormKeyboard, TabSkipsDisabledAndHiddenStopsAndWrapsBothWays) {
  using window_test::PressKeys;
  FormDescription d = PagedDescription();
  TestForm form;
  form.Build(d);
  form.ShowFirstTime(SW_SHOWNORMAL);
  window_test::DispatchAsTheLoopDoes(100);
  // walk starts from Pages each time and records the focus after each of three presses; a modifier
  // of 0 means a plain Tab.
  auto walk = [&](WORD modifier) {
    std::vector<std::string> seen;
    SetFocus(form.Find("Pages").Handle());
    for (int i = 0; i < 3; ++i) {
      if (modifier) PressKeys({modifier, VK_TAB}); else PressKeys({VK_TAB});
      seen.push_back(FocusedIn(form));
    }
    return seen;
  };
  EXPECT_EQ(walk(0), (std::vector<std::string>{"ButtonA", "Last", "Pages"}));
  EXPECT_EQ(walk(VK_SHIFT), (std::vector<std::string>{"Last", "ButtonA", "Pages"}));
  EnableWindow(form.Find("Last").Handle(), FALSE);
  // With Last disabled, the cycle is only Pages and ButtonA.
  EXPECT_EQ(walk(0), (std::vector<std::string>{"ButtonA", "Pages", "ButtonA"}));
  ShowWindow(form.Find("ButtonA").Handle(), SW_HIDE);
  // With ButtonA hidden as well, Pages is the only stop left, so every Tab leaves the focus on it.
  EXPECT_EQ(walk(0), (std::vector<std::string>{"Pages", "Pages", "Pages"})) << "a lone stop keeps the focus";
}

// The label's expected size is measured with the form's font selected into a device context of the
// label, so the test compares against what the label itself would draw.
TEST(FormLabel, SizesItselfToItsCaptionInTheFontUsedAndAgainWhenTheCaptionChanges) {
  FormDescription d = PagedDescription();
  TestForm form;
  form.Build(d);
  Control& label = form.Find("Caption");
  auto size_of = [&] {
    RECT r;
    GetWindowRect(label.Handle(), &r);
    MapWindowPoints(nullptr, form.Handle(), reinterpret_cast<POINT*>(&r), 2);
    return r;
  };
  // The old object is selected back before the device context is released.
  auto extent = [&](const std::wstring& text) {
    HDC dc = GetDC(label.Handle());
    HGDIOBJ old = SelectObject(dc, form.Font());
    SIZE s{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &s);
    SelectObject(dc, old);
    ReleaseDC(label.Handle(), dc);
    return s;
  };
  for (const std::wstring& caption : {std::wstring(L"说明"), std::wstring(L"一段长得多的说明 with Latin text"),
                                      std::wstring(L"短")}) {
    SCOPED_TRACE(ToUtf8(caption));
    // The first caption is the described one; the later two are set with SetText to show that the
    // label resizes again.
    if (caption != L"说明") label.SetText(caption);
    RECT r = size_of();
    EXPECT_EQ(r.left, 80) << "it keeps its place";
    EXPECT_EQ(r.top, 170);
    // Width and height must equal the caption's text extent exactly, while its top-left corner
    // stays at 80,170.
    EXPECT_EQ(r.right - r.left, extent(caption).cx) << "as wide as its caption, no wider";
    EXPECT_EQ(r.bottom - r.top, extent(caption).cy);
  }
}

// ------------------------------------------------------------ grid

TEST(Grid, HasOnlyTheRowIndicatorUntilFilledAndRefusesRaggedRowsKeepingItsRows) {
  // The grid is added inside Bottom and filled directly with rows, without a source.
  FormDescription d = SmallDescription();
  d.controls.push_back({.name = "Grid", .kind = Kind::DataGrid, .parent = "Bottom", .bounds = {1, 1, 198, 38},
                        .align = Align::Client, .tab_order = 0, .read_only = true});
  TestForm form;
  form.Build(d);
  Control& grid = form.Find("Grid");
  // Before SetColumns the grid has no data columns; only the row indicator is there.
  EXPECT_EQ(grid::ColumnCount(grid), 0);
  grid::SetColumns(grid, {{L"编号", 40}, {L"标题", 80}});
  grid::SetRows(grid, {{L"1", L"邮箱"}, {L"2", L"银行"}});
  EXPECT_EQ(grid::RowCount(grid), 2);
  EXPECT_EQ(grid::CellText(grid, 1, 1), L"银行");
  // The second row has one cell for two columns, so SetRows throws, and the two rows set earlier
  // stay as they were.
  EXPECT_THROW(grid::SetRows(grid, {{L"3", L"论坛"}, {L"4"}}), Error);
  EXPECT_EQ(grid::RowCount(grid), 2);
  EXPECT_EQ(grid::CellText(grid, 0, 1), L"邮箱");
  // Replacing the columns drops all rows, since they no longer fit.
  grid::SetColumns(grid, {{L"分类", 60}});
  EXPECT_EQ(grid::ColumnCount(grid), 1);
  // With the new single column, the grid is left with no rows at all.
  EXPECT_EQ(grid::RowCount(grid), 0);
}

// A source of `rows` rows that counts what the grid asks of it.
class CountingSource : public grid::Source {
 public:
  // CountingSource answers the grid's questions about rows without storing any of them.
  explicit CountingSource(int rows) : rows_(rows) {}
  int RowCount() const override { return rows_; }
  // asked is mutable so this const method can count each cell request; the text "r<row>c<column>"
  // shows which data column a list column reads.
  std::wstring CellText(int row, int column) const override {
    ++asked;
    return L"r" + std::to_wstring(row) + L"c" + std::to_wstring(column);
  }
  // RowChosen records each row the user moves to through the grid.
  void RowChosen(int row) override { chosen.push_back(row); }
  mutable int asked = 0;
  std::vector<int> chosen;

 private:
  int rows_;
};

// GridOverSource: the form is made 320 pixels high, and both panels are resized so their bounds
// still match their alignment. The grid fills Panel, gets three data columns, and reads from a
// source of 100000 rows.
class GridOverSource : public ::testing::Test {
 protected:
  void SetUp() override {
    description_ = SmallDescription();
    description_.client_height = 320;
    description_.controls[0].bounds.height = 280;
    description_.controls[1].bounds = {0, 280, 200, 40};
    description_.controls.push_back({.name = "Grid", .kind = Kind::DataGrid, .parent = "Panel",
                                     .bounds = {1, 1, 198, 278}, .align = Align::Client, .tab_order = 2,
                                     .on_cell_click = "GridCellClick"});
    form_.Build(description_);
    // The form is shown so that the grid paints and receives mouse input.
    ShowWindow(form_.Handle(), SW_SHOW);
    grid_ = &form_.Find("Grid");
    grid::SetColumns(*grid_, {{L"编号", 40}, {L"备注", 50}, {L"标题", 80}});
    grid::SetSource(*grid_, &source_);
  }
  // The source is detached before the fixture's members are destroyed; source_ is declared last
  // and so goes before form_.
  void TearDown() override { grid::SetSource(*grid_, nullptr); }

  // LVM_GETSUBITEMRECT reads the sub-item index from top and the kind of rectangle from left, and
  // writes the rectangle back into the same RECT.
  void ClickCell(int row, int list_column) {
    RECT cell{};
    cell.top = list_column;
    cell.left = LVIR_BOUNDS;
    SendMessageW(grid_->Handle(), LVM_GETSUBITEMRECT, row, reinterpret_cast<LPARAM>(&cell));
    // For list column 0 the bounds rectangle spans the whole row, so the click goes 4 pixels in
    // from its left edge; other columns are clicked in their middle.
    const LPARAM at = MAKELPARAM(list_column == 0 ? cell.left + 4 : (cell.left + cell.right) / 2,
                                 (cell.top + cell.bottom) / 2);
    // The mouse messages are posted, and Pump dispatches them as the message loop would.
    PostMessageW(grid_->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(grid_->Handle(), WM_LBUTTONUP, 0, at);
    window_test::Pump(50);
  }

  FormDescription description_;
  TestForm form_;
  Control* grid_ = nullptr;
  CountingSource source_{100000};
};

TEST_F(GridOverSource, AsksOnlyForTheRowsItDraws) {
  EXPECT_EQ(grid::RowCount(*grid_), 100000);
  // UpdateWindow forces the grid to paint now, so the cell requests counted below come from
  // drawing.
  UpdateWindow(grid_->Handle());
  window_test::Pump(50);
  EXPECT_GT(source_.asked, 0);
  // Fewer than 400 requests means the grid asked only for the visible rows.
  EXPECT_LT(source_.asked, 400) << "about one screen of rows, not 100,000";
  // A cell outside the view is still read from the source on demand.
  EXPECT_EQ(grid::CellText(*grid_, 99999, 2), L"r99999c2");
  EXPECT_EQ(grid::TopRow(*grid_), 0);
  grid::SetCurrentRow(*grid_, 99999);
  // Moving the current row to the last one scrolls it into view.
  EXPECT_GT(grid::TopRow(*grid_), 99900) << "the current row is scrolled into view";
}

// Two RedrawHolds are nested; the grid draws again only when the outer one ends.
TEST_F(GridOverSource, ChangesUnderHoldsAreDrawnOnlyWhenTheLastHoldEnds) {
  UpdateWindow(grid_->Handle());
  CountingSource other(500);
  // drawn_rows resets the other source's counter, repaints the grid, and returns how many cells it
  // asked for.
  auto drawn_rows = [&] {
    other.asked = 0;
    InvalidateRect(grid_->Handle(), nullptr, TRUE);
    UpdateWindow(grid_->Handle());
    window_test::Pump(20);
    return other.asked;
  };
  {
    // Under the holds, the grid gets two columns and the 500-row source, column 1 becomes 120
    // wide, column 0 is hidden, and row 300 becomes current.
    grid::RedrawHold outer(*grid_);
    {
      grid::RedrawHold inner(*grid_);
      grid::SetColumns(*grid_, {{L"编号", 40}, {L"标题", 80}});
      grid::SetSource(*grid_, &other);
      grid::SetColumnWidth(*grid_, 1, 120);
      grid::SetColumnVisible(*grid_, 0, false);
      grid::SetCurrentRow(*grid_, 300);
    }
    // The inner hold has ended, but with the outer one still standing a repaint asks for no cells.
    EXPECT_EQ(drawn_rows(), 0) << "the outer hold still stands";
    EXPECT_TRUE(grid::RedrawHeld(*grid_));
    // While drawing is held, queries already reflect the new source: RowCount answers 500.
    EXPECT_EQ(grid::RowCount(*grid_), 500) << "a held grid answers as it will show";
  }
  EXPECT_FALSE(grid::RedrawHeld(*grid_));
  EXPECT_GT(drawn_rows(), 0);
  EXPECT_EQ(grid::CurrentRow(*grid_), 300);
  EXPECT_GT(grid::TopRow(*grid_), 250) << "the current row was scrolled into view";
  // With data column 0 hidden, the list shows only one data column, which reads data column 1.
  EXPECT_EQ(grid::CellText(*grid_, 300, 1), L"r300c1") << "the list's one data column shows column 1";
  EXPECT_EQ(grid::ColumnWidth(*grid_, 1), 120);
  // source_ is restored before the local source other goes out of scope.
  grid::SetSource(*grid_, &source_);

  // Ending a hold must not show a grid that was hidden before it, and a shown grid stays shown.
  ShowWindow(grid_->Handle(), SW_HIDE);
  { grid::RedrawHold hidden(*grid_); }
  EXPECT_FALSE(IsWindowVisible(grid_->Handle())) << "a hidden grid stays hidden";
  ShowWindow(grid_->Handle(), SW_SHOW);
  { grid::RedrawHold shown(*grid_); }
  EXPECT_TRUE(IsWindowVisible(grid_->Handle()));
}

TEST_F(GridOverSource, AHiddenColumnKeepsItsNumberAndWidthAndIsReadFromTheSource) {
  HWND header = reinterpret_cast<HWND>(SendMessageW(grid_->Handle(), LVM_GETHEADER, 0, 0));
  // The header has four items: the row indicator and the three data columns.
  ASSERT_EQ(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0), 4);
  grid::SetColumnVisible(*grid_, 1, false);
  // Hiding a column removes its header item, so the user cannot drag it open again.
  EXPECT_EQ(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0), 3) << "the user cannot drag it open";
  EXPECT_FALSE(grid::ColumnVisible(*grid_, 1));
  EXPECT_EQ(grid::ColumnWidth(*grid_, 1), 50);
  EXPECT_EQ(grid::CellText(*grid_, 7, 1), L"r7c1");
  // With data column 1 hidden, list column 2 shows data column 2, and SetColumnWidth takes data
  // column numbers.
  EXPECT_EQ(grid::CellText(*grid_, 7, 2), L"r7c2") << "the list's second column shows data column 2";
  grid::SetColumnWidth(*grid_, 2, 120);
  EXPECT_EQ(SendMessageW(grid_->Handle(), LVM_GETCOLUMNWIDTH, 2, 0), 120);
  grid::SetColumnVisible(*grid_, 1, true);
  EXPECT_EQ(grid::CellText(*grid_, 7, 1), L"r7c1");
  // Shown again, data column 1 returns to list column 2 with the 50-pixel width it kept while
  // hidden.
  EXPECT_EQ(SendMessageW(grid_->Handle(), LVM_GETCOLUMNWIDTH, 2, 0), 50) << "back in its place";
  // Data column 3 does not exist, so setting its width throws.
  EXPECT_THROW(grid::SetColumnWidth(*grid_, 3, 10), Error);
}

TEST_F(GridOverSource, TheCurrentRowFollowsTheSourceAndTheUsersChoiceReachesIt) {
  grid::SetCurrentRow(*grid_, 5);
  EXPECT_EQ(grid::CurrentRow(*grid_), 5);
  EXPECT_EQ(SendMessageW(grid_->Handle(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED), 5);
  // A current row set through the grid's API is not reported back to the source as a user's
  // choice.
  EXPECT_TRUE(source_.chosen.empty()) << "the source's own move is not told back";

  // A Down key press moves the current row from 5 to 6 and reports 6 to the source.
  SendMessageW(grid_->Handle(), WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_EQ(grid::CurrentRow(*grid_), 6);
  EXPECT_EQ(source_.chosen, (std::vector<int>{6}));

  // List column 3 is data column 2, because list column 0 is the row indicator.
  ClickCell(2, 3);
  EXPECT_EQ(grid::CurrentRow(*grid_), 2);
  EXPECT_EQ(source_.chosen.back(), 2);
  EXPECT_EQ(form_.clicked_columns, (std::vector<int>{2})) << "data column of the clicked cell";
  // A click on the row indicator changes the current row but does not run the cell-click handler.
  ClickCell(3, 0);
  EXPECT_EQ(grid::CurrentRow(*grid_), 3);
  EXPECT_EQ(form_.clicked_columns.size(), 1u) << "a click on the row indicator is no cell click";

  // After Reload there is no current row, so CurrentRow returns -1.
  grid::Reload(*grid_);
  EXPECT_EQ(grid::CurrentRow(*grid_), -1);
}

// With a source of no rows, the grid still draws one empty row whose cells accept clicks.
TEST_F(GridOverSource, AnEmptyGridStillOffersItsOneEmptyRowToClick) {
  CountingSource empty(0);
  grid::SetSource(*grid_, &empty);
  ASSERT_EQ(grid::RowCount(*grid_), 0);
  HWND header = reinterpret_cast<HWND>(SendMessageW(grid_->Handle(), LVM_GETHEADER, 0, 0));
  RECT title{};
  GetWindowRect(header, &title);
  MapWindowPoints(nullptr, grid_->Handle(), reinterpret_cast<POINT*>(&title), 2);
  // The click goes 6 pixels below the header's bottom edge, where the empty row is drawn.
  const LPARAM at = MAKELPARAM(70, title.bottom + 6);  // in the 备注 column
  PostMessageW(grid_->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageW(grid_->Handle(), WM_LBUTTONUP, 0, at);
  window_test::Pump(50);
  // The click reaches the handler as data column 1.
  EXPECT_EQ(form_.clicked_columns, (std::vector<int>{1}));
  // source_ is restored before the local empty source goes out of scope.
  grid::SetSource(*grid_, &source_);
}

// ------------------------------------------------------------ window procedure and small controls

TEST(WindowProcedure, AReplacementSeesEveryMessageAndPassesTheRestToTheOneItReplaced) {
  FormDescription d = SmallDescription();
  TestForm form;
  form.Build(d);
  Control& button = form.Find("First");
  // own keeps the button's procedure as it was before the replacement, so the replacement can pass
  // on the messages it does not handle.
  WindowProcedure own = button.WindowProc();
  int seen = 0;
  // The replacement answers WM_APP + 7 itself with the result 42, throws on WM_APP + 8, and hands
  // every other message to own.
  button.SetWindowProc([&](Message& m) {
    if (m.msg == WM_APP + 7) {
      ++seen;
      m.result = 42;
      return;
    }
    // An Error thrown inside a window procedure is reported in an error box, and the message
    // returns 0.
    if (m.msg == WM_APP + 8) throw Error(L"窗口过程失败");
    own(m);
  });
  EXPECT_EQ(SendMessageW(button.Handle(), WM_APP + 7, 0, 0), 42);
  EXPECT_EQ(seen, 1);
  SendMessageW(button.Handle(), BM_CLICK, 0, 0);
  EXPECT_EQ(form.clicks, 1) << "other messages still reach the button";
  dialogs::Script script;
  // SendMessageW returns 0 for the failed message, and one box reports the error with a full stop
  // added.
  EXPECT_EQ(SendMessageW(button.Handle(), WM_APP + 8, 0, 0), 0);
  ASSERT_EQ(script.Boxes().size(), 1u);
  EXPECT_EQ(script.Boxes()[0].text, L"窗口过程失败.");
}

TEST(SmallControls, StatusPanelsAndAComboBoxChoiceReadAsTheyShow) {
  FormDescription d = SmallDescription();
  d.controls.push_back({.name = "Status", .kind = Kind::StatusBar, .parent = "Bottom", .bounds = {0, 10, 200, 20},
                        .panels = {{100, L"左"}, {100, L"右"}}});
  d.controls.push_back({.name = "Choice", .kind = Kind::ComboBox, .parent = "Panel", .bounds = {80, 40, 100, 21},
                        .tab_order = 3, .items = {L"网站帐号", L"银行帐号"}, .on_change = "OkClick"});
  TestForm form;
  form.Build(d);
  Control& status = form.Find("Status");
  // Panel texts are read back as they are shown; index 2 is past the two described panels and
  // throws.
  EXPECT_EQ(status_bar::PanelText(status, 1), L"右");
  status_bar::SetPanelText(status, 0, L"共3条信息");
  EXPECT_EQ(status_bar::PanelText(status, 0), L"共3条信息");
  EXPECT_THROW(status_bar::PanelText(status, 2), Error);

  // The change handler of a choice from the list reads the chosen entry.
  Control& choice = form.Find("Choice");
  std::wstring seen_text;
  // The change handler is bound in code and reads the box's text at the moment it runs.
  choice.Bind(Event::Change, [&](EventArgs&) { seen_text = choice.Text(); });
  // CB_SETCURSEL selects an entry without notifying anyone, so the test sends CBN_SELCHANGE to the
  // parent itself, as the box does when the user picks an entry.
  SendMessageW(choice.Handle(), CB_SETCURSEL, 1, 0);
  SendMessageW(GetParent(choice.Handle()), WM_COMMAND, MAKEWPARAM(0, CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(choice.Handle()));
  EXPECT_EQ(seen_text, L"银行帐号");
}

}  // namespace
