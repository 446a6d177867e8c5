// Keyboard navigation through a form: Tab and Shift+Tab through the tab
// stops of every level of panels, group boxes and tab sheets, depth first in
// tab order, wrapping around; Ctrl+Tab, Ctrl+Shift+Tab, Ctrl+PageDown and
// Ctrl+PageUp between the pages of a page control, and the page shown for
// the tab chosen.
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cwchar>
#include <vector>

#include "winui/form.h"

namespace winui {

namespace {

bool IsShownAndEnabled(HWND window) {
  return (GetWindowLongW(window, GWL_STYLE) & (WS_VISIBLE | WS_DISABLED)) == WS_VISIBLE;
}

// Depth first in window order, which is tab order. Unlike the dialog
// manager, a control parent that is a tab stop itself (the page control)
// is visited before the controls inside it.
void CollectTabStops(HWND parent, std::vector<HWND>& stops) {
  for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (!IsShownAndEnabled(child)) continue;
    if (GetWindowLongW(child, GWL_STYLE) & WS_TABSTOP) stops.push_back(child);
    if (GetWindowLongW(child, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) CollectTabStops(child, stops);
  }
}

// The tab stop that holds `focus`: the deepest one that is `focus` or one of
// its ancestors (a combo box's edit field belongs to the combo box), or -1.
int StopHolding(const std::vector<HWND>& stops, HWND focus) {
  int holding = -1;
  for (std::size_t i = 0; i < stops.size(); ++i) {
    if (stops[i] == focus || IsChild(stops[i], focus)) holding = static_cast<int>(i);
  }
  return holding;
}

bool KeyDown(int key) { return GetKeyState(key) < 0; }

}  // namespace

void Form::ShowPage(Control& page_control) {
  const int selected = static_cast<int>(SendMessageW(page_control.Handle(), TCM_GETCURSEL, 0, 0));
  const HWND focus = GetFocus();
  Control* shown = nullptr;
  std::vector<Control*> hidden;
  bool focus_was_on_hidden_page = false;
  int index = 0;
  for (const auto& control : controls_) {
    if (control->Parent() != &page_control || control->GetKind() != Kind::TabSheet) continue;
    if (index++ == selected) {
      shown = control.get();
    } else {
      hidden.push_back(control.get());
      if (focus && IsChild(control->Handle(), focus)) focus_was_on_hidden_page = true;
    }
  }
  if (shown) ShowWindow(shown->Handle(), SW_SHOW);
  for (Control* sheet : hidden) ShowWindow(sheet->Handle(), SW_HIDE);
  // The focus never stays on a page that is no longer seen: it goes to the
  // first tab stop of the page shown, or to the page control itself.
  if (focus_was_on_hidden_page) {
    std::vector<HWND> stops;
    if (shown) CollectTabStops(shown->Handle(), stops);
    FocusControl(stops.empty() ? page_control.Handle() : stops.front());
  }
}

Form* Form::OfWindow(HWND window) {
  HWND root = window ? GetAncestor(window, GA_ROOT) : nullptr;
  if (!root) return nullptr;
  DWORD process = 0;
  GetWindowThreadProcessId(root, &process);
  if (process != GetCurrentProcessId()) return nullptr;
  wchar_t window_class[std::size(kFormWindowClass) + 1] = {};
  GetClassNameW(root, window_class, static_cast<int>(std::size(window_class)));
  if (wcscmp(window_class, kFormWindowClass) != 0) return nullptr;
  return reinterpret_cast<Form*>(GetWindowLongPtrW(root, GWLP_USERDATA));
}

std::vector<HWND> Form::TabStops() const {
  std::vector<HWND> stops;
  if (hwnd_) CollectTabStops(hwnd_, stops);
  return stops;
}

void Form::FocusControl(HWND target) {
  // As the dialog manager does: an edit field entered from the keyboard has
  // its whole text selected, ready to be typed over.
  if (SendMessageW(target, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) SendMessageW(target, EM_SETSEL, 0, -1);
  SetFocus(target);
}

void Form::SelectNext(bool forward) {
  const std::vector<HWND> stops = TabStops();
  if (stops.empty()) return;
  const int count = static_cast<int>(stops.size());
  const int current = StopHolding(stops, GetFocus());
  int next = forward ? 0 : count - 1;
  if (current >= 0) next = (current + (forward ? 1 : count - 1)) % count;
  FocusControl(stops[static_cast<std::size_t>(next)]);
}

bool Form::SelectNextPage(bool forward) {
  const HWND focus = GetFocus();
  Control* pages = nullptr;
  for (const auto& control : controls_) {
    if (control->GetKind() != Kind::PageControl || !IsShownAndEnabled(control->Handle())) continue;
    if (!pages) pages = control.get();
    if (focus && (control->Handle() == focus || IsChild(control->Handle(), focus))) {
      pages = control.get();
      break;
    }
  }
  if (!pages) return false;
  const HWND tabs = pages->Handle();
  const int count = static_cast<int>(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0));
  if (count < 1) return false;
  const int selected = std::max(0, static_cast<int>(SendMessageW(tabs, TCM_GETCURSEL, 0, 0)));
  SendMessageW(tabs, TCM_SETCURSEL, (selected + (forward ? 1 : count - 1)) % count, 0);
  ShowPage(*pages);
  return true;
}

bool Form::HandleNavigationKey(const MSG& msg) {
  if (msg.message != WM_KEYDOWN || KeyDown(VK_MENU)) return false;
  const bool control = KeyDown(VK_CONTROL);
  const bool shift = KeyDown(VK_SHIFT);
  switch (msg.wParam) {
    case VK_TAB: {
      if (control) return SelectNextPage(!shift);
      // A control that takes Tab itself keeps it.
      const LRESULT code = SendMessageW(msg.hwnd, WM_GETDLGCODE, msg.wParam, reinterpret_cast<LPARAM>(&msg));
      if (code & (DLGC_WANTTAB | DLGC_WANTMESSAGE)) return false;
      SelectNext(!shift);
      return true;
    }
    case VK_NEXT:
    case VK_PRIOR:
      if (!control || shift) return false;
      return SelectNextPage(msg.wParam == VK_NEXT);
    default: return false;
  }
}

}  // namespace winui
