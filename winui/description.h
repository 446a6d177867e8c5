// The description of a whole window as plain data.
//
// One table lists every control of a window: its name, kind, parent, position
// and size in 96-DPI pixels, texts, look, tab order, visibility, items,
// alignment and the names of the handlers bound to its events. The window's
// menus, timers and font are described beside it. Form::Build (form.h) turns
// such a description into real Win32 windows, scaled to the DPI the window
// is shown at; nothing about a window's layout lives in code.
//
// Invariants a description must keep (Form::Build checks them and refuses the
// description with a clear error otherwise):
//  - names are unique across controls, menus, menu items and timers;
//  - a control's parent is the form (empty name) or a control listed before it;
//  - every handler name resolves through the form's handler table.
#pragma once

#include <string>
#include <vector>

namespace winui {

enum class Kind {
  PageControl,   // a tab control; its children are TabSheets
  TabSheet,      // one page of a PageControl, caption = the tab's text
  Panel,         // raised bevel, caption centred unless empty
  GroupBox,      // etched frame with the caption at its top left
  Label,         // static text
  Button,        // push button
  Edit,          // single-line edit field
  ComboBox,      // combo box that allows typing
  ComboBoxList,  // drop-down list, no typing
  Memo,          // multi-line edit field
  StatusBar,     // status bar with fixed-width panels
  DataGrid,      // read-only report list with a row-indicator column
};

// How a control is placed within its parent's client area, applied in the
// order top, bottom, then client (the rest). Alignment sets the control's
// geometry; the stored bounds of an aligned control are what alignment gives.
enum class Align { None, Top, Bottom, Client };

enum class Colour { WindowText, Blue, Red, Green };

// Frame of an edit field: the sunken 3-D edge, or a flat one-pixel line.
enum class Border { Sunken, Flat };

struct Bounds {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const Bounds&, const Bounds&) = default;
};

struct StatusPanel {
  int width = 0;
  std::wstring text;
};

struct ControlDesc {
  std::string name;
  Kind kind = Kind::Panel;
  std::string parent;  // empty: the form itself
  Bounds bounds;
  std::wstring text;   // caption of buttons, labels, panels, sheets; text of edits
  Align align = Align::None;
  int tab_order = -1;  // -1: the control takes no focus (labels, panels without focusable use)
  bool visible = true;
  bool read_only = false;
  bool vertical_scroll_bar = false;
  Border border = Border::Sunken;
  Colour colour = Colour::WindowText;
  bool help_cursor = false;
  std::vector<std::wstring> items;  // combo box entries
  int item_index = -1;              // selected entry of a combo box, -1: none
  std::vector<StatusPanel> panels;  // status bar panels, left to right
  std::string active_page;          // page control: the sheet shown first
  // Handler names, empty when the event is not handled.
  std::string on_click;
  std::string on_dbl_click;
  std::string on_change;
  std::string on_cell_click;
};

struct MenuItemDesc {
  std::string name;
  std::wstring caption;  // "-" makes a separator
  std::string on_click;
};

struct MenuDesc {
  std::string name;
  std::vector<MenuItemDesc> items;
};

struct TimerDesc {
  std::string name;
  bool enabled = true;
  unsigned interval_ms = 1000;  // the timer's default interval
  std::string on_timer;
};

struct FontDesc {
  std::wstring face;
  int height = 0;    // negative: character height in pixels
  int charset = 0;
};

struct FormDescription {
  std::string name;
  std::wstring caption;
  int client_width = 0;
  int client_height = 0;
  int min_width = 0;       // of the whole window, 0: none
  FontDesc font;
  int icon_resource = 0;   // resource id of the window's icon, 0: none
  std::string on_create;
  std::string on_close;
  std::vector<ControlDesc> controls;
  std::vector<MenuDesc> menus;
  std::vector<TimerDesc> timers;
};

}  // namespace winui
