// The main window at the DPI of the system it runs on, over a database of
// notes, and moved to a monitor of another DPI. CTest runs it at the Wine
// prefix's 96 DPI and, through at_dpi.sh, at 120, 144 and 192 DPI; the DPI it
// must find is in NOTABIX_TEST_DPI.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "layout_table.h"
#include "notes_support.h"

namespace {

using layout_table::ExpectEveryCaptionFits;
using layout_table::ExpectLayoutAt;
using layout_table::IconWidth;
using test_support::Pump;

// at_dpi.sh set the prefix's DPI for this program to read when it started;
// once read, the setting goes back as it was (NOTABIX_TEST_DPI_BEFORE: the
// value, or empty for none), so that programs starting meanwhile run at 96.
class DpiSettingRestorer : public ::testing::Environment {
 public:
  void SetUp() override {
    winui::dpi::System();  // read now, for the whole process
    const char* before = std::getenv("NOTABIX_TEST_DPI_BEFORE");
    if (!before) return;
    HKEY desktop = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, KEY_SET_VALUE, &desktop), ERROR_SUCCESS);
    if (*before) {
      const DWORD value = static_cast<DWORD>(std::strtoul(before, nullptr, 0));
      RegSetValueExW(desktop, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    } else {
      RegDeleteValueW(desktop, L"LogPixels");
    }
    RegCloseKey(desktop);
  }
};

const auto* const restorer = ::testing::AddGlobalTestEnvironment(new DpiSettingRestorer);
const auto* const environment = ::testing::AddGlobalTestEnvironment(new test_support::WindowEnvironment);

// The DPI the system was set to for this run.
int SystemDpi() {
  const char* dpi = std::getenv("NOTABIX_TEST_DPI");
  return dpi ? std::atoi(dpi) : winui::dpi::kDesign;
}

// Widths of 编号, 分类 and 标题 at 96 DPI; 备注 is hidden.
constexpr int kColumnWidths[] = {40, 70, 220};
constexpr int kNotes = 60;  // more than the grid shows at once

class MainWindowAtDpi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    notes_test::Notes notes;
    for (int i = 0; i < kNotes; ++i) notes.push_back({u"网站帐号", u"标题 " + std::u16string(1, u'A' + i % 26), u"备注"});
    DeleteFileW(app::DatabaseFilePath().c_str());
    notes_test::MakeDatabase(notes);
    winui::dialogs::Script script;
    app::CreateForm1();
    Form1->ShowFirstTime(SW_SHOWNORMAL);
    Pump(300);
  }
  static void TearDownTestSuite() {
    test_support::DestroyForm1();
    DeleteFileW(app::DatabaseFilePath().c_str());
  }

  static winui::Control& Grid() { return Form1->Find("DBGrid1"); }

  // Sends the window the message Windows sends when it moves to a monitor
  // of `dpi`, with a suggested rectangle `offset` pixels right and down.
  static RECT MoveToMonitorOf(int dpi, int offset) {
    RECT suggested;
    GetWindowRect(Form1->Handle(), &suggested);
    OffsetRect(&suggested, offset, offset);
    SendMessageW(Form1->Handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    Pump(100);
    return suggested;
  }

  static void ExpectColumnsAt(int dpi) {
    for (int column = 0; column < 3; ++column)
      EXPECT_EQ(winui::grid::ColumnWidth(Grid(), column), winui::dpi::Scale(kColumnWidths[column], dpi)) << column;
    EXPECT_FALSE(winui::grid::ColumnVisible(Grid(), 3)) << "the remark column stays hidden";
  }
};

TEST_F(MainWindowAtDpi, TheProgramIsPerMonitorAwareWithCommonControls6) {
  EXPECT_EQ(winui::dpi::System(), SystemDpi()) << "the Wine prefix's LogPixels did not take";
  EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()), DPI_AWARENESS_PER_MONITOR_AWARE);
  EXPECT_EQ(static_cast<int>(GetDpiForWindow(Form1->Handle())), SystemDpi());

  // Buttons of Common Controls 6 (and of no earlier version) tell their ideal
  // size. (Wine's comctl32 reports version 5.81 from DllGetVersion whichever
  // it acts as, so the version number would prove nothing here.)
  SIZE ideal{};
  EXPECT_TRUE(SendMessageW(Form1->Find("Button1").Handle(), BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&ideal)))
      << "the manifest asks for Common Controls 6";
  EXPECT_GT(ideal.cx, 0);
}

TEST_F(MainWindowAtDpi, EveryControlFontAndIconIsTheDesignScaled) { ExpectLayoutAt(SystemDpi()); }

TEST_F(MainWindowAtDpi, EveryCaptionFitsItsControl) { ExpectEveryCaptionFits(); }

