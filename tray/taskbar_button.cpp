/*
 * Both functions act on the window from winui::Application::Handle(): they change its visibility
 * first, then read its extended style back and set or clear only the tool-window bit.
 */
#include "tray/taskbar_button.h"

#include <windows.h>

#include "winui/application.h"

namespace Unit_Function {

void HideTaskbarButton() {
  HWND application = winui::Application::Handle();
  ShowWindow(application, SW_HIDE);
  SetWindowLongA(application, GWL_EXSTYLE, GetWindowLongA(application, GWL_EXSTYLE) | WS_EX_TOOLWINDOW);
}

void ShowTaskbarButton() {
  HWND application = winui::Application::Handle();
  ShowWindow(application, SW_SHOW);
  SetWindowLongA(application, GWL_EXSTYLE, GetWindowLongA(application, GWL_EXSTYLE) & ~WS_EX_TOOLWINDOW);
}

}  // namespace Unit_Function
