// The main window's design as a table, and the checks of the real window
// against it at any DPI, shared by the layout tests at 96 DPI and the tests
// at other DPIs.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>

#include "app/main_window.h"
#include "winui/dpi.h"
#include "winui/error.h"

namespace layout_table {

// One row per control of the design: its form name, the window class it must be created with, and
// its rectangle in 96-DPI pixels in its parent's client area. ExpectLayoutAt scales these numbers
// for any DPI, while the 96-DPI layout test compares them unscaled.
struct Expected {
  const char* name;
  const wchar_t* window_class;
  const char* parent;  // "" = the form
  // Left and top place the outer window in the parent's client area; width and height are the
  // outer size. For a label only left and top are checked, since it sizes itself to its caption.
  int left, top, width, height;
  const wchar_t* text;  // window text; nullptr: not checked here
  // Compared with the control's own WS_VISIBLE bit, not IsWindowVisible, so a control on the
  // hidden TabSheet2 still counts as visible when its own bit is set.
  bool visible;
};

// Window class shared by panels, group boxes and tab sheets; the layout test compares class names
// case-insensitively.
inline constexpr const wchar_t* kContainer = L"NotabixContainer";

// The number of rows must equal the number of controls the form creates, so a new control needs a
// row here. The bottom edges chain: PageControl1 ends at 486 where Panel1 starts, 486 + 35 = 521
// where StatusBar1 starts, and 521 + 23 = 544, the client height. Button_HIde at 640 lies right of
// the 387-pixel client width.
inline const Expected kControls[] = {
    {"PageControl1", L"SysTabControl32", "", 0, 0, 387, 486, nullptr, true},
    {"Panel1", kContainer, "", 0, 486, 387, 35, L"", true},
    {"StatusBar1", L"msctls_statusbar32", "", 0, 521, 387, 23, nullptr, true},
    {"Button_HIde", L"Button", "", 640, 534, 75, 25, L"最小化", true},
    {"TabSheet1", kContainer, "PageControl1", 4, 24, 379, 458, nullptr, true},
    {"GroupBox4", kContainer, "TabSheet1", 0, 0, 379, 458, L"", true},
    {"Panel3", kContainer, "GroupBox4", 2, 15, 375, 42, L"", true},
    {"ComboBoxSeachClass", L"ComboBox", "Panel3", 8, 8, 65, 21, L"标题", true},
    {"searchkeyword", L"Edit", "Panel3", 80, 10, 169, 21, L"请输入搜索关键词", true},
    {"Button_Search", L"Button", "Panel3", 256, 8, 53, 23, L"搜索", true},
    {"Button_Refresh", L"Button", "Panel3", 313, 8, 53, 23, L"刷新", true},
    {"Panel2", kContainer, "GroupBox4", 2, 57, 375, 30, L"", true},
    {"Label16", L"Static", "Panel2", 8, 9, 65, 13, L"按分类查看", true},
    {"ComboBoxClass", L"ComboBox", "Panel2", 80, 5, 138, 21, L"", true},
    {"Panel4", kContainer, "GroupBox4", 2, 87, 375, 228, L"Panel4", true},
    {"DBGrid1", L"SysListView32", "Panel4", 1, 1, 373, 226, nullptr, true},
    {"Panel5", kContainer, "GroupBox4", 2, 315, 375, 141, L"", true},
    {"Label6", L"Static", "Panel5", 4, 8, 26, 13, L"分类", true},
    {"Label1", L"Static", "Panel5", 4, 32, 26, 13, L"标题", true},
    {"Label5", L"Static", "Panel5", 4, 52, 26, 13, L"备注", true},
    {"Edit_FenLei", L"ComboBox", "Panel5", 34, 4, 143, 21, L"", true},
    {"Button_Edit_FenLei_add", L"Button", "Panel5", 180, 3, 24, 20, L"+", true},
    {"Button_Edit_FenLei_Del", L"Button", "Panel5", 204, 3, 24, 20, L"-", true},
    {"Edit_XingMing", L"Edit", "Panel5", 34, 28, 287, 23, L"", true},
    {"Memo_BeiZhu", L"Edit", "Panel5", 34, 53, 287, 84, L"", true},
    {"Button1", L"Button", "Panel5", 324, 52, 43, 21, L"添加", true},
    {"Button2", L"Button", "Panel5", 324, 76, 43, 21, L"修改", true},
    {"Button3", L"Button", "Panel5", 324, 100, 43, 21, L"删除", true},
    {"Button_ClearAllEdit", L"Button", "Panel5", 268, 103, 31, 21, L"清空表单", false},
    {"Edit_BianHao", L"Edit", "Panel5", 189, 108, 65, 21, L"", false},
    {"EditVer", L"Edit", "Panel5", 61, 109, 121, 21, L"1.0.2010.0526", false},
    {"TabSheet2", kContainer, "PageControl1", 4, 24, 379, 458, nullptr, false},
    {"GroupBox6", kContainer, "TabSheet2", 0, 0, 379, 56, L"常用操作", true},
    {"Label21", L"Static", "GroupBox6", 112, 24, 65, 13, L"压缩数据库", true},
    {"Button11", L"Button", "GroupBox6", 8, 19, 88, 25, L"压缩修复", true},
    {"GroupBox5", kContainer, "TabSheet2", 0, 56, 379, 60, L"特殊操作", true},
    {"Label18", L"Static", "GroupBox5", 112, 27, 235, 13, L"该操作将清空数据库中所有数据,请慎用.", true},
    {"Button9", L"Button", "GroupBox5", 8, 21, 89, 25, L"清空数据", true},
    {"Label2", L"Static", "Panel1", 32, 10, 137, 13, L"Zembrook网 生活少不了", true},
    {"ButtonWEB", L"Button", "Panel1", 221, 3, 75, 26, L"检测更新", true},
    {"Button4", L"Button", "Panel1", 305, 3, 75, 26, L"最小化", true},
};

// Reads at most 255 characters plus the terminator, so a longer caption comes back cut; if the
// call fails, the zero-filled buffer gives an empty string.
inline std::wstring WindowText(HWND hwnd) {
  wchar_t text[256] = {};
  GetWindowTextW(hwnd, text, 256);
  return text;
}

// The size of `text` drawn in the font of `window`.
inline SIZE TextExtent(HWND window, const std::wstring& text) {
  HDC dc = GetDC(window);
  // The control's own font must be selected, because the DC's default font measures other widths;
  // the previous object is put back before the DC is released.
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)));
  SIZE size{};
  // For a window DC the logical units are pixels, so the result compares directly with client
  // rectangles.
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  return size;
}

