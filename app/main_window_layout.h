// The stored description of the main window Form1: the one table of every
// control, menu, timer and component, with the handler names bound to them.
#pragma once

#include "tray/tray_icon.h"
#include "winui/description.h"

namespace app {

// Resource id of the program icon (assets/notabix.rc).
inline constexpr int kProgramIconResource = 1;

struct MainWindowLayout {
  winui::FormDescription form;
  tray::TrayIconDesc tray_icon;  // CoolTrayIcon1
};

const MainWindowLayout& GetMainWindowLayout();

}  // namespace app
