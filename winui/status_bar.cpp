/*
 * Reads and writes the text of one status bar panel; both calls first pass through Checked, which
 * throws winui::Error unless the control is a status bar and the panel index is within its
 * description's panels.
 */
#include "winui/status_bar.h"

#include <commctrl.h>

#include "winui/error.h"

namespace winui::status_bar {

namespace {

HWND Checked(const Control& bar, int panel) {
  if (bar.GetKind() != Kind::StatusBar) throw Error(L"Not a status bar: " + Widen(bar.Name()));
  if (panel < 0 || panel >= static_cast<int>(bar.Description().panels.size()))
    throw Error(L"The status bar has no panel " + std::to_wstring(panel));
  return bar.Handle();
}

}  // namespace

std::wstring PanelText(const Control& bar, int panel) {
  HWND handle = Checked(bar, panel);
  const int length = LOWORD(SendMessageW(handle, SB_GETTEXTLENGTHW, panel, 0));
  // One extra character holds the terminating null the control writes; a length of 5 gives a
  // buffer of 6, trimmed back to 5 below.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  SendMessageW(handle, SB_GETTEXTW, panel, reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(length));
  return text;
}

void SetPanelText(Control& bar, int panel, const std::wstring& text) {
  SendMessageW(Checked(bar, panel), SB_SETTEXTW, panel, reinterpret_cast<LPARAM>(text.c_str()));
}

}  // namespace winui::status_bar
