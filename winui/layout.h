// Where the controls of a description go and how large they are drawn: the
// description's 96-DPI bounds scaled to a window's DPI, the alignment check
// of a description, and the sizes that follow from a control's contents (a
// label's caption, a combo box's closed height, the status panels).
//
// Invariants:
//  - ScaledBounds scales each edge, so controls that touch at 96 DPI touch at
//    every DPI; at 96 DPI the bounds are the description's to the pixel.
//  - CheckAlignment accepts a description only when every aligned control's
//    stored bounds are what its alignment gives.
// Plain functions of descriptions and window handles: nothing here knows a form.
#pragma once

#include <windows.h>

#include <vector>

#include "winui/description.h"

namespace winui::layout {

// The dropped-down list of a combo box: room for eight entries.
inline constexpr int kDroppedListHeight = 8 * 16;

Bounds ScaledBounds(const Bounds& b, int dpi);

// Throws winui::Error naming the first aligned control of `form` whose
// stored bounds differ from what its alignment gives.
void CheckAlignment(const FormDescription& form);

void FitComboBoxHeight(HWND box, int height);
void FitLabelToCaption(HWND label);
void SetStatusPanels(HWND status_bar, const std::vector<StatusPanel>& panels, int dpi);

}  // namespace winui::layout
