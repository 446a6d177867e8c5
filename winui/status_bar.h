// The panels of a status bar.
#pragma once

#include <string>

#include "winui/control.h"

namespace winui::status_bar {

// Throw winui::Error for a control that is not a status bar or a panel it
// does not have.
std::wstring PanelText(const Control& bar, int panel);
void SetPanelText(Control& bar, int panel, const std::wstring& text);

}  // namespace winui::status_bar
