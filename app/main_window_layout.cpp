// The main window as data. Positions are left, top within the parent, in
// 96-DPI pixels; sizes are width x height. Aligned controls carry the bounds
// their alignment gives them (the form checks this when it is built).
#include "app/main_window_layout.h"

#include <windows.h>

#include "app/texts.h"
#include "settings/settings.h"
#include "winui/error.h"

namespace app {

namespace {

using winui::Align;
using winui::Border;
using winui::Colour;
using winui::Kind;

// Copies texts::kDefaultCategories into Edit_FenLei's starting items; when "class.dat" is missing,
// LoadCategoryList writes the file from exactly these items.
std::vector<std::wstring> DefaultCategories() {
  return {std::begin(texts::kDefaultCategories), std::end(texts::kDefaultCategories)};
}

// Builds the whole window as plain data. Every handler name given here (on_create, on_click, menu
// items, timers, tray icon) is a string that the form resolves through TForm1's handler table
// once, when the window is built, so each must be one of TForm1::ProvidedHandlerNames.
MainWindowLayout Make() {
  MainWindowLayout layout;
  winui::FormDescription& f = layout.form;
  f.name = "Form1";
  f.caption = texts::kApplicationTitle;
  // The client height splits into the three bottom-up bands: PageControl1 takes 0 to 486, Panel1
  // 486 + 35 = 521, and StatusBar1 521 + 23 = 544.
  f.client_width = 387;
  f.client_height = 544;
  f.min_width = 270;
  // A negative height is a character height in pixels, by the Windows font convention; the GB2312
  // character set matches the window's Chinese texts.
  f.font = {L"宋体", -13, GB2312_CHARSET};
  f.icon_resource = kProgramIconResource;
  // FormCreate runs the numbered start-up steps, so it runs only once the controls, menu, timers
  // and tray icon below exist.
  f.on_create = "FormCreate";
  f.on_close = "FormClose";

  // Aligned bounds must agree with their parents. GroupBox4 is 379 wide with 2 pixels of border on
  // each side, leaving 375. Panel3 ends at 15 + 42 = 57 and Panel2 at 57 + 30 = 87. Panel5 starts
  // at 315, and 315 + 141 = 456 leaves 2 below 458. That leaves 87 to 315 = 228 for Panel4, inside
  // which DBGrid1 keeps 1 pixel a side (373 x 226). Status panel 0 gets each view's count. Panel 1
  // starts with the support text, and a grid click overwrites it with the loaded row.
  // ChosenSearchColumn compares ComboBoxSeachClass's text with its two items and throws on any
  // other. Hidden Edit_BianHao holds the loaded note's number, and hidden EditVer holds the
  // version text the web links send.
  f.controls = {
      // Frame of the client area.
      {.name = "PageControl1", .kind = Kind::PageControl, .bounds = {0, 0, 387, 486}, .align = Align::Client,
       .tab_order = 0, .active_page = "TabSheet1"},
      {.name = "Panel1", .kind = Kind::Panel, .bounds = {0, 486, 387, 35}, .align = Align::Bottom,
       .tab_order = 3},
      {.name = "StatusBar1", .kind = Kind::StatusBar, .bounds = {0, 521, 387, 23}, .align = Align::Bottom,
       .panels = {{230, L""}, {150, texts::kSupportGroup + winui::Widen(settings::kSupportGroupNumber)}}},
      // Outside the client area, so never seen.
      {.name = "Button_HIde", .kind = Kind::Button, .bounds = {640, 534, 75, 25}, .text = texts::kMinimise,
       .tab_order = 2, .on_click = "Button_HIdeClick"},

      // Note management.
      {.name = "TabSheet1", .kind = Kind::TabSheet, .parent = "PageControl1", .bounds = {4, 24, 379, 458},
       .text = texts::kTabNotes, .align = Align::Client},
      {.name = "GroupBox4", .kind = Kind::GroupBox, .parent = "TabSheet1", .bounds = {0, 0, 379, 458},
       .align = Align::Client, .tab_order = 0},
      {.name = "Panel3", .kind = Kind::Panel, .parent = "GroupBox4", .bounds = {2, 15, 375, 42},
       .align = Align::Top, .tab_order = 1},
      {.name = "ComboBoxSeachClass", .kind = Kind::ComboBoxList, .parent = "Panel3", .bounds = {8, 8, 65, 21},
       .tab_order = 0, .items = {texts::kSearchByTitle, texts::kSearchByRemark}, .item_index = 0},
      {.name = "searchkeyword", .kind = Kind::Edit, .parent = "Panel3", .bounds = {80, 10, 169, 21},
       .text = texts::kSearchPrompt, .tab_order = 1, .on_click = "searchkeywordClick",
       .on_dbl_click = "searchkeywordDblClick"},
      {.name = "Button_Search", .kind = Kind::Button, .parent = "Panel3", .bounds = {256, 8, 53, 23},
       .text = texts::kSearch, .tab_order = 2, .on_click = "Button_SearchClick"},
      {.name = "Button_Refresh", .kind = Kind::Button, .parent = "Panel3", .bounds = {313, 8, 53, 23},
       .text = texts::kRefresh, .tab_order = 3, .on_click = "Button_RefreshClick"},
      {.name = "Panel2", .kind = Kind::Panel, .parent = "GroupBox4", .bounds = {2, 57, 375, 30},
       .align = Align::Top, .tab_order = 0},
      {.name = "Label16", .kind = Kind::Label, .parent = "Panel2", .bounds = {8, 9, 65, 13},
       .text = texts::kViewByCategory},
      {.name = "ComboBoxClass", .kind = Kind::ComboBox, .parent = "Panel2", .bounds = {80, 5, 138, 21},
       .tab_order = 0, .on_change = "ComboBoxClassChange"},
      {.name = "Panel4", .kind = Kind::Panel, .parent = "GroupBox4", .bounds = {2, 87, 375, 228},
       .text = texts::kGridPanel, .align = Align::Client, .tab_order = 2},
      {.name = "DBGrid1", .kind = Kind::DataGrid, .parent = "Panel4", .bounds = {1, 1, 373, 226},
       .align = Align::Client, .tab_order = 0, .read_only = true, .on_cell_click = "DBGrid1CellClick"},
      {.name = "Panel5", .kind = Kind::Panel, .parent = "GroupBox4", .bounds = {2, 315, 375, 141},
       .align = Align::Bottom, .tab_order = 3},
      {.name = "Label6", .kind = Kind::Label, .parent = "Panel5", .bounds = {4, 8, 26, 13},
       .text = texts::kCategoryLabel, .colour = Colour::Blue},
      {.name = "Label1", .kind = Kind::Label, .parent = "Panel5", .bounds = {4, 32, 26, 13},
       .text = texts::kTitleLabel, .colour = Colour::Blue},
      {.name = "Label5", .kind = Kind::Label, .parent = "Panel5", .bounds = {4, 52, 26, 13},
       .text = texts::kRemarkLabel, .colour = Colour::Blue},
      {.name = "Edit_FenLei", .kind = Kind::ComboBox, .parent = "Panel5", .bounds = {34, 4, 143, 21},
       .tab_order = 0, .items = DefaultCategories()},
      {.name = "Button_Edit_FenLei_add", .kind = Kind::Button, .parent = "Panel5", .bounds = {180, 3, 24, 20},
       .text = texts::kAddCategory, .tab_order = 1, .on_click = "Button_Edit_FenLei_addClick"},
      {.name = "Button_Edit_FenLei_Del", .kind = Kind::Button, .parent = "Panel5", .bounds = {204, 3, 24, 20},
       .text = texts::kDeleteCategory, .tab_order = 2, .on_click = "Button_Edit_FenLei_DelClick"},
      {.name = "Edit_XingMing", .kind = Kind::Edit, .parent = "Panel5", .bounds = {34, 28, 287, 23},
       .tab_order = 3, .border = Border::Flat},
      {.name = "Memo_BeiZhu", .kind = Kind::Memo, .parent = "Panel5", .bounds = {34, 53, 287, 84},
       .tab_order = 4, .vertical_scroll_bar = true, .border = Border::Flat},
      {.name = "Button1", .kind = Kind::Button, .parent = "Panel5", .bounds = {324, 52, 43, 21},
       .text = texts::kAdd, .tab_order = 5, .on_click = "Button1Click"},
      {.name = "Button2", .kind = Kind::Button, .parent = "Panel5", .bounds = {324, 76, 43, 21},
       .text = texts::kModify, .tab_order = 6, .on_click = "Button2Click"},
      {.name = "Button3", .kind = Kind::Button, .parent = "Panel5", .bounds = {324, 100, 43, 21},
       .text = texts::kDelete, .tab_order = 7, .on_click = "Button3Click"},
      // State and actions for the code, never shown.
      {.name = "Button_ClearAllEdit", .kind = Kind::Button, .parent = "Panel5", .bounds = {268, 103, 31, 21},
       .text = texts::kClearForm, .tab_order = 8, .visible = false, .on_click = "Button_ClearAllEditClick"},
      {.name = "Edit_BianHao", .kind = Kind::Edit, .parent = "Panel5", .bounds = {189, 108, 65, 21},
       .tab_order = 9, .visible = false, .read_only = true, .border = Border::Flat},
      {.name = "EditVer", .kind = Kind::Edit, .parent = "Panel5", .bounds = {61, 109, 121, 21},
       .text = texts::kVersion, .tab_order = 10, .visible = false, .read_only = true, .border = Border::Flat},

      // Program settings.
      {.name = "TabSheet2", .kind = Kind::TabSheet, .parent = "PageControl1", .bounds = {4, 24, 379, 458},
       .text = texts::kTabSettings, .align = Align::Client},
      {.name = "GroupBox6", .kind = Kind::GroupBox, .parent = "TabSheet2", .bounds = {0, 0, 379, 56},
       .text = texts::kCommonOperations, .align = Align::Top, .tab_order = 1},
      {.name = "Label21", .kind = Kind::Label, .parent = "GroupBox6", .bounds = {112, 24, 65, 13},
       .text = texts::kCompactLabel},
      {.name = "Button11", .kind = Kind::Button, .parent = "GroupBox6", .bounds = {8, 19, 88, 25},
       .text = texts::kCompact, .tab_order = 0, .on_click = "Button11Click"},
      {.name = "GroupBox5", .kind = Kind::GroupBox, .parent = "TabSheet2", .bounds = {0, 56, 379, 60},
       .text = texts::kSpecialOperations, .align = Align::Top, .tab_order = 0},
      {.name = "Label18", .kind = Kind::Label, .parent = "GroupBox5", .bounds = {112, 27, 235, 13},
       .text = texts::kClearAllWarningLabel, .colour = Colour::Red},
      {.name = "Button9", .kind = Kind::Button, .parent = "GroupBox5", .bounds = {8, 21, 89, 25},
       .text = texts::kClearAll, .tab_order = 0, .on_click = "Button9Click"},

      // Bottom panel.
      {.name = "Label2", .kind = Kind::Label, .parent = "Panel1", .bounds = {32, 10, 137, 13},
       .text = texts::kSiteLink, .colour = Colour::Green, .help_cursor = true, .on_click = "Label2Click"},
      {.name = "ButtonWEB", .kind = Kind::Button, .parent = "Panel1", .bounds = {221, 3, 75, 26},
       .text = texts::kCheckForUpdates, .tab_order = 0, .on_click = "ButtonWEBClick"},
      {.name = "Button4", .kind = Kind::Button, .parent = "Panel1", .bounds = {305, 3, 75, 26},
       .text = texts::kMinimise, .tab_order = 1, .on_click = "Button4Click"},
  };

  // Each item is a name, a caption and a handler name. The separators N1 and N2 have an empty
  // handler name, so nothing is bound to them. The tray icon shows this menu by naming it.
  f.menus = {{"PopupMenu1",
              {{"Aboutme", texts::kMoreFreeSoftware, "AboutmeClick"},
               {"N2", texts::kMenuSeparator, ""},
               {"ShowME", texts::kShowWindow, "ShowMEClick"},
               {"HideME", texts::kHideWindow, "HideMEClick"},
               {"N1", texts::kMenuSeparator, ""},
               {"CloseMe", texts::kExitProgram, "CloseMeClick"}}}};

  // Each timer is a name, an enabled flag, an interval in milliseconds and a handler name. Both
  // start disabled. A grid cell click enables Timer_HideHit, so its handler first runs about 5000
  // ms after that click. The click also shows a balloon with a 10-second timeout.
  f.timers = {{"Timer_CloseMe", false, 1000, "Timer_CloseMeTimer"},
              {"Timer_HideHit", false, 5000, "Timer_HideHitTimer"}};

  // The tray icon is a component of its own rather than a control of the form. It shares the
  // program icon and title with the window and is visible from the start.
  layout.tray_icon = {.name = "CoolTrayIcon1",
                      .hint = texts::kApplicationTitle,
                      .icon_resource = kProgramIconResource,
                      .icon_visible = true,
                      .popup_menu = "PopupMenu1",
                      .on_click = "CoolTrayIcon1Click"};
  // The layout is returned by value only into the static below, so Make runs at most once per
  // successful build.
  return layout;
}

}  // namespace

// A function-local static is initialised on the first call; C++ makes that initialisation
// thread-safe. If Make throws, the static stays unbuilt and the next call tries again. Every later
// call returns the same object.
const MainWindowLayout& GetMainWindowLayout() {
  static const MainWindowLayout layout = Make();
  return layout;
}

}  // namespace app