TEST_F(MainWindowAtDpi, TheGridShowsItsColumnsScaledAndKeepsItsScrollBarAsDoesTheMemo) {
  ASSERT_EQ(winui::grid::RowCount(Grid()), kNotes);
  ExpectColumnsAt(SystemDpi());

  // Every row is at least as high as the font; the window shows about as
  // many rows as at 96 DPI (its height and the rows' grew alike).
  RECT row{};
  row.left = LVIR_BOUNDS;
  ASSERT_TRUE(SendMessageW(Grid().Handle(), LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row)));
  EXPECT_GE(row.bottom - row.top, winui::dpi::Scale(13, SystemDpi()));

  // The scroll bars take no larger a share of the grid and the memo than at
  // 96 DPI: the controls grew with the system's scroll bar width.
  Form1->Find("Memo_BeiZhu").SetText(std::wstring(40, L'\n'));
  const int bar_at_96 = winui::dpi::Metric(SM_CXVSCROLL, winui::dpi::kDesign);
  struct Case {
    const char* control;
    int width_at_96;
  } cases[] = {{"DBGrid1", 373}, {"Memo_BeiZhu", 287}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    HWND h = Form1->Find(c.control).Handle();
    SCROLLBARINFO bar{};
    bar.cbSize = sizeof(bar);
    ASSERT_TRUE(GetScrollBarInfo(h, OBJID_VSCROLL, &bar));
    EXPECT_FALSE(bar.rgstate[0] & STATE_SYSTEM_INVISIBLE) << "the vertical scroll bar is shown";
    const int bar_width = bar.rcScrollBar.right - bar.rcScrollBar.left;
    RECT r;
    GetWindowRect(h, &r);
    EXPECT_LE(bar_width * c.width_at_96, (bar_at_96 + 1) * (r.right - r.left));
  }
  Form1->Find("Memo_BeiZhu").SetText(L"");
}

TEST_F(MainWindowAtDpi, TheTrayIconIsTheSystemsSmallIconSize) {
  const tray::TrayIcon& tray = *Form1->CoolTrayIcon1;
  EXPECT_TRUE(tray.Present());
  EXPECT_EQ(tray.IconSize(), GetSystemMetricsForDpi(SM_CXSMICON, SystemDpi()));
  EXPECT_EQ(IconWidth(tray.Icon()), tray.IconSize());
}

TEST_F(MainWindowAtDpi, MovingToAMonitorOfAnotherDpiScalesEverythingAndMovingBackRestoresEveryPixel) {
  const int home = SystemDpi();
  RECT frame_before;
  GetWindowRect(Form1->Handle(), &frame_before);
  for (int other : {96, 120, 144, 192}) {
    if (other == home) continue;
    SCOPED_TRACE("moved to " + std::to_string(other) + " DPI");
    const RECT suggested = MoveToMonitorOf(other, 10);
    RECT frame;
    GetWindowRect(Form1->Handle(), &frame);
    EXPECT_EQ(frame.left, suggested.left);
    EXPECT_EQ(frame.top, suggested.top);
    ExpectLayoutAt(other);
    ExpectEveryCaptionFits();
    ExpectColumnsAt(other);
    EXPECT_EQ(Form1->CoolTrayIcon1->IconSize(), GetSystemMetricsForDpi(SM_CXSMICON, other));
    EXPECT_EQ(IconWidth(Form1->CoolTrayIcon1->Icon()), Form1->CoolTrayIcon1->IconSize());

    MoveToMonitorOf(home, -10);
    ExpectLayoutAt(home);
    ExpectColumnsAt(home);
    RECT frame_after;
    GetWindowRect(Form1->Handle(), &frame_after);
    EXPECT_TRUE(EqualRect(&frame_after, &frame_before)) << "the window is back where and as large as it was";
  }

  // A column the user dragged wider keeps its width in proportion.
  const int other = home == 144 ? 96 : 144;
  HWND list = Grid().Handle();
  auto category_width = [list] { return static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, 2, 0)); };
  SendMessageW(list, LVM_SETCOLUMNWIDTH, 2, winui::dpi::Scale(90, home));
  MoveToMonitorOf(other, 0);
  EXPECT_NEAR(category_width(), winui::dpi::Scale(90, other), 1);
  MoveToMonitorOf(home, 0);
  EXPECT_NEAR(category_width(), winui::dpi::Scale(90, home), 1);
  SendMessageW(list, LVM_SETCOLUMNWIDTH, 2, winui::dpi::Scale(70, home));
}

// Saves what the window looks like at this DPI, for a person to look at.
TEST_F(MainWindowAtDpi, SavesAScreenshot) {
  // From the screen's top left: at a high DPI the window is more than the
  // test's screen.
  SetWindowPos(Form1->Handle(), nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  SetForegroundWindow(Form1->Handle());
  Pump(100);
  const std::string path = std::string(NOTABIX_BUILD_DIR "/screenshot-main-") + std::to_string(SystemDpi()) + ".bmp";
  EXPECT_TRUE(test_support::SaveWindowPicture(Form1->Handle(), path.c_str()));
}

}  // namespace
