// The program's taskbar button, carried by the application window.
//
// The button is taken away by hiding the application window and marking it a
// tool window (WS_EX_TOOLWINDOW, which the taskbar skips), and given back by
// the reverse. Every other extended-style flag of the window keeps its value.
// Nothing here reports a failure: a refused change leaves the window as it was.
#pragma once

namespace Unit_Function {

void HideTaskbarButton();
void ShowTaskbarButton();

}  // namespace Unit_Function