// Whatever face the system substitutes for the window font, and whatever
// the DPI, no text is cut.
inline void ExpectEveryCaptionFits() {
  auto H = [](const char* name) { return Form1->Find(name).Handle(); };
  const int dpi = Form1->Dpi();
  // Converts a design length at 96 DPI to the form's current DPI.
  auto scale = [dpi](int pixels) { return winui::dpi::Scale(pixels, dpi); };
  // The width of one sunken edge at this DPI; buttons and edits need room for one on each side,
  // hence the doubling below.
  const int edge = winui::dpi::Metric(SM_CXEDGE, dpi);
  for (const auto& control : Form1->Controls()) {
    SCOPED_TRACE(control->Name());
    HWND h = control->Handle();
    // Only the control's own style bit is tested, so controls on the sheet not shown are still
    // measured, while the three hidden controls of Panel5 are skipped.
    if (!(GetWindowLongW(h, GWL_STYLE) & WS_VISIBLE)) continue;  // never seen
    RECT client;
    GetClientRect(h, &client);
    const std::wstring text = WindowText(h);
    const SIZE extent = TextExtent(h, text);
    switch (control->GetKind()) {
      // A label holds its whole text in both directions, as it sizes itself to its caption.
      case winui::Kind::Label:
        EXPECT_GE(client.right, extent.cx);
        EXPECT_GE(client.bottom, extent.cy);
        break;
      case winui::Kind::Button:
        EXPECT_LE(extent.cx + 2 * edge, client.right);
        EXPECT_LE(extent.cy, client.bottom);
        break;
      case winui::Kind::GroupBox:  // the caption starts 8 pixels in, with 2 pixels of gap either side
        // At the design DPI a caption 60 pixels wide needs a client width of 10 + 60 + 2 = 72.
        EXPECT_LE(scale(8 + 2) + extent.cx + scale(2), client.right);
        break;
      case winui::Kind::Edit:
        // Only the width is checked for an edit, with an edge's room on each side.
        EXPECT_LE(extent.cx + 2 * edge, client.right);
        break;
      case winui::Kind::ComboBox:
      case winui::Kind::ComboBoxList: {
        // Every item of the list must fit, not only the one shown, beside a drop-down arrow taken
        // as wide as a vertical scroll bar at this DPI, plus both edges.
        const int count = static_cast<int>(SendMessageW(h, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
          wchar_t item[64] = {};
          SendMessageW(h, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item));
          EXPECT_LE(TextExtent(h, item).cx + winui::dpi::Metric(SM_CXVSCROLL, dpi) + 2 * edge, client.right)
              << winui::ToUtf8(item);
        }
        break;
      }
      // Other kinds are not measured in this loop; the tab strip and the status bar are checked
      // below through their own messages.
      default: break;
    }
  }
  HWND tabs = H("PageControl1");
  // The page control has exactly two tabs; each tab's rectangle must hold its caption drawn in the
  // tab control's font.
  for (int i = 0; i < 2; ++i) {
    wchar_t text[64] = {};
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = text;
    item.cchTextMax = 64;
    SendMessageW(tabs, TCM_GETITEMW, i, reinterpret_cast<LPARAM>(&item));
    RECT r;
    SendMessageW(tabs, TCM_GETITEMRECT, i, reinterpret_cast<LPARAM>(&r));
    EXPECT_GE(r.right - r.left, TextExtent(tabs, text).cx) << winui::ToUtf8(text);
  }
  HWND status = H("StatusBar1");
  wchar_t text[128] = {};
  // Only the second panel is measured; the first is empty at start.
  SendMessageW(status, SB_GETTEXTW, 1, reinterpret_cast<LPARAM>(text));
  RECT panel;
  SendMessageW(status, SB_GETRECT, 1, reinterpret_cast<LPARAM>(&panel));
  EXPECT_GE(panel.right - panel.left, TextExtent(status, text).cx);
}

// The size of an icon, in pixels (its width; program icons are square).
inline int IconWidth(HICON icon) {
  ICONINFO info{};
  // A null icon, or one whose information cannot be read, gives 0.
  if (!icon || !GetIconInfo(icon, &info)) return 0;
  BITMAP bitmap{};
  // A monochrome icon has no colour bitmap; its mask then stacks two halves, doubling the height
  // but not the width, which is why only the width is returned.
  GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof(bitmap), &bitmap);
  // GetIconInfo hands the caller both bitmaps, which must be deleted here or they leak.
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  return bitmap.bmWidth;
}

// The window as the table describes it, at `dpi`: the client area, every
// control's rectangle in its parent (each edge of the table's scaled: the
// position exactly, the size within a pixel of the scaled size; a label
// only by its position, as it sizes itself to its caption), every font, the
// status panels, the grid's indicator column and the window's icons.
inline void ExpectLayoutAt(int dpi) {
  SCOPED_TRACE("at " + std::to_string(dpi) + " DPI");
  auto scale = [dpi](int pixels) { return winui::dpi::Scale(pixels, dpi); };
  HWND form = Form1->Handle();
  // The form must report the DPI it is laid out for before any size is compared.
  EXPECT_EQ(Form1->Dpi(), dpi);
  RECT client;
  GetClientRect(form, &client);
  EXPECT_EQ(client.right, scale(387));
  EXPECT_EQ(client.bottom, scale(544));
  for (const Expected& e : kControls) {
    SCOPED_TRACE(e.name);
    winui::Control& control = Form1->Find(e.name);
    HWND parent = *e.parent ? Form1->Find(e.parent).Handle() : form;
    RECT r;
    GetWindowRect(control.Handle(), &r);
    // Two points turn the screen rectangle into the parent's client coordinates.
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.left, scale(e.left));
    EXPECT_EQ(r.top, scale(e.top));
    if (control.GetKind() != winui::Kind::Label) {
      // Both far edges are compared as scaled design edges, so the size is the difference of two
      // separately rounded values; that is why the size need only come within one pixel of the
      // scaled width.
      EXPECT_EQ(r.right, scale(e.left + e.width));
      EXPECT_EQ(r.bottom, scale(e.top + e.height));
      EXPECT_NEAR(r.right - r.left, scale(e.width), 1);
      EXPECT_NEAR(r.bottom - r.top, scale(e.height), 1);
    }
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control.Handle(), WM_GETFONT, 0, 0)), sizeof(font), &font);
    // A negative lfHeight is the character height; the design's 13 pixels are scaled with the
    // rest.
    EXPECT_EQ(font.lfHeight, scale(-13));
    EXPECT_STREQ(font.lfFaceName, L"宋体");
  }
  int edges[2] = {};
  // SB_GETPARTS returns the number of parts, which must be two; edges[0] is the right edge of the
  // first part.
  ASSERT_EQ(SendMessageW(Form1->Find("StatusBar1").Handle(), SB_GETPARTS, 2, reinterpret_cast<LPARAM>(edges)), 2);
  EXPECT_EQ(edges[0], scale(230));
  // Column 0 of the list view is the narrow indicator column of 11 design pixels.
  EXPECT_EQ(SendMessageW(Form1->Find("DBGrid1").Handle(), LVM_GETCOLUMNWIDTH, 0, 0), scale(11))
      << "the row-indicator column";
  EXPECT_EQ(IconWidth(reinterpret_cast<HICON>(SendMessageW(form, WM_GETICON, ICON_BIG, 0))), scale(48));
  // The small icon follows the system's small-icon metric at this DPI, not a scaled design size.
  EXPECT_EQ(IconWidth(reinterpret_cast<HICON>(SendMessageW(form, WM_GETICON, ICON_SMALL, 0))),
            winui::dpi::Metric(SM_CXSMICON, dpi));
}

}  // namespace layout_table
